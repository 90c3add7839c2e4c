#pragma once
// What a table asks of the object that holds its rows.
#include <memory>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class TableView;
class TableViewCell;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView&, IndexPath indexPath) = 0;
};

}  // namespace platform::ui

#pragma once
// What a collection asks of the object that holds its items.
#include <memory>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class CollectionView;
class CollectionViewCell;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView&, IndexPath indexPath) = 0;
};

}  // namespace platform::ui

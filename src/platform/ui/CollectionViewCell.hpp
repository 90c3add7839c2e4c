#pragma once
// One item of a collection: a content view for the cell's own views, the selection state,
// and the reuse identifier under which the collection queues it.
#include <memory>
#include <string>

#include "platform/ui/View.hpp"

namespace platform::ui {

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
};

}  // namespace platform::ui

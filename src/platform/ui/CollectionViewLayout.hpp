#pragma once
// Where a collection's items go: a layout computes every item's frame when prepared, and
// answers which items meet a rectangle. The collection prepares it after a reload, an
// invalidation or a change of width.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class CollectionView;

struct LayoutAttributes {
    IndexPath indexPath;
    Rect frame;
};

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    // Called before the collection lays out after a reload or invalidation.
    virtual void prepare() {}
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<LayoutAttributes> layoutAttributesForElements(Rect rect) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForItem(IndexPath indexPath) const = 0;
    void invalidateLayout();
    std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }

private:
    friend class CollectionView;
    std::weak_ptr<CollectionView> collectionView_;
};

}  // namespace platform::ui

/*
 * Marks the collection's prepared layout stale and requests a layout pass; without a collection,
 * nothing happens.
 */
#include "platform/ui/CollectionViewLayout.hpp"

#include "platform/ui/CollectionView.hpp"

namespace platform::ui {

void CollectionViewLayout::invalidateLayout() {
    if (auto cv = collectionView()) {
        cv->layoutValid_ = false;
        cv->setNeedsLayout();
    }
}

}  // namespace platform::ui

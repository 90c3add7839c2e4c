#pragma once
// What a collection tells, and asks of, its delegate: display, selection, and the flow
// layout's per-item and per-section sizes.
#include <optional>

#include "platform/ui/ScrollView.hpp"

namespace platform::ui {

class CollectionView;
class CollectionViewCell;

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void willDisplay(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void didSelectItemAt(CollectionView&, IndexPath) {}
    virtual void didDeselectItemAt(CollectionView&, IndexPath) {}
    // Flow layout: absent means the layout's own value.
    virtual std::optional<Size> sizeForItemAt(CollectionView&, IndexPath) { return std::nullopt; }
    virtual std::optional<EdgeInsets> insetForSectionAt(CollectionView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<double> minimumLineSpacingForSectionAt(CollectionView&, int) { return std::nullopt; }
    virtual std::optional<double> minimumInteritemSpacingForSectionAt(CollectionView&, int) { return std::nullopt; }
};

}  // namespace platform::ui

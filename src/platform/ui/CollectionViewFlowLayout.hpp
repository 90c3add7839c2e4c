#pragma once
// The flow layout: fills rows left to right, spreading each full row's items over its width
// as the platform's does; sizes and spacings from the delegate, else its own values.
#include <cstddef>
#include <map>
#include <vector>

#include "platform/ui/CollectionViewLayout.hpp"

namespace platform::ui {

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;

    void prepare() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElements(Rect rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(IndexPath indexPath) const override;

private:
    struct Row {
        double minY, maxY;
        std::size_t first, count;
    };
    std::vector<LayoutAttributes> items_;
    std::vector<Row> rows_;
    std::map<IndexPath, std::size_t> index_;
    Size contentSize_;
};

}  // namespace platform::ui

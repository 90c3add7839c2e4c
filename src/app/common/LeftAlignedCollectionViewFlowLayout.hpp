#pragma once
// A flow layout that places the items of each row flush left, one minimum spacing apart.
#include "platform/ui/CollectionViewFlowLayout.hpp"

namespace norvanta {

class LeftAlignedCollectionViewFlowLayout : public platform::ui::CollectionViewFlowLayout {
public:
    std::vector<platform::ui::LayoutAttributes> layoutAttributesForElements(platform::ui::Rect rect) const override;
};

}  // namespace norvanta

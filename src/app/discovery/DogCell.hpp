#pragma once
// The item of both partner grids ("DogCellId"): the partner's photo twice (a circular one over
// a background one), name and age, distance, the online text with its mark, and the favourite
// mark. The grids fill it; its own behaviour is keeping the top picture circular at every
// layout pass.
//
// Fills answer late (privacy, presence and favourite reads). Each fill takes a new number;
// an answer started for an earlier fill finds the cell showing another item and is dropped,
// so a reused cell never shows the previous partner's picture or presence. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/ui/CollectionView.hpp"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace norvanta {

class DogCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* reuseIdentifier = "DogCellId";

    // The prototype as the grids' layout builds it: the seven views, then awakeFromNib().
    static std::shared_ptr<DogCell> fromPrototype();

    // Outlets; the cell's view tree owns them.
    std::shared_ptr<platform::ui::ImageView> imgBottom;
    std::shared_ptr<platform::ui::ImageView> imgTop;
    std::shared_ptr<platform::ui::Label> lblUsername;
    std::shared_ptr<platform::ui::Label> lblDistance;
    std::shared_ptr<platform::ui::Label> lblOInline;
    std::shared_ptr<platform::ui::ImageView> imgGreen;
    std::shared_ptr<platform::ui::ImageView> imgCheck;

    void awakeFromNib();
    void layoutSubviews() override;
    void prepareForReuse() override;

    // A new fill starts; answers started for earlier fills no longer apply.
    std::uint64_t beginFill();
    bool isShowingFill(std::uint64_t fill) const { return fill == fill_; }

private:
    DogCell();
    void roundTopPicture();
    std::uint64_t fill_ = 0;
};

}  // namespace norvanta

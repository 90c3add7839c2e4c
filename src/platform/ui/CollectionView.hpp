#pragma once
// Collections: items laid out by a layout object (CollectionViewFlowLayout by default). As
// with tables, the collection asks its data source for counts, and for cells only for the
// items whose frames meet its visible bounds; cells that scroll out are queued for reuse
// (dequeueReusableCell). Data source and delegate are held weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CollectionViewCell.hpp"
#include "platform/ui/CollectionViewDataSource.hpp"
#include "platform/ui/CollectionViewDelegate.hpp"
#include "platform/ui/CollectionViewFlowLayout.hpp"
#include "platform/ui/CollectionViewLayout.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/VisibleCells.hpp"

namespace platform::ui {

class Nib;

class CollectionView : public ScrollView {
public:
    CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout);

    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    bool allowsSelection = true;

    void registerCell(const std::string& identifier, std::function<std::shared_ptr<CollectionViewCell>()> factory);
    void registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier);
    // Always a cell: with nothing registered, a plain cell (and a log line).
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, IndexPath indexPath);

    void reloadData();
    int numberOfSections();
    int numberOfItems(int section);
    std::shared_ptr<CollectionViewCell> cellForItem(IndexPath indexPath);
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::optional<IndexPath> indexPath(const CollectionViewCell& cell) const;
    void scrollToItem(IndexPath indexPath, bool animated = false);
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(IndexPath indexPath);
    void deselectItem(IndexPath indexPath);
    bool userSelectItem(IndexPath indexPath);
    std::size_t cellsCreated() const { return cells_.reuse().created(); }

    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    friend class CollectionViewLayout;
    void ensureCounts();
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::shared_ptr<CollectionViewLayout> layout_;
    VisibleCells<CollectionViewCell> cells_;
    std::vector<int> counts_;
    bool countsValid_ = false;
    bool layoutValid_ = false;
    double preparedWidth_ = -1;
    bool reloadVisible_ = true;
    std::vector<IndexPath> selected_;
};

}  // namespace platform::ui

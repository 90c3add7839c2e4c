#pragma once
// Collections: items laid out by a layout object. As with tables, the collection asks its
// data source for counts, and for cells only for the items whose frames meet its visible
// bounds; cells that scroll out are queued for reuse (dequeueReusableCell). The layout
// computes frames; the flow layout fills rows left to right, spreading each full row's items
// over its width as the platform's does. Data source and delegate are held weakly.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CellReuse.hpp"
#include "platform/ui/ScrollView.hpp"

namespace platform::ui {

class CollectionView;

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

struct LayoutAttributes {
    IndexPath indexPath;
    Rect frame;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView&, IndexPath indexPath) = 0;
};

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
    std::size_t cellsCreated() const { return reuse_.created(); }

    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    friend class CollectionViewLayout;
    void ensureCounts();
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::shared_ptr<CollectionViewLayout> layout_;
    CellReuse<CollectionViewCell> reuse_;
    std::vector<int> counts_;
    bool countsValid_ = false;
    bool layoutValid_ = false;
    double preparedWidth_ = -1;
    bool reloadVisible_ = true;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::vector<IndexPath> selected_;
};

}  // namespace platform::ui

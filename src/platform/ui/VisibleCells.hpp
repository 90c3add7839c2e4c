#pragma once
// The cells a table or collection shows, by index path, with the reuse queue they come from
// and go back to. A layout pass names the index paths that show and where; show() keeps the
// cells of those still showing, queues the cells that left (first, so the newcomers can reuse
// them), makes cells for the newcomers and places every cell. Only the cells on screen exist
// besides the queue, so a pass costs the visible rows, whatever the row count.
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/CellReuse.hpp"
#include "platform/ui/Geometry.hpp"

namespace platform::ui {

template <typename Cell>
class VisibleCells {
public:
    struct Placement {
        IndexPath path;
        Rect frame;
        std::shared_ptr<Cell> cell;  // given when the pass already holds the cell
        bool fresh = false;          // that cell was just made for this pass
    };

    CellReuse<Cell>& reuse() { return reuse_; }
    const CellReuse<Cell>& reuse() const { return reuse_; }

    std::shared_ptr<Cell> find(IndexPath p) const {
        auto it = cells_.find(p);
        return it == cells_.end() ? nullptr : it->second;
    }
    // Takes the cell of a visible row out of the set (the pass will place it again).
    std::shared_ptr<Cell> take(IndexPath p) {
        auto node = cells_.extract(p);
        return node ? std::move(node.mapped()) : nullptr;
    }
    std::optional<IndexPath> indexPath(const Cell& cell) const {
        for (const auto& [p, c] : cells_)
            if (c.get() == &cell) return p;
        return std::nullopt;
    }
    std::vector<IndexPath> indexPaths() const {
        std::vector<IndexPath> out;
        out.reserve(cells_.size());
        for (const auto& [p, c] : cells_) out.push_back(p);
        return out;
    }
    std::vector<std::shared_ptr<Cell>> cells() const {
        std::vector<std::shared_ptr<Cell>> out;
        out.reserve(cells_.size());
        for (const auto& [p, c] : cells_) out.push_back(c);
        return out;
    }
    template <typename Fn>
    void forEach(Fn&& fn) const {
        for (const auto& [p, c] : cells_) fn(p, *c);
    }

    // Queues every cell whose frame lies outside `rect` (all of them without a rect).
    // `left(path, cell)` runs for each before it is queued.
    template <typename Left>
    void recycleOutside(std::optional<Rect> rect, Left&& left) {
        for (auto it = cells_.begin(); it != cells_.end();) {
            if (rect && it->second->frame().intersects(*rect)) {
                ++it;
                continue;
            }
            auto cell = std::move(it->second);
            IndexPath p = it->first;
            it = cells_.erase(it);
            recycle(p, cell, left);
        }
    }
    // Queues a cell that was made but is not shown (one made only to be measured).
    void putBack(std::shared_ptr<Cell> cell) {
        cell->removeFromSuperview();
        reuse_.enqueue(std::move(cell));
    }

    // `make(path)` gives the cell of a newcomer (never null); `left(path, cell)` hears of each
    // cell that stops showing; `appeared(path, cell)` of each cell that starts showing, after
    // it has its frame.
    template <typename Make, typename Left, typename Appeared>
    void show(std::vector<Placement> shown, Make&& make, Left&& left, Appeared&& appeared) {
        for (auto& s : shown)
            if (!s.cell) s.cell = take(s.path);
        recycleOutside(std::nullopt, left);
        for (auto& s : shown) {
            if (!s.cell) {
                s.cell = make(s.path);
                s.fresh = true;
            }
            s.cell->setFrame(s.frame);
            if (s.fresh) appeared(s.path, s.cell);
            cells_[s.path] = std::move(s.cell);
        }
    }

private:
    template <typename Left>
    void recycle(IndexPath p, const std::shared_ptr<Cell>& cell, Left& left) {
        cell->removeFromSuperview();
        left(p, *cell);
        reuse_.enqueue(cell);
    }

    CellReuse<Cell> reuse_;
    std::map<IndexPath, std::shared_ptr<Cell>> cells_;
};

}  // namespace platform::ui

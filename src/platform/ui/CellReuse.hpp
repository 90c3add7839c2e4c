#pragma once
// The reuse queue of a table or collection: cell factories by reuse identifier (a class or a
// nib), and the cells that scrolled out of view waiting to be dequeued again. Dequeuing takes
// the most recently queued cell of that identifier (after prepareForReuse), else makes one.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/Nib.hpp"

namespace platform::ui {

template <typename Cell>
class CellReuse {
public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    void registerFactory(const std::string& identifier, Factory factory) { factories_[identifier] = std::move(factory); }
    void registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier) {
        if (!nib) return;
        factories_[identifier] = [nib, identifier]() -> std::shared_ptr<Cell> {
            auto cell = std::dynamic_pointer_cast<Cell>(nib->instantiate());
            if (!cell) runtime::consoleLog("Nib is no cell: ", nib->name());
            return cell;
        };
    }
    bool isRegistered(const std::string& identifier) const { return factories_.count(identifier) != 0; }

    // None when nothing is queued and nothing is registered under the identifier.
    std::shared_ptr<Cell> dequeue(const std::string& identifier) {
        auto& queue = queued_[identifier];
        if (!queue.empty()) {
            auto cell = std::move(queue.back());
            queue.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto it = factories_.find(identifier);
        if (it == factories_.end()) return nullptr;
        auto cell = it->second();
        if (!cell) return nullptr;
        cell->setReuseIdentifier(identifier);
        ++created_;
        return cell;
    }

    void enqueue(std::shared_ptr<Cell> cell) {
        if (cell && !cell->reuseIdentifier().empty()) queued_[cell->reuseIdentifier()].push_back(std::move(cell));
    }

    std::size_t created() const { return created_; }
    std::size_t queuedCount() const {
        std::size_t n = 0;
        for (const auto& [id, q] : queued_) n += q.size();
        return n;
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> queued_;
    std::size_t created_ = 0;
};

}  // namespace platform::ui

#pragma once
// A client of a server in the same process: every call goes straight to the server's core,
// which applies writes at once and hands the events to the main queue.
#include <memory>

#include "platform/database/DatabaseTransport.hpp"

namespace platform::database::detail {

class ServerCore;

class EmbeddedTransport final : public DatabaseTransport {
public:
    explicit EmbeddedTransport(std::shared_ptr<ServerCore> core);
    ~EmbeddedTransport() override;

    void set(const Path& path, const nlohmann::json& value, WriteDone done) override;
    std::uint64_t observe(const Path& path, const Path& orderBy, DataEventType type, bool once,
                          SnapshotCallback callback, CancelCallback cancel) override;
    void readOnce(const Path& path, const Path& orderBy, SnapshotCallback callback, CancelCallback cancel) override;
    void removeObserver(std::uint64_t id) override;
    void removeObservers(const Path& path) override;
    void deliver(Task task) override;
    std::string nextAutoId() override;
    std::string location() const override;
    bool flushWrites(double, std::string&) override { return true; }
    bool requestsPending() const override { return false; }  // the server answers at once
    std::size_t observerCount() const override;

    void hold() override;
    std::size_t heldCount() const override;
    void release(const std::function<std::vector<std::size_t>(std::size_t)>& orderFor) override;
    void dropHeld() override;

private:
    std::shared_ptr<ServerCore> core_;
    std::uint64_t clientId_;
};

}  // namespace platform::database::detail

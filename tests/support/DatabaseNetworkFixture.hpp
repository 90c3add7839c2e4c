#pragma once
// Database clients reaching a database service over loopback, in this process: the service can
// be stopped and started again on its port, other devices connected, and everything sent
// waited for (settle()).
#include <functional>
#include <memory>
#include <vector>

#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "service/DatabaseService.hpp"
#include "support/Harness.hpp"

namespace testsupport {

namespace db = platform::database;

class DatabaseNetworkFixture : public testsupport::Harness {
protected:
    ~DatabaseNetworkFixture() override {
        runUntilIdle();
        db::DatabaseTestHooks::resetProcessDatabase();
        devices_.clear();
        service_.reset();
    }

    // Starts the service for `server` (on `port`, or a free one) and returns its port.
    int startService(std::shared_ptr<db::DatabaseServer> server, int port = 0, service::DatabaseServiceOptions options = {}) {
        service_ = std::make_unique<service::DatabaseService>(std::move(server), std::move(options));
        EXPECT_TRUE(service_->start("127.0.0.1", port));
        return service_->port();
    }
    void stopService() { service_.reset(); }

    // The process's client reaches the service at `port` (up or not).
    void useService(int port, std::shared_ptr<db::DatabaseServer> server, double readTimeout = 30) {
        options_.link = "http://127.0.0.1:" + std::to_string(port) + "/";
        options_.readTimeoutSeconds = readTimeout;
        db::DatabaseTestHooks::useHostedServer(options_, std::move(server));
    }
    std::shared_ptr<db::Database> device() {
        auto client = db::Database::connect(options_);
        devices_.push_back(client);
        return client;
    }
    std::vector<db::Database*> clients() {
        std::vector<db::Database*> all{&db::Database::database()};
        for (auto& device : devices_) all.push_back(device.get());
        return all;
    }
    // Everything sent has been answered and every stream has caught up with the service.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            runUntil([&] {
                for (auto* c : clients())
                    if (!db::DatabaseTestHooks::networkIdle(*c)) return false;
                return true;
            }, 30);
            auto id = service_->broadcastKeepAlive();
            runUntil([&] {
                for (auto* c : clients())
                    if (!db::DatabaseTestHooks::streamsReached(*c, id)) return false;
                return true;
            }, 30);
            if (runUntilIdle() == 0) return;
        }
    }
    // Everything sent has been answered, and then `shown` holds (waited for as long as a real
    // reply may take), without a keep-alive: a keep-alive lets a client drop what it holds of
    // its own writes, and would hide a client that goes on showing its echo over the service's
    // value. False when `shown` never held.
    bool settleWithoutKeepAlive(const std::function<bool()>& shown) {
        runUntil([&] {
            for (auto* c : clients())
                if (!db::DatabaseTestHooks::networkIdle(*c)) return false;
            return true;
        }, 30);
        const bool held = runUntil(shown, 30);
        runUntilIdle();
        return held;
    }
    // A free port nobody listens on.
    static int unusedPort() {
        service::DatabaseService probe(db::DatabaseServer::create());
        probe.start();
        return probe.port();
    }

    db::DatabaseOptions options_;
    std::unique_ptr<service::DatabaseService> service_;
    std::vector<std::shared_ptr<db::Database>> devices_;
};

}  // namespace testsupport

#pragma once
// The two user lists ("all_users" near the signed-in user, "get_user_favourite" the
// favourites), each narrowed by a UserFilter raw value or "" for all; the favourite mark on
// the back end ("create_user_favourite"); and whether another user has marked the signed-in
// user as a favourite (read from the realtime database).
//
// Rules:
// - The three requests complete exactly once, on the URL session's queue, with (success,
//   message); isFaveUser completes once on the main queue.
// - `userData()` holds the rows of the latest list request's reply, one shared `User` per row:
//   a screen hands the row itself to the pages it opens, and what they write into it (the
//   favourite flag) shows where the list shows that row. Read and replaced on the main queue
//   only; rows are made on the reply's queue and not touched there once handed over. A reply replaces it there before anything its completion posts to
//   main runs. A reply to a list request that a newer one has overtaken still completes, but
//   leaves the rows alone: an older filter's list never replaces a newer one.
// - A user id that is not a back-end id is never put into a path: such a list request fails
//   at once ("Temporary error occured") without being sent.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/User.hpp"

namespace norvanta {

class ZoriZodDataManager {
public:
    using Completion = std::function<void(bool success, const std::string& message)>;

    ZoriZodDataManager();

    void fetchallUsers(const std::string& userId, const std::string& filter, Completion completion);
    void getFavUsers(const std::string& userId, const std::string& filter, Completion completion);
    void createFavUser(const std::string& userId, const std::string& favouriteId, const std::string& favouriteStatus,
                       Completion completion);
    // Whether Favourite/<signed-in id>/<userId>/Favourite is the text "1". False when nobody
    // is signed in, an id cannot name a node, or the read is refused.
    void isFaveUser(const std::string& userId, std::function<void(bool)> completion);

    // Main queue.
    using Rows = std::vector<std::shared_ptr<User>>;
    const Rows& userData() const { return state_->userData; }

    struct State {
        Rows userData;                         // main queue
        std::atomic<std::uint64_t> latest{0};  // the newest list request started
    };

    // The console line of the rows the latest reply left: "userData " and their ids, in order.
    // Main queue.
    void logUserData() const;

private:
    void fetchList(bool favourites, const std::string& userId, const std::string& filter, Completion completion);
    std::shared_ptr<State> state_;
};

}  // namespace norvanta

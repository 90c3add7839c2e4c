/*
 * Pairs Graph requests with replies, whichever comes first. start() takes the oldest kept reply or
 * queues its completion, and answer() does the reverse, both under the one mutex in Graph. Either
 * way deliver() then passes the pair to the main queue, after the lock is released.
 */
#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"

#include <deque>
#include <mutex>

#include "platform/runtime/DispatchQueue.hpp"

namespace platform::services {

namespace {
// At most one of waiting and kept holds anything: a request waits only when no reply is kept, and
// a reply is kept only when no request waits. Both are used oldest first, so replies A and B given
// early go to the first and second request with a token.
struct Graph {
    std::mutex mutex;
    std::deque<FacebookGraphRequest::Completion> waiting;
    std::deque<FacebookGraphReply> kept;
    std::vector<FacebookGraphRecord> requests;
};

Graph& graph() {
    static Graph instance;
    return instance;
}

void deliver(FacebookGraphRequest::Completion completion, FacebookGraphReply reply) {
    runtime::DispatchQueue::main().async([completion = std::move(completion), reply = std::move(reply)] {
        // An empty completion is allowed; its request still uses up a reply.
        if (!completion) return;
        switch (reply.kind) {
            case FacebookGraphReply::Kind::dictionary: completion(reply.dictionary, std::nullopt); break;
            case FacebookGraphReply::Kind::noDictionary: completion(std::nullopt, std::nullopt); break;
            case FacebookGraphReply::Kind::error: completion(std::nullopt, reply.errorDescription); break;
        }
    });
}
}  // namespace

FacebookGraphReply FacebookGraphReply::profile(nlohmann::json dictionary) {
    FacebookGraphReply r;
    // The kind must be read before the move on the next line empties the argument. A value that is
    // not an object, such as a list, is delivered as a reply without a dictionary.
    r.kind = dictionary.is_object() ? Kind::dictionary : Kind::noDictionary;
    r.dictionary = std::move(dictionary);
    return r;
}

FacebookGraphReply FacebookGraphReply::empty() { return FacebookGraphReply{}; }

FacebookGraphReply FacebookGraphReply::failed(std::string description) {
    FacebookGraphReply r;
    r.kind = Kind::error;
    r.errorDescription = std::move(description);
    return r;
}

FacebookGraphRequest::FacebookGraphRequest(std::string graphPath, std::map<std::string, std::string> parameters,
                                           std::optional<std::string> tokenString, std::string httpMethod,
                                           std::string version)
    : graphPath_(std::move(graphPath)),
      parameters_(std::move(parameters)),
      token_(std::move(tokenString)),
      httpMethod_(std::move(httpMethod)),
      version_(std::move(version)) {}

// The request is recorded in each case, even when it fails for lack of a token. Such a failure
// neither takes a kept reply nor waits, so the replies stay lined up with the requests that carry
// a token.
void FacebookGraphRequest::start(Completion completion) {
    // An empty token counts as none.
    const bool hasToken = token_ && !token_->empty();
    std::optional<FacebookGraphReply> answer;
    {
        std::lock_guard lock(graph().mutex);
        auto& g = graph();
        g.requests.push_back({graphPath_, parameters_, httpMethod_, hasToken});
        if (!hasToken) {
            answer = FacebookGraphReply::failed("An active access token must be used to query information.");
        } else if (!g.kept.empty()) {
            answer = std::move(g.kept.front());
            g.kept.pop_front();
        } else {
            // The completion is moved into the queue here, so this path must return before
            // deliver() below, which would find neither a completion nor an answer.
            g.waiting.push_back(std::move(completion));
            return;
        }
    }
    deliver(std::move(completion), std::move(*answer));
}

void FacebookGraphService::answer(FacebookGraphReply reply) {
    FacebookGraphRequest::Completion completion;
    {
        std::lock_guard lock(graph().mutex);
        auto& g = graph();
        if (g.waiting.empty()) {
            g.kept.push_back(std::move(reply));
            return;
        }
        completion = std::move(g.waiting.front());
        g.waiting.pop_front();
    }
    deliver(std::move(completion), std::move(reply));
}

std::size_t FacebookGraphService::waitingCount() {
    std::lock_guard lock(graph().mutex);
    return graph().waiting.size();
}

std::vector<FacebookGraphRecord> FacebookGraphService::requests() {
    std::lock_guard lock(graph().mutex);
    return graph().requests;
}

// Completions still waiting are dropped without being called. Replies that deliver() has already
// put on the main queue are not held here and still arrive.
void FacebookGraphService::reset() {
    std::lock_guard lock(graph().mutex);
    graph().waiting.clear();
    graph().kept.clear();
    graph().requests.clear();
}

}  // namespace platform::services

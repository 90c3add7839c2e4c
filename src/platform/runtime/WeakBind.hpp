#pragma once
// Background work returns to an object through a weak handle: the callback does nothing once
// the object is gone.
#include <memory>
#include <utility>

namespace platform::runtime {

template <typename T, typename Fn>
auto bindWeak(const std::shared_ptr<T>& object, Fn fn) {
    return [weak = std::weak_ptr<T>(object), fn = std::move(fn)](auto&&... args) mutable {
        if (auto strong = weak.lock()) fn(*strong, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace platform::runtime

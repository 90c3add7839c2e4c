#pragma once
// Gesture recognisers attached to views. A recognised gesture runs the recogniser's actions in
// the order they were added; the text screen's "tap" delivers taps to them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class View;

class GestureRecognizer {
public:
    enum class State { possible, began, changed, ended, cancelled, failed };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;
    virtual std::string kind() const { return "gesture"; }

    void addTarget(Action action);
    template <typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(GestureRecognizer&)) {
        addTarget([weak = std::weak_ptr<T>(target), method](GestureRecognizer& g) {
            if (auto strong = weak.lock()) ((*strong).*method)(g);
        });
    }

    bool isEnabled = true;
    bool cancelsTouchesInView = true;
    State state() const { return state_; }
    Point location() const { return location_; }
    std::shared_ptr<View> view() const { return view_.lock(); }

    // Recognises the gesture at a point of the view: runs the actions once.
    void recognize(Point location);

private:
    friend class View;
    std::vector<Action> actions_;
    std::weak_ptr<View> view_;
    State state_ = State::possible;
    Point location_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string kind() const override { return "tap"; }
    int numberOfTapsRequired = 1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string kind() const override { return "longPress"; }
    double minimumPressDuration = 0.5;
};

}  // namespace platform::ui

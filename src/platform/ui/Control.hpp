#pragma once
// Controls: views that send actions for events (target-action). A control keeps its actions
// in the order they were added; the templated addTarget holds the target weakly, so a screen
// that wires its own outlets to itself makes no cycle. sendActions(events) runs what is wired
// for those events whatever the enabled state (as the platform's does); the simulated user
// (UserInput) goes through the enabled check first.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.hpp"

namespace platform::ui {

using ControlEvents = unsigned;
namespace ControlEvent {
inline constexpr ControlEvents touchDown = 1u << 0;
inline constexpr ControlEvents touchUpInside = 1u << 6;
inline constexpr ControlEvents valueChanged = 1u << 12;
inline constexpr ControlEvents primaryActionTriggered = 1u << 13;
inline constexpr ControlEvents editingDidBegin = 1u << 16;
inline constexpr ControlEvents editingChanged = 1u << 17;
inline constexpr ControlEvents editingDidEnd = 1u << 18;
inline constexpr ControlEvents editingDidEndOnExit = 1u << 19;
inline constexpr ControlEvents allEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

using ControlState = unsigned;
namespace ControlStates {
inline constexpr ControlState normal = 0;
inline constexpr ControlState highlighted = 1u << 0;
inline constexpr ControlState disabled = 1u << 1;
inline constexpr ControlState selected = 1u << 2;
}  // namespace ControlStates

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    ControlState state() const;

    void addTarget(Action action, ControlEvents events);
    template <typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), ControlEvents events) {
        addTarget([weak = std::weak_ptr<T>(target), method](Control& sender) {
            if (auto strong = weak.lock()) ((*strong).*method)(sender);
        }, events);
    }
    template <typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), ControlEvents events) {
        addTarget([weak = std::weak_ptr<T>(target), method](Control&) {
            if (auto strong = weak.lock()) ((*strong).*method)();
        }, events);
    }
    void removeAllTargets() { actions_.clear(); }
    std::size_t actionCount(ControlEvents events) const;

    void sendActions(ControlEvents events);

    void describe(ElementInfo& info) const override;

protected:
    // Called after enabled/selected/highlighted changed.
    virtual void stateDidChange() {}

private:
    struct Entry {
        ControlEvents events;
        Action action;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace platform::ui

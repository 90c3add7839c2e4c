#pragma once
// Views: a tree of rectangles. Ownership: a view owns its subviews (shared_ptr) and knows its
// superview weakly; a view made by a controller knows that controller weakly (ViewOwner).
// Views are always made with std::make_shared. Everything here runs on the main thread.
//
// Layout: setNeedsLayout() marks a view; layoutIfNeeded() lays out every marked view of the
// subtree, top down. The default layoutSubviews() applies the view's active constraints to
// the subviews they pin. Appearance of controllers follows the window: a controller's view
// that enters a visible window makes the controller appear, one that leaves makes it
// disappear (ViewOwner).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Layer.hpp"

namespace platform::ui {

class View;
class Window;
class GestureRecognizer;
class LayoutConstraint;

// What a view is for the text screen: its kind, its text and its state.
struct ElementInfo {
    using Value = std::variant<bool, std::int64_t, std::string>;
    std::string kind = "view";
    std::optional<std::string> text;
    std::vector<std::pair<std::string, Value>> state;
    // Listed even without an identifier (labels with text, controls).
    bool listed = false;
    // Whether the text screen lists the view's subviews (false for controls and cells'
    // inner parts that the element already describes).
    bool describeChildren = true;

    void set(std::string key, Value value) { state.emplace_back(std::move(key), std::move(value)); }
};

// The controller side of a view: told about layout passes and window changes.
class ViewOwner {
public:
    virtual ~ViewOwner() = default;
    virtual void ownedViewWillLayoutSubviews() {}
    virtual void ownedViewDidLayoutSubviews() {}
    // True when the owned view is in a visible window (sent only on change).
    virtual void ownedViewVisibilityWillChange(bool visible) = 0;
    virtual void ownedViewVisibilityDidChange(bool visible) = 0;
    virtual bool ownedViewIsVisible() const = 0;
};

enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center, top, left };

struct AnimationOptions {
    int curve = 0;  // the platform's curve number (0 ease-in-out); recorded only
    bool allowUserInteraction = false;
};

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(Rect frame);
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    virtual ~View();

    // Identity
    std::string accessibilityIdentifier;  // the outlet name, set by builders
    // What a screen reader says for it; the text screen shows it for a button without a title.
    std::string accessibilityLabel;
    int tag = 0;

    // Appearance
    std::optional<Color> backgroundColor;
    double alpha = 1.0;
    bool isUserInteractionEnabled = true;
    std::optional<Color> tintColor;
    ContentMode contentMode = ContentMode::scaleToFill;
    Transform transform;
    EdgeInsets layoutMargins{8, 8, 8, 8};
    bool translatesAutoresizingMaskIntoConstraints = true;

    virtual bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPointer() const { return layer_; }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }

    // Geometry: the frame is in the superview's coordinates; the bounds' origin is the
    // scrolled offset of the content.
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(Point origin);
    Point center() const { return frame_.center(); }
    void setCenter(Point center);
    // Points converted through the frames and bounds up to the window (transforms ignored).
    Point convertToWindow(Point p) const;
    Point convertFromWindow(Point p) const;
    Rect frameInWindow() const;

    // Tree
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    bool isDescendant(const View& ancestor) const;
    std::shared_ptr<View> viewWithTag(int tag);
    // The first view of the subtree (this one included) with that identifier.
    std::shared_ptr<View> viewWithIdentifier(const std::string& identifier);
    std::shared_ptr<Window> window() const;
    // In a window that is not hidden, and neither this view nor an ancestor is hidden.
    bool isVisibleOnScreen() const;

    // Layout
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Constraints held by this view (the platform keeps them on a common ancestor).
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

    // Events
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // The deepest view that takes a touch at the point (in this view's coordinates).
    virtual std::shared_ptr<View> hitTest(Point point);
    bool pointInside(Point point) const { return bounds().contains(point); }

    // First responder (text input); only views in a window can become it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns the first responder if it is this view or in its subtree.
    bool endEditing(bool force);

    // Animations apply their final values at once; the completion runs after delay +
    // duration on the run loop's clock (on the next turn of the loop for zero).
    static void animate(double duration, std::function<void()> animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, AnimationOptions options, std::function<void()> animations,
                        std::function<void(bool)> completion = {});
    static void transition(const std::shared_ptr<View>& view, double duration, std::function<void()> animations,
                           std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions) { actions(); }

    // For the text screen.
    virtual void describe(ElementInfo& info) const;

    // The controller that made this view its root view (weak).
    void setOwner(std::weak_ptr<ViewOwner> owner) { owner_ = std::move(owner); }
    std::shared_ptr<ViewOwner> owner() const { return owner_.lock(); }

protected:
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // Sends the visibility change to every owner in the subtree whose state differs.
    void updateVisibilityInSubtree();

private:
    friend class Window;
    void detachFromSuperview();
    void collectOwners(std::vector<std::shared_ptr<ViewOwner>>& out);
    void notifyDidMoveToWindow();

    bool hidden_ = false;
    Rect frame_;
    Point boundsOrigin_;
    bool needsLayout_ = true;
    std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<ViewOwner> owner_;
};

}  // namespace platform::ui

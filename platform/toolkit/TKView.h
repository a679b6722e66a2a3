#pragma once

#include "TKColor.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"
#include "TKLayer.h"
#include "TKResponder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TKGestureRecognizer;
class TKLayoutAnchor;
class TKLayoutConstraint;
class TKViewController;
class TKWindow;

enum TKViewContentMode : int64_t {
    TKViewContentModeScaleToFill = 0,
    TKViewContentModeScaleAspectFit = 1,
    TKViewContentModeScaleAspectFill = 2,
    TKViewContentModeRedraw = 3,
    TKViewContentModeCenter = 4,
    TKViewContentModeTop = 5,
    TKViewContentModeBottom = 6,
    TKViewContentModeLeft = 7,
    TKViewContentModeRight = 8,
    TKViewContentModeTopLeft = 9,
    TKViewContentModeTopRight = 10,
    TKViewContentModeBottomLeft = 11,
    TKViewContentModeBottomRight = 12,
};

enum TKViewAutoresizing : uint64_t {
    TKViewAutoresizingNone = 0,
    TKViewAutoresizingFlexibleLeftMargin = 1 << 0,
    TKViewAutoresizingFlexibleWidth = 1 << 1,
    TKViewAutoresizingFlexibleRightMargin = 1 << 2,
    TKViewAutoresizingFlexibleTopMargin = 1 << 3,
    TKViewAutoresizingFlexibleHeight = 1 << 4,
    TKViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum TKViewAnimationOptions : uint64_t {
    TKViewAnimationOptionAllowUserInteraction = 1 << 1,
    TKViewAnimationOptionBeginFromCurrentState = 1 << 2,
    TKViewAnimationOptionCurveEaseInOut = 0 << 16,
    TKViewAnimationOptionCurveEaseIn = 1 << 16,
    TKViewAnimationOptionCurveEaseOut = 2 << 16,
    TKViewAnimationOptionCurveLinear = 3 << 16,
    TKViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

enum TKUserInterfaceLayoutDirection : int64_t {
    TKUserInterfaceLayoutDirectionLeftToRight = 0,
    TKUserInterfaceLayoutDirectionRightToLeft = 1,
};

// A rectangle on screen that draws itself and holds subviews. Frame, bounds, centre and
// transform follow the usual rules: the frame is derived from centre, bounds size and
// transform (about the centre); subviews are placed in the bounds' coordinates.
//
// Views are made with `TKView::make<T>(args...)` (or std::make_shared) and live in
// shared_ptr; a superview holds its subviews strongly, a subview its superview weakly.
class TKView : public TKResponder, public std::enable_shared_from_this<TKView> {
public:
    explicit TKView(const TKRect& frame = TKRectZero);
    ~TKView() override;
    TKView(const TKView&) = delete;
    TKView& operator=(const TKView&) = delete;

    template <class T, class... Args> static std::shared_ptr<T> make(Args&&... args)
    {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // Geometry.
    [[nodiscard]] TKRect frame() const;
    virtual void setFrame(const TKRect& frame);
    [[nodiscard]] TKRect bounds() const { return _bounds; }
    virtual void setBounds(const TKRect& bounds);
    [[nodiscard]] TKPoint center() const { return _center; }
    void setCenter(TKPoint center);
    [[nodiscard]] const TKAffineTransform& transform() const { return _transform; }
    void setTransform(const TKAffineTransform& transform);
    [[nodiscard]] uint64_t autoresizingMask() const { return _autoresizingMask; }
    void setAutoresizingMask(uint64_t mask) { _autoresizingMask = mask; }
    [[nodiscard]] bool autoresizesSubviews() const { return _autoresizesSubviews; }
    void setAutoresizesSubviews(bool value) { _autoresizesSubviews = value; }

    // Appearance.
    [[nodiscard]] double alpha() const { return _alpha; }
    void setAlpha(double alpha);
    [[nodiscard]] bool isHidden() const { return _hidden; }
    void setHidden(bool hidden);
    [[nodiscard]] const TKColorRef& backgroundColor() const { return _backgroundColor; }
    virtual void setBackgroundColor(TKColorRef color);
    [[nodiscard]] bool clipsToBounds() const { return _clipsToBounds; }
    void setClipsToBounds(bool clips)
    {
        _clipsToBounds = clips;
        setNeedsDisplay();
    }
    [[nodiscard]] bool isOpaque() const { return _layer.isOpaque(); }
    void setOpaque(bool opaque) { _layer.setOpaque(opaque); }
    [[nodiscard]] TKLayer& layer() { return _layer; }
    [[nodiscard]] const TKLayer& layer() const { return _layer; }
    [[nodiscard]] TKViewContentMode contentMode() const { return _contentMode; }
    void setContentMode(TKViewContentMode mode)
    {
        _contentMode = mode;
        setNeedsDisplay();
    }
    // The tint: this view's own, else the superview's, else the default (system blue).
    [[nodiscard]] TKColorRef tintColor() const;
    void setTintColor(TKColorRef color);
    // Called on the view and its subviews when the effective tint changes.
    virtual void tintColorDidChange() { setNeedsDisplay(); }

    // Hierarchy.
    [[nodiscard]] std::shared_ptr<TKView> superview() const { return _superview.lock(); }
    [[nodiscard]] const std::vector<std::shared_ptr<TKView>>& subviews() const { return _subviews; }
    void addSubview(const std::shared_ptr<TKView>& view);
    void insertSubviewAtIndex(const std::shared_ptr<TKView>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<TKView>& view, const std::shared_ptr<TKView>& sibling);
    void insertSubviewAbove(const std::shared_ptr<TKView>& view, const std::shared_ptr<TKView>& sibling);
    void bringSubviewToFront(const std::shared_ptr<TKView>& view);
    void sendSubviewToBack(const std::shared_ptr<TKView>& view);
    void removeFromSuperview();
    [[nodiscard]] bool isDescendantOfView(const TKView* view) const;
    [[nodiscard]] std::shared_ptr<TKWindow> window() const;
    [[nodiscard]] int64_t tag() const { return _tag; }
    void setTag(int64_t tag) { _tag = tag; }
    [[nodiscard]] std::shared_ptr<TKView> viewWithTag(int64_t tag);
    virtual void willMoveToSuperview(const std::shared_ptr<TKView>&) { }
    virtual void didMoveToSuperview() { }
    virtual void willMoveToWindow(const std::shared_ptr<TKWindow>&) { }
    virtual void didMoveToWindow() { }
    virtual void didAddSubview(const std::shared_ptr<TKView>&) { }
    virtual void willRemoveSubview(const std::shared_ptr<TKView>&) { }

    // Layout.
    void setNeedsLayout();
    [[nodiscard]] bool needsLayout() const { return _needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    [[nodiscard]] virtual TKSize sizeThatFits(TKSize size) const;
    void sizeToFit();
    // No intrinsic size: -1 for that dimension.
    [[nodiscard]] virtual TKSize intrinsicContentSize() const { return {-1, -1}; }
    [[nodiscard]] TKUserInterfaceLayoutDirection effectiveUserInterfaceLayoutDirection() const;
    // The process's layout direction (right to left for such languages; tests set it).
    static void setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirection direction);
    [[nodiscard]] static TKUserInterfaceLayoutDirection userInterfaceLayoutDirection();
    [[nodiscard]] TKEdgeInsets layoutMargins() const { return _layoutMargins; }
    void setLayoutMargins(const TKEdgeInsets& margins)
    {
        _layoutMargins = margins;
        setNeedsLayout();
    }
    [[nodiscard]] virtual TKEdgeInsets safeAreaInsets() const;

    // Constraint-based layout (TKLayoutConstraint.h, defined in TKLayoutConstraint.cpp).
    // Axes: 0 horizontal, 1 vertical (TKLayoutConstraintAxis); priorities 1...1000.
    [[nodiscard]] TKLayoutAnchor leadingAnchor();
    [[nodiscard]] TKLayoutAnchor trailingAnchor();
    [[nodiscard]] TKLayoutAnchor leftAnchor();
    [[nodiscard]] TKLayoutAnchor rightAnchor();
    [[nodiscard]] TKLayoutAnchor topAnchor();
    [[nodiscard]] TKLayoutAnchor bottomAnchor();
    [[nodiscard]] TKLayoutAnchor widthAnchor();
    [[nodiscard]] TKLayoutAnchor heightAnchor();
    [[nodiscard]] TKLayoutAnchor centerXAnchor();
    [[nodiscard]] TKLayoutAnchor centerYAnchor();
    [[nodiscard]] TKLayoutAnchor firstBaselineAnchor();
    [[nodiscard]] TKLayoutAnchor lastBaselineAnchor();
    [[nodiscard]] bool translatesAutoresizingMaskIntoConstraints() const;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    [[nodiscard]] float contentHuggingPriorityForAxis(int64_t axis) const;
    void setContentHuggingPriority(float priority, int64_t axis);
    [[nodiscard]] float contentCompressionResistancePriorityForAxis(int64_t axis) const;
    void setContentCompressionResistancePriority(float priority, int64_t axis);
    void addConstraint(const std::shared_ptr<TKLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<TKLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<TKLayoutConstraint>& constraint);
    [[nodiscard]] std::vector<std::shared_ptr<TKLayoutConstraint>> constraints() const;
    // The size the constraints inside the view give it, aiming at `target` (priority 1000:
    // exactly) with the given priorities for width and height.
    [[nodiscard]] TKSize systemLayoutSizeFittingSize(
        TKSize target, float horizontalPriority = 50, float verticalPriority = 50);

    // Coordinates.
    [[nodiscard]] TKPoint convertPointToView(TKPoint point, const TKView* view) const;
    [[nodiscard]] TKPoint convertPointFromView(TKPoint point, const TKView* view) const;
    [[nodiscard]] TKRect convertRectToView(const TKRect& rect, const TKView* view) const;
    [[nodiscard]] TKRect convertRectFromView(const TKRect& rect, const TKView* view) const;

    // Events. Hit testing skips hidden, nearly transparent and non-interactive views.
    [[nodiscard]] virtual std::shared_ptr<TKView> hitTest(TKPoint point);
    [[nodiscard]] virtual bool pointInside(TKPoint point) const;
    [[nodiscard]] bool isUserInteractionEnabled() const { return _userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { _userInteractionEnabled = enabled; }
    void addGestureRecognizer(const std::shared_ptr<TKGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<TKGestureRecognizer>& recognizer);
    [[nodiscard]] const std::vector<std::shared_ptr<TKGestureRecognizer>>& gestureRecognizers() const
    {
        return _gestureRecognizers;
    }
    // A tap that ended at `point` (own coordinates); true when handled. The default asks the
    // view's tap recognizers.
    virtual bool _handleTap(TKPoint point);
    virtual bool _handleLongPress(TKPoint point);
    // A drag by (dx, dy) points; true when handled (scroll views, pan recognizers).
    virtual bool _handleScroll(TKPoint start, TKFloat dx, TKFloat dy);
    virtual bool _handleSwipe(TKPoint start, int direction);

    // Drawing.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const TKRect&) { setNeedsDisplay(); }
    // Draws the view's own content in its bounds' coordinates into the current context.
    virtual void drawRect(const TKRect& rect);
    // Draws the view and its subviews (at their presentation values) into `context`, whose
    // current transform puts this view's superview coordinates in place.
    void renderInContext(TKGraphicsContext& context);
    // The view and its subviews as an image at `scale` (0: the screen's).
    [[nodiscard]] TKImageRef snapshotImage(double scale = 0);
    bool drawViewHierarchyInRect(const TKRect& rect, bool afterScreenUpdates = true);
    // A new image view showing this view as it is now, of its bounds' size.
    [[nodiscard]] std::shared_ptr<TKView> snapshotViewAfterScreenUpdates(bool afterUpdates = true);

    // Accessibility and lookup.
    [[nodiscard]] const std::string& accessibilityLabel() const { return _accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { _accessibilityLabel = std::move(label); }
    [[nodiscard]] const std::string& accessibilityIdentifier() const { return _accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { _accessibilityIdentifier = std::move(identifier); }
    // The text a person sees in this view (labels, buttons), for finding views by text.
    [[nodiscard]] virtual std::string _visibleText() const { return {}; }
    // The demangled class name ("TKLabel", "KZChart").
    [[nodiscard]] std::string className() const;

    // The controller whose root view this is (set by TKViewController).
    [[nodiscard]] std::shared_ptr<TKViewController> _viewController() const { return _owningController.lock(); }
    void _setViewController(const std::shared_ptr<TKViewController>& controller) { _owningController = controller; }
    std::shared_ptr<TKResponder> nextResponder() const override;

    // Animations. Property changes inside `animations` move from their old to their new values
    // over `duration` on the animation clock (BSClock's monotonic time); the model values are
    // the new ones at once. `completion(finished)` runs on the main queue at the end.
    static void animateWithDuration(double duration, double delay, uint64_t options,
        const std::function<void()>& animations, std::function<void(bool)> completion = nullptr);
    static void animateWithDuration(
        double duration, const std::function<void()>& animations, std::function<void(bool)> completion = nullptr)
    {
        animateWithDuration(duration, 0, 0, animations, std::move(completion));
    }
    static void animateWithDurationUsingSpring(double duration, double delay, double dampingRatio,
        double initialVelocity, uint64_t options, const std::function<void()>& animations,
        std::function<void(bool)> completion = nullptr);
    // The spring form under the platform's name.
    static void animateWithDuration(double duration, double delay, double dampingRatio, double initialVelocity,
        uint64_t options, const std::function<void()>& animations, std::function<void(bool)> completion = nullptr)
    {
        animateWithDurationUsingSpring(
            duration, delay, dampingRatio, initialVelocity, options, animations, std::move(completion));
    }
    static void transitionWithView(const std::shared_ptr<TKView>& view, double duration, uint64_t options,
        const std::function<void()>& animations, std::function<void(bool)> completion = nullptr);
    // Runs `actions` with no animation even inside an animation block.
    static void performWithoutAnimation(const std::function<void()>& actions);
    // Off: every animation completes at once (on the next main-queue turn). Scripts use it.
    static void setAnimationsEnabled(bool enabled);
    [[nodiscard]] static bool areAnimationsEnabled();
    // Whether any view animation is still running (the driver waits for this to settle).
    [[nodiscard]] static bool _hasRunningAnimations();
    // Stops every animation on this view, leaving the model values.
    void _removeAllAnimations();

    // Presentation values (what is on screen now, mid-animation).
    [[nodiscard]] TKPoint _presentationCenter() const;
    [[nodiscard]] TKRect _presentationBounds() const;
    [[nodiscard]] double _presentationAlpha() const;
    [[nodiscard]] TKAffineTransform _presentationTransform() const;
    [[nodiscard]] TKColorRef _presentationBackgroundColor() const;
    // Where the view's own drawing can reach, in its coordinates with the origin at its top-left
    // corner: its bounds by default.
    [[nodiscard]] virtual TKRect _drawingExtent() const;
    // What the view and its subviews draw, as rectangles in the same coordinates; a blend of the
    // view over what lies behind it (a compositing filter, alpha) is kept to them.
    [[nodiscard]] virtual std::vector<TKRect> _compositingRects() const;

protected:
    // Whether this view class draws its own content (drawRect is called only then).
    [[nodiscard]] virtual bool _drawsContent() const { return false; }
    virtual void _renderContent(TKGraphicsContext& context);
    void _invalidateIntrinsicContentSize();

public:
    struct Animation;

private:
    void _recordChange(int property, const std::vector<double>& from, const std::vector<double>& to,
        TKColorRef fromColor = nullptr, TKColorRef toColor = nullptr);
    [[nodiscard]] std::vector<double> _presentation(int property, std::vector<double> model) const;
    void _didChangeWindow(const std::shared_ptr<TKWindow>& window);
    void _propagateTintChange();
    void _resizeSubviews(TKSize oldSize);
    void _render(TKGraphicsContext& context, bool includeSelfPosition);

    TKRect _bounds;
    TKPoint _center;
    TKAffineTransform _transform = TKAffineTransformIdentity;
    double _alpha = 1.0;
    bool _hidden = false;
    bool _clipsToBounds = false;
    bool _needsLayout = true;
    bool _userInteractionEnabled = true;
    bool _autoresizesSubviews = true;
    uint64_t _autoresizingMask = 0;
    int64_t _tag = 0;
    TKViewContentMode _contentMode = TKViewContentModeScaleToFill;
    TKColorRef _backgroundColor;
    TKColorRef _tintColor;
    TKEdgeInsets _layoutMargins{8, 8, 8, 8};
    TKLayer _layer;
    std::weak_ptr<TKView> _superview;
    std::weak_ptr<TKViewController> _owningController;
    std::vector<std::shared_ptr<TKView>> _subviews;
    std::vector<std::shared_ptr<TKGestureRecognizer>> _gestureRecognizers;
    std::vector<std::shared_ptr<Animation>> _animations;
    std::string _accessibilityLabel;
    std::string _accessibilityIdentifier;

    friend class TKLayer;
    friend class TKWindow;
};

using TKViewRef = std::shared_ptr<TKView>;

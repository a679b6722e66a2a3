#pragma once

#include "TKGeometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TKView;

enum TKLayoutAttribute : int64_t {
    TKLayoutAttributeNotAnAttribute = 0,
    TKLayoutAttributeLeft = 1,
    TKLayoutAttributeRight = 2,
    TKLayoutAttributeTop = 3,
    TKLayoutAttributeBottom = 4,
    TKLayoutAttributeLeading = 5,
    TKLayoutAttributeTrailing = 6,
    TKLayoutAttributeWidth = 7,
    TKLayoutAttributeHeight = 8,
    TKLayoutAttributeCenterX = 9,
    TKLayoutAttributeCenterY = 10,
    TKLayoutAttributeLastBaseline = 11,
    TKLayoutAttributeFirstBaseline = 12,
};

enum TKLayoutRelation : int64_t {
    TKLayoutRelationLessThanOrEqual = -1,
    TKLayoutRelationEqual = 0,
    TKLayoutRelationGreaterThanOrEqual = 1,
};

enum TKLayoutConstraintAxis : int64_t {
    TKLayoutConstraintAxisHorizontal = 0,
    TKLayoutConstraintAxisVertical = 1,
};

enum TKLayoutFormatOptions : uint64_t {
    TKLayoutFormatAlignAllLeft = 1 << TKLayoutAttributeLeft,
    TKLayoutFormatAlignAllRight = 1 << TKLayoutAttributeRight,
    TKLayoutFormatAlignAllTop = 1 << TKLayoutAttributeTop,
    TKLayoutFormatAlignAllBottom = 1 << TKLayoutAttributeBottom,
    TKLayoutFormatAlignAllLeading = 1 << TKLayoutAttributeLeading,
    TKLayoutFormatAlignAllTrailing = 1 << TKLayoutAttributeTrailing,
    TKLayoutFormatAlignAllCenterX = 1 << TKLayoutAttributeCenterX,
    TKLayoutFormatAlignAllCenterY = 1 << TKLayoutAttributeCenterY,
    TKLayoutFormatAlignAllLastBaseline = 1 << TKLayoutAttributeLastBaseline,
    TKLayoutFormatAlignAllFirstBaseline = 1 << TKLayoutAttributeFirstBaseline,
};

// Priorities run from 1 to 1000 (required). A non-required constraint weighs its priority: of
// two that conflict, the higher priority holds.
using TKLayoutPriority = float;
inline constexpr TKLayoutPriority TKLayoutPriorityRequired = 1000;
inline constexpr TKLayoutPriority TKLayoutPriorityDefaultHigh = 750;
inline constexpr TKLayoutPriority TKLayoutPriorityDefaultLow = 250;
inline constexpr TKLayoutPriority TKLayoutPriorityFittingSizeLevel = 50;

// The size that `systemLayoutSizeFittingSize` is asked for: the smallest or the largest.
inline constexpr TKSize TKLayoutFittingCompressedSize{0, 0};
inline constexpr TKSize TKLayoutFittingExpandedSize{10000, 10000};

// first.attribute (relation) multiplier * second.attribute + constant, at a priority.
//
// Active constraints take part in layout: when a view lays out its subviews, every subview
// that does not translate its autoresizing mask into constraints gets the frame the
// constraint solver works out for all active constraints of the view hierarchy (views that do
// translate it keep their frames, as fixed inputs). Intrinsic content sizes add a
// hugging constraint (not larger) and a compression-resistance constraint (not smaller) per
// axis at the view's priorities. A required constraint that conflicts with the others is
// logged and left out of the solution.
class TKLayoutConstraint : public std::enable_shared_from_this<TKLayoutConstraint> {
public:
    TKLayoutConstraint(const std::shared_ptr<TKView>& firstItem, TKLayoutAttribute firstAttribute,
        TKLayoutRelation relation, const std::shared_ptr<TKView>& secondItem, TKLayoutAttribute secondAttribute,
        double multiplier, double constant);
    ~TKLayoutConstraint();

    static std::shared_ptr<TKLayoutConstraint> constraintWithItem(const std::shared_ptr<TKView>& view1,
        TKLayoutAttribute attribute1, TKLayoutRelation relation, const std::shared_ptr<TKView>& view2,
        TKLayoutAttribute attribute2, double multiplier, double constant);
    // The visual format language: "H:|-[a]-8-[b(>=40@750)]-|", "V:[a]-(gap)-[b(==a)]". Throws
    // std::invalid_argument naming the position of what it cannot read.
    static std::vector<std::shared_ptr<TKLayoutConstraint>> constraintsWithVisualFormat(const std::string& format,
        uint64_t options, const std::map<std::string, double>& metrics,
        const std::map<std::string, std::shared_ptr<TKView>>& views);
    static void activateConstraints(const std::vector<std::shared_ptr<TKLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<TKLayoutConstraint>>& constraints);

    [[nodiscard]] std::shared_ptr<TKView> firstItem() const { return _firstItem.lock(); }
    [[nodiscard]] TKLayoutAttribute firstAttribute() const { return _firstAttribute; }
    [[nodiscard]] TKLayoutRelation relation() const { return _relation; }
    [[nodiscard]] std::shared_ptr<TKView> secondItem() const { return _secondItem.lock(); }
    [[nodiscard]] TKLayoutAttribute secondAttribute() const { return _secondAttribute; }
    [[nodiscard]] double multiplier() const { return _multiplier; }
    [[nodiscard]] double constant() const { return _constant; }
    void setConstant(double constant);
    [[nodiscard]] TKLayoutPriority priority() const { return _priority; }
    // A required constraint cannot become optional once active, nor the other way round.
    void setPriority(TKLayoutPriority priority);
    [[nodiscard]] bool isActive() const { return _active; }
    void setActive(bool active);
    [[nodiscard]] const std::string& identifier() const { return _identifier; }
    void setIdentifier(std::string identifier) { _identifier = std::move(identifier); }
    [[nodiscard]] std::string description() const;

private:
    std::weak_ptr<TKView> _firstItem;
    TKLayoutAttribute _firstAttribute;
    TKLayoutRelation _relation;
    std::weak_ptr<TKView> _secondItem;
    TKLayoutAttribute _secondAttribute;
    double _multiplier;
    double _constant;
    TKLayoutPriority _priority = TKLayoutPriorityRequired;
    bool _active = false;
    std::string _identifier;
};

using TKLayoutConstraintRef = std::shared_ptr<TKLayoutConstraint>;

// One attribute of a view, for making constraints from (x-axis, y-axis and dimension anchors
// are all this type; mixing axes throws std::invalid_argument).
class TKLayoutAnchor {
public:
    TKLayoutAnchor(const std::shared_ptr<TKView>& view, TKLayoutAttribute attribute)
        : _view(view)
        , _attribute(attribute)
    {
    }

    [[nodiscard]] std::shared_ptr<TKView> view() const { return _view.lock(); }
    [[nodiscard]] TKLayoutAttribute attribute() const { return _attribute; }

    [[nodiscard]] TKLayoutConstraintRef constraintEqualToAnchor(
        const TKLayoutAnchor& anchor, double constant = 0) const;
    [[nodiscard]] TKLayoutConstraintRef constraintGreaterThanOrEqualToAnchor(
        const TKLayoutAnchor& anchor, double constant = 0) const;
    [[nodiscard]] TKLayoutConstraintRef constraintLessThanOrEqualToAnchor(
        const TKLayoutAnchor& anchor, double constant = 0) const;
    // Dimensions only.
    [[nodiscard]] TKLayoutConstraintRef constraintEqualToConstant(double constant) const;
    [[nodiscard]] TKLayoutConstraintRef constraintGreaterThanOrEqualToConstant(double constant) const;
    [[nodiscard]] TKLayoutConstraintRef constraintLessThanOrEqualToConstant(double constant) const;
    [[nodiscard]] TKLayoutConstraintRef constraintEqualToAnchorMultiplier(
        const TKLayoutAnchor& anchor, double multiplier, double constant = 0) const;

private:
    [[nodiscard]] TKLayoutConstraintRef _make(
        TKLayoutRelation relation, const TKLayoutAnchor* other, double multiplier, double constant) const;
    std::weak_ptr<TKView> _view;
    TKLayoutAttribute _attribute;
};

// Per-view layout properties (TKView's members forward here).
namespace TKLayoutEngine {
// The active constraints that name `view`.
std::vector<TKLayoutConstraintRef> constraintsAffecting(const TKView& view);
// Lays out the constrained subviews of `view` (called as the view lays out).
void layoutSubviewsOf(TKView& view);
// The size `view` takes under the constraints inside it, aiming at `target` with the given
// priorities for width and height.
TKSize fittingSize(TKView& view, TKSize target, TKLayoutPriority horizontal, TKLayoutPriority vertical);
// Whether any constraint is active at all (layout skips the solver otherwise).
bool hasActiveConstraints();
} // namespace TKLayoutEngine

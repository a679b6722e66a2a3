#pragma once

#include "TKLayoutConstraint.h"
#include "TKView.h"

#include <memory>
#include <vector>

enum TKStackViewDistribution : int64_t {
    TKStackViewDistributionFill = 0,
    TKStackViewDistributionFillEqually = 1,
    TKStackViewDistributionFillProportionally = 2,
    TKStackViewDistributionEqualSpacing = 3,
    TKStackViewDistributionEqualCentering = 4,
};

enum TKStackViewAlignment : int64_t {
    TKStackViewAlignmentFill = 0,
    TKStackViewAlignmentLeading = 1,
    TKStackViewAlignmentTop = TKStackViewAlignmentLeading,
    TKStackViewAlignmentFirstBaseline = 2,
    TKStackViewAlignmentCenter = 3,
    TKStackViewAlignmentTrailing = 4,
    TKStackViewAlignmentBottom = TKStackViewAlignmentTrailing,
    TKStackViewAlignmentLastBaseline = 5,
};

// Lines up its arranged subviews along an axis. Hidden arranged subviews take no room. Each
// view's size along the axis is its fitting size (intrinsic size, else sizeThatFits); with the
// fill distribution the leftover room goes to (or is taken from) the view that hugs (or
// resists compression) least along the axis, the last of equals.
class TKStackView : public TKView {
public:
    explicit TKStackView(const TKRect& frame = TKRectZero);
    explicit TKStackView(std::vector<std::shared_ptr<TKView>> arrangedSubviews);

    [[nodiscard]] const std::vector<std::shared_ptr<TKView>>& arrangedSubviews() const { return _arranged; }
    void addArrangedSubview(const std::shared_ptr<TKView>& view);
    void insertArrangedSubviewAtIndex(const std::shared_ptr<TKView>& view, size_t index);
    // Leaves the view a subview, as the platform does.
    void removeArrangedSubview(const std::shared_ptr<TKView>& view);

    [[nodiscard]] TKLayoutConstraintAxis axis() const { return _axis; }
    void setAxis(TKLayoutConstraintAxis axis)
    {
        _axis = axis;
        setNeedsLayout();
    }
    [[nodiscard]] TKStackViewDistribution distribution() const { return _distribution; }
    void setDistribution(TKStackViewDistribution d)
    {
        _distribution = d;
        setNeedsLayout();
    }
    [[nodiscard]] TKStackViewAlignment alignment() const { return _alignment; }
    void setAlignment(TKStackViewAlignment a)
    {
        _alignment = a;
        setNeedsLayout();
    }
    [[nodiscard]] TKFloat spacing() const { return _spacing; }
    void setSpacing(TKFloat spacing)
    {
        _spacing = spacing;
        setNeedsLayout();
    }
    [[nodiscard]] bool isLayoutMarginsRelativeArrangement() const { return _marginsRelative; }
    void setLayoutMarginsRelativeArrangement(bool relative)
    {
        _marginsRelative = relative;
        setNeedsLayout();
    }

    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] TKSize intrinsicContentSize() const override;
    void didMoveToSuperview() override { _installArranged(); }

private:
    void _installArranged();
    [[nodiscard]] std::vector<std::shared_ptr<TKView>> _shown() const;
    [[nodiscard]] static TKSize _fitting(const TKView& view, TKSize limit);

    std::vector<std::shared_ptr<TKView>> _arranged;
    TKLayoutConstraintAxis _axis = TKLayoutConstraintAxisHorizontal;
    TKStackViewDistribution _distribution = TKStackViewDistributionFill;
    TKStackViewAlignment _alignment = TKStackViewAlignmentFill;
    TKFloat _spacing = 0;
    bool _marginsRelative = false;
};

using TKStackViewRef = std::shared_ptr<TKStackView>;

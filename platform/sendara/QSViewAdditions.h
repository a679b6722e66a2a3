#pragma once

// The `qs_` additions to views, labels and buttons.

#include "TKColor.h"
#include "TKLayoutConstraint.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TKButton;
class TKImageView;
class TKLabel;
class TKView;

// Adds the visual-format constraints to the view; returns them.
std::vector<std::shared_ptr<TKLayoutConstraint>> qs_addConstraintsWithFormat(const std::shared_ptr<TKView>& view,
    const std::string& format, uint64_t options, const std::map<std::string, std::shared_ptr<TKView>>& views,
    const std::map<std::string, double>& metrics = {});
// Whether the view lays out left to right.
[[nodiscard]] bool qs_isLeftToRight(const TKView& view);
// Runs the changes with implicit animations off.
void qs_performWithoutAnimations(const std::function<void()>& actions);
// The largest factor (at most 1) by which the labels' fonts can be scaled so that each fits the
// width in its number of lines.
[[nodiscard]] double qs_fittingScaleFactorForUILabels(
    const std::vector<std::shared_ptr<TKLabel>>& labels, double constrainingWidth);
// The height that keeps the image view's image in proportion at that width (0 without an image).
[[nodiscard]] double qs_scaledImageViewHeightWithScaledWidth(const TKImageView& imageView, double width);
// A rounded button outlined and titled in the colour; the action gets the button.
[[nodiscard]] std::shared_ptr<TKButton> qs_roundRectButtonTintedWithColor(
    const TKColorRef& color, const std::string& title, std::function<void(const std::shared_ptr<TKButton>&)> action);

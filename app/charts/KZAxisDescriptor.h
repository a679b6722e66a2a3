#pragma once

#include "BSDate.h"
#include "TKColor.h"
#include "TKFont.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One label under a dashboard chart's x axis.
struct KZAxisLabel {
    std::string text;
    BSDate location;
    TKColorRef labelColor;
    TKFontRef labelFont;
    // One of the TKCompositingFilter names, or "" for normal drawing.
    std::string compositingFilter;

    // "Text: ..., Location: ..., Color: ...".
    [[nodiscard]] std::string description() const;
};

using KZAxisLabelArray = std::vector<KZAxisLabel>;

// What a chart view reads to lay out its x-axis labels. The axis runs over dates.
class KZAxisDescriptor {
public:
    virtual ~KZAxisDescriptor() = default;

    // nullopt when the date range cannot be labelled (a bound missing, or min after max).
    [[nodiscard]] virtual std::optional<KZAxisLabelArray> axisLabels() = 0;
    [[nodiscard]] virtual std::optional<BSDate> minValue() const = 0;
    virtual void setMinValue(const std::optional<BSDate>& value) = 0;
    [[nodiscard]] virtual std::optional<BSDate> maxValue() const = 0;
    virtual void setMaxValue(const std::optional<BSDate>& value) = 0;
    [[nodiscard]] virtual uint64_t labelAlignment() const = 0;
    virtual void setLabelAlignment(uint64_t alignment) = 0;
    [[nodiscard]] virtual TKFontRef highlightedLabelFont() const = 0;
    virtual void setHighlightedLabelFont(TKFontRef font) = 0;
    [[nodiscard]] virtual TKFontRef unhighlightedLabelFont() const = 0;
    virtual void setUnhighlightedLabelFont(TKFontRef font) = 0;
    [[nodiscard]] virtual TKColorRef highlightedLabelColor() const = 0;
    virtual void setHighlightedLabelColor(TKColorRef color) = 0;
    [[nodiscard]] virtual TKColorRef unhighlightedLabelColor() const = 0;
    virtual void setUnhighlightedLabelColor(TKColorRef color) = 0;
    [[nodiscard]] virtual const std::string& highlightedLabelFilter() const = 0;
    virtual void setHighlightedLabelFilter(std::string filter) = 0;
    [[nodiscard]] virtual const std::string& unhighlightedLabelFilter() const = 0;
    virtual void setUnhighlightedLabelFilter(std::string filter) = 0;

    [[nodiscard]] virtual uint64_t numLabels() = 0;
    // Callers stay below numLabels().
    [[nodiscard]] virtual BSDate positionForLabelAtIndex(uint64_t index) = 0;
    [[nodiscard]] virtual std::string textForLabelAtIndex(uint64_t index) = 0;
    virtual void invalidateCache() = 0;
};

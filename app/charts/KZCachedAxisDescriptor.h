#pragma once

#include "BSDateComponents.h"
#include "KZAxisDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BSDateFormatter;

// An axis descriptor that keeps its labels until a bound changes or the cache is dropped; the
// subclasses make the labels. Dates are those of the user's current calendar.
class KZCachedAxisDescriptor : public KZAxisDescriptor {
public:
    KZCachedAxisDescriptor();
    ~KZCachedAxisDescriptor() override;

    [[nodiscard]] std::optional<KZAxisLabelArray> axisLabels() override;
    [[nodiscard]] std::optional<BSDate> minValue() const override { return _minValue; }
    // A new value that differs from a stored one drops the cache.
    void setMinValue(const std::optional<BSDate>& value) override;
    [[nodiscard]] std::optional<BSDate> maxValue() const override { return _maxValue; }
    void setMaxValue(const std::optional<BSDate>& value) override;
    // Kept only: the chart views centre every label.
    [[nodiscard]] uint64_t labelAlignment() const override { return _labelAlignment; }
    void setLabelAlignment(uint64_t alignment) override { _labelAlignment = alignment; }
    [[nodiscard]] TKFontRef highlightedLabelFont() const override { return _highlightedLabelFont; }
    void setHighlightedLabelFont(TKFontRef font) override { _highlightedLabelFont = std::move(font); }
    [[nodiscard]] TKFontRef unhighlightedLabelFont() const override { return _unhighlightedLabelFont; }
    void setUnhighlightedLabelFont(TKFontRef font) override { _unhighlightedLabelFont = std::move(font); }
    [[nodiscard]] TKColorRef highlightedLabelColor() const override { return _highlightedLabelColor; }
    void setHighlightedLabelColor(TKColorRef color) override { _highlightedLabelColor = std::move(color); }
    [[nodiscard]] TKColorRef unhighlightedLabelColor() const override { return _unhighlightedLabelColor; }
    void setUnhighlightedLabelColor(TKColorRef color) override { _unhighlightedLabelColor = std::move(color); }
    [[nodiscard]] const std::string& highlightedLabelFilter() const override { return _highlightedLabelFilter; }
    void setHighlightedLabelFilter(std::string filter) override { _highlightedLabelFilter = std::move(filter); }
    [[nodiscard]] const std::string& unhighlightedLabelFilter() const override { return _unhighlightedLabelFilter; }
    void setUnhighlightedLabelFilter(std::string filter) override { _unhighlightedLabelFilter = std::move(filter); }

    [[nodiscard]] uint64_t numLabels() override;
    [[nodiscard]] BSDate positionForLabelAtIndex(uint64_t index) override;
    [[nodiscard]] std::string textForLabelAtIndex(uint64_t index) override;
    void invalidateCache() override { _cachedAxisLabels.reset(); }

    // Both bounds present and the minimum not after the maximum.
    [[nodiscard]] bool assertPropertiesValid() const;
    // Every label drawn highlighted (the day axis).
    [[nodiscard]] bool alwaysHighlight() const { return _alwaysHighlight; }
    void setAlwaysHighlight(bool alwaysHighlight) { _alwaysHighlight = alwaysHighlight; }
    [[nodiscard]] const std::optional<KZAxisLabelArray>& cachedAxisLabels() const { return _cachedAxisLabels; }
    void setCachedAxisLabels(std::optional<KZAxisLabelArray> labels) { _cachedAxisLabels = std::move(labels); }

protected:
    // Makes the labels of valid bounds; the base makes none.
    [[nodiscard]] virtual std::optional<KZAxisLabelArray> generateAxisLabels();
    // A label in the unhighlighted (or highlighted) font, colour and filter.
    [[nodiscard]] KZAxisLabel labelWithText(std::string text, const BSDate& location, bool highlighted) const;
    static void highlightLabel(KZAxisLabel& label, const KZCachedAxisDescriptor& descriptor);

private:
    void _generateAxisLabels();
    [[nodiscard]] const KZAxisLabel& _labelAtIndex(uint64_t index);

    bool _alwaysHighlight = false;
    std::optional<BSDate> _minValue;
    std::optional<BSDate> _maxValue;
    uint64_t _labelAlignment = 0;
    TKFontRef _highlightedLabelFont;
    TKFontRef _unhighlightedLabelFont;
    TKColorRef _highlightedLabelColor;
    TKColorRef _unhighlightedLabelColor;
    std::string _highlightedLabelFilter;
    std::string _unhighlightedLabelFilter;
    std::optional<KZAxisLabelArray> _cachedAxisLabels;
};

// Quarterly month labels back from the middle of the current month; the newest is highlighted.
class KZYearAxisDescriptor final : public KZCachedAxisDescriptor {
public:
    // Halfway between the start of the date's month and the start of the next.
    [[nodiscard]] static BSDate _midMonthForDate(const BSDate& date);

protected:
    [[nodiscard]] std::optional<KZAxisLabelArray> generateAxisLabels() override;
};

// Day labels at noon every `dayOffset` days back from the day before the maximum; the first
// label and the first of each new month carry the month.
class KZMonthAxisDescriptor final : public KZCachedAxisDescriptor {
public:
    KZMonthAxisDescriptor();

    [[nodiscard]] int64_t dayOffset() const { return _dayOffset; }
    void setDayOffset(int64_t dayOffset) { _dayOffset = dayOffset; }
    [[nodiscard]] BSCalendarUnit monthMarkerUnit() const { return _monthMarkerUnit; }
    void setMonthMarkerUnit(BSCalendarUnit unit) { _monthMarkerUnit = unit; }

protected:
    [[nodiscard]] std::optional<KZAxisLabelArray> generateAxisLabels() override;

private:
    std::shared_ptr<const BSDateFormatter> _dateFormatter;
    std::shared_ptr<const BSDateFormatter> _monthFormatter;
    int64_t _dayOffset = 1;
    BSCalendarUnit _monthMarkerUnit = BSCalendarUnitMonth;
};

// Start, middle and end of a day.
class KZHourAxisDescriptor final : public KZCachedAxisDescriptor {
public:
    [[nodiscard]] static std::string _stringFromDate(const BSDate& date);

protected:
    [[nodiscard]] std::optional<KZAxisLabelArray> generateAxisLabels() override;
};

// The descriptor of a dashboard chart's time scope (none for the hour scope), styled as the
// dashboard cells draw their labels: white highlighted in the bold system font of size 10,
// white at half alpha, additive, in the system font of size 10 otherwise.
[[nodiscard]] std::shared_ptr<KZAxisDescriptor> KZAxisDescriptorForTimeScope(int64_t timeScope);

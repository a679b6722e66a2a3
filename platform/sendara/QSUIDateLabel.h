#pragma once

#include "BSDate.h"
#include "QSValueRange.h"
#include "TKLabel.h"

#include <string>

// A label that writes a date or a range of dates in one of its format templates
// (QSUIDateLabelFormatTemplate). A range on one day names the day once ("Mar 10, 9:41 –
// 10:41 PM"); a range whose ends are the same date reads as that date.
class QSUIDateLabel final : public TKLabel {
public:
    explicit QSUIDateLabel(const TKRect& frame = TKRectZero);

    void setDateRange(const QSValueRange<BSDate>& range, int64_t formatTemplate);
    [[nodiscard]] const QSValueRange<BSDate>& dateRange() const { return _dateRange; }
    [[nodiscard]] int64_t formatTemplate() const { return _formatTemplate; }
    [[nodiscard]] bool useUppercase() const { return _useUppercase; }
    void setUseUppercase(bool uppercase);

    // The text for a range and template (what the label shows).
    [[nodiscard]] static std::string stringForDateRange(const QSValueRange<BSDate>& range, int64_t formatTemplate);

private:
    void _updateText();
    QSValueRange<BSDate> _dateRange;
    int64_t _formatTemplate = 0;
    bool _useUppercase = false;
};

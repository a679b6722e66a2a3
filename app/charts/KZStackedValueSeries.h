#pragma once

#include "KZChartSeries.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Positions of the points of each enumerated value.
using KZChartPointsByValue = std::map<int64_t, std::vector<TKPoint>>;

// One horizontal row per enumerated category value, top to bottom in enumeratedValueOrder,
// with the value's label at the right edge. Subclasses say which points go in which row.
class KZStackedValueSeries : public KZChartSeries {
public:
    // A row's positions (null when the value has none), its value and its y.
    using RowBlock = std::function<void(const std::vector<TKPoint>* points, int64_t value, double y)>;

    KZStackedValueSeries() = default;

    void prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue,
        std::optional<double> minYValue, std::optional<double> maxYValue, TKEdgeInsets insets,
        KZChartDataSetRef dataSet) override;
    // The subclasses' hook; nothing here.
    [[nodiscard]] virtual std::optional<KZChartPointsByValue> createChartPointsByValueFromDataSet() const;
    // The row labels.
    void renderChartInContext(TKGraphicsContext& context) override;
    // Ends 12 points before the right edge, centred on the row.
    void _renderText(const std::string& text, double yLocation, const TKTextAttributes& attributes,
        TKGraphicsContext& context) const;
    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    void enumerateChartPointsWithBlock(const RowBlock& block) const;

    [[nodiscard]] const std::optional<KZChartPointsByValue>& chartPointsByValue() const { return _chartPointsByValue; }
    [[nodiscard]] const TKColorRef& labelColor() const { return _labelColor; }
    void setLabelColor(TKColorRef color) { _labelColor = std::move(color); }
    [[nodiscard]] const TKFontRef& labelFont() const { return _labelFont; }
    void setLabelFont(TKFontRef font) { _labelFont = std::move(font); }
    [[nodiscard]] const std::map<int64_t, std::string>& valueLabels() const { return _valueLabels; }
    void setValueLabels(std::map<int64_t, std::string> labels) { _valueLabels = std::move(labels); }
    [[nodiscard]] const std::vector<int64_t>& enumeratedValueOrder() const { return _enumeratedValueOrder; }
    void setEnumeratedValueOrder(std::vector<int64_t> order) { _enumeratedValueOrder = std::move(order); }

protected:
    // The row settings a subclass's copy starts from.
    void _copyStackedSettingsTo(KZStackedValueSeries& copy) const;

private:
    std::optional<KZChartPointsByValue> _chartPointsByValue;
    TKColorRef _labelColor;
    TKFontRef _labelFont;
    std::map<int64_t, std::string> _valueLabels;
    std::vector<int64_t> _enumeratedValueOrder;
};

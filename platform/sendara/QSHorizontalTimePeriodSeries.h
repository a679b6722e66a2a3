#pragma once

#include "QSGraphSeries.h"
#include "TKImage.h"

#include <map>
#include <string>
#include <vector>

// Periods drawn as bars along rows, one row per category value in the given order, from
// `topInsetPercentage` of the plot's height down in steps of `lineSpacingPercentage`. Each
// row carries its label at the left.
class QSHorizontalTimePeriodSeries final : public QSGraphSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSHorizontalTimePeriodSeries> create()
    {
        return std::shared_ptr<QSHorizontalTimePeriodSeries>(new QSHorizontalTimePeriodSeries());
    }

    [[nodiscard]] const TKColorRef& fillColor() const { return _fillColor; }
    void setFillColor(TKColorRef color) { _fillColor = std::move(color); }
    [[nodiscard]] double lineWidth() const { return _lineWidth; }
    void setLineWidth(double width) { _lineWidth = width; }
    [[nodiscard]] const std::map<int64_t, std::string>& valueLabels() const { return _valueLabels; }
    void setValueLabels(std::map<int64_t, std::string> labels) { _valueLabels = std::move(labels); }
    [[nodiscard]] const std::vector<int64_t>& enumerationValueOrdering() const { return _ordering; }
    void setEnumerationValueOrdering(std::vector<int64_t> ordering) { _ordering = std::move(ordering); }
    [[nodiscard]] double topInsetPercentage() const { return _topInset; }
    void setTopInsetPercentage(double percentage) { _topInset = percentage; }
    [[nodiscard]] double lineSpacingPercentage() const { return _lineSpacing; }
    void setLineSpacingPercentage(double percentage) { _lineSpacing = percentage; }
    [[nodiscard]] const TKImageRef& selectedPointMarkerImage() const { return _selectedMarker; }
    void setSelectedPointMarkerImage(TKImageRef image) { _selectedMarker = std::move(image); }

    [[nodiscard]] bool isHorizontal() const override { return true; }
    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;
    [[nodiscard]] TKPoint positionOfPoint(
        const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const override;

    // The y of the row of a category value (rows follow the ordering; values outside it share
    // the last row).
    [[nodiscard]] double _yForCategoryValue(int64_t value, const TKRect& plotRect) const;

private:
    QSHorizontalTimePeriodSeries() = default;
    TKColorRef _fillColor = TKColor::grayColor();
    double _lineWidth = 1;
    std::map<int64_t, std::string> _valueLabels;
    std::vector<int64_t> _ordering;
    double _topInset = 0.2;
    double _lineSpacing = 0.6;
    TKImageRef _selectedMarker;
};

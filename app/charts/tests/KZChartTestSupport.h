#pragma once

#include "KZChartDataGroup.h"
#include "KZChartPointNumeric.h"
#include "KZChartRenderer.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// A group data source over fixed point arrays, one per set.
class KZFixedGroupSource final : public KZChartDataGroupDataSource {
public:
    std::vector<KZChartPointArray> sets;

    uint64_t numberOfDataSetsInGroup(const KZChartDataGroup&) override { return sets.size(); }
    uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup&, uint64_t setIndex) override
    {
        return sets.at(setIndex).size();
    }
    KZChartPointRef pointForSetAtIndex(const KZChartDataGroup&, uint64_t setIndex, uint64_t pointIndex) override
    {
        return sets.at(setIndex).at(pointIndex);
    }
};

// A renderer source over fixed series and points; the bounds it is asked to adjust stay as they
// are unless a test sets them (or makes them NaN), and the calls are counted.
class KZTestRendererSource final : public KZChartRendererDataSource {
public:
    std::vector<KZChartSeriesRef> series;
    std::vector<KZChartPointArray> points;
    bool finishedLoading = true;
    double adjustedMin = std::numeric_limits<double>::quiet_NaN(); // NaN: leave the bound as it is
    double adjustedMax = std::numeric_limits<double>::quiet_NaN();
    bool forceNaN = false;
    int64_t precision = 0;
    int adjustCalls = 0;

    bool dataForChartRendererIsFinishedLoading(const KZChartRenderer&) override { return finishedLoading; }
    uint64_t numberOfSeriesInChartRenderer(const KZChartRenderer&) override { return series.size(); }
    KZChartSeriesRef seriesAtIndex(const KZChartRenderer&, uint64_t index) override { return series.at(index); }
    uint64_t numberOfDataPointsForSeriesAtIndex(const KZChartRenderer&, uint64_t index) override
    {
        return index < points.size() ? points[index].size() : 0;
    }
    KZChartPointRef dataPointAtIndex(const KZChartRenderer&, uint64_t pointIndex, uint64_t seriesIndex) override
    {
        return points.at(seriesIndex).at(pointIndex);
    }
    void adjustChartBoundsWithMin(double, double, double* minOut, double* maxOut, int64_t* decimalPrecision) override
    {
        ++adjustCalls;
        if (forceNaN) {
            *minOut = *maxOut = std::numeric_limits<double>::quiet_NaN();
        }
        if (!std::isnan(adjustedMin)) {
            *minOut = adjustedMin;
        }
        if (!std::isnan(adjustedMax)) {
            *maxOut = adjustedMax;
        }
        *decimalPrecision = precision;
    }
    std::shared_ptr<const QSDataUnit> dataUnit() const override { return nullptr; }
    std::shared_ptr<QSUnitController> unitController() override { return nullptr; }
};

inline KZChartPointRef KZTestPoint(double seconds, std::optional<double> y)
{
    return KZChartPointNumeric::chartPointWithXValue(BSDate::dateWithTimeIntervalSinceReferenceDate(seconds), y);
}

// A numeric series of y values at x = 0, 1, 2, ... seconds.
inline KZChartPointArray KZTestPoints(const std::vector<std::optional<double>>& values)
{
    KZChartPointArray points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        points.push_back(KZTestPoint(static_cast<double>(i), values[i]));
    }
    return points;
}

// A reloaded group (and the source it needs to stay alive) over the given sets.
struct KZTestGroup {
    std::shared_ptr<KZFixedGroupSource> source = std::make_shared<KZFixedGroupSource>();
    std::shared_ptr<KZChartDataGroup> group = std::make_shared<KZChartDataGroup>();

    explicit KZTestGroup(std::vector<KZChartPointArray> sets = {})
    {
        source->sets = std::move(sets);
        group->setDataSource(source);
        group->reloadData();
    }
};

#include "KZChartSeries.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <filesystem>
#include <string>

enum KZTestLayer { KZTestLayerChart, KZTestLayerFill, KZTestLayerSecondaryFill };

// Prepares the series with one set of points (no insets unless given) and draws one layer into
// an image at scale 1, so that pixels are points.
inline TKImageRef KZRenderSeriesLayer(KZChartSeries& series, KZTestLayer layer, TKSize size, std::optional<double> minY,
    std::optional<double> maxY, double minX, double maxX, const KZChartPointArray& points,
    TKEdgeInsets insets = TKEdgeInsetsZero)
{
    KZTestGroup test({points});
    series.prepareForRenderingWithSize(
        size, BSDate(minX), BSDate(maxX), minY, maxY, insets, test.group->dataSetAtIndex(0));
    return TKGraphicsImageWithSize(size, false, 1.0, [&](TKGraphicsContext& context) {
        switch (layer) {
        case KZTestLayerChart: series.renderChartInContext(context); break;
        case KZTestLayerFill: series.renderFillInContext(context); break;
        case KZTestLayerSecondaryFill: series.renderSecondaryFillInContext(context); break;
        }
    });
}

inline bool KZIsTransparent(const TKImageRef& image, int x, int y) { return image->pixelAt(x, y).alpha == 0; }

inline int KZCountPaintedPixels(const TKImageRef& image)
{
    int count = 0;
    for (int y = 0; y < image->pixelHeight(); ++y) {
        for (int x = 0; x < image->pixelWidth(); ++x) {
            count += image->pixelAt(x, y).alpha > 0 ? 1 : 0;
        }
    }
    return count;
}

// Writes the image where a person can look at it when KZ_CHART_PNG_DIR names a folder.
inline void KZKeepImageForViewing(const TKImageRef& image, const std::string& name)
{
    const char* directory = std::getenv("KZ_CHART_PNG_DIR");
    if (directory && image) {
        image->writePNGToFile(std::filesystem::path(directory) / (name + ".png"));
    }
}

#pragma once

#include "BSDate.h"
#include "KZChartDataGroup.h"
#include "KZChartDataGroupDataSource.h"
#include "KZChartRendererDataSource.h"
#include "KZChartSeries.h"
#include "TKGeometry.h"
#include "TKImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DQOperationQueue;
class DQQueue;
class TKGraphicsContext;

// Draws the static chart of one data unit into images away from its client queue. It pulls
// series and points from its data source into a data group on the client queue, draws copies
// of the group and the series on an operation queue, and hands the images back on the client
// queue. Every property is read and written on the client queue only.
//
// Drawings may overlap and finish in any order. Each request is numbered when its data is
// taken; a drawing that finishes after a newer one was already shown is not stored, and its
// completion receives the images that are shown, so that stale data never replaces fresh.
class KZChartRenderer final : public KZChartDataGroupDataSource, public std::enable_shared_from_this<KZChartRenderer> {
public:
    // chart image, fill image, secondary fill image (each may be null), finishedLoadingData.
    using Completion = std::function<void(TKImageRef chartImage, TKImageRef chartFillImage,
        TKImageRef chartSecondaryFillImage, bool finishedLoadingData)>;

    // The renderer hands itself to its data group as the group's data source, so it is made
    // through this and lives in a shared_ptr.
    [[nodiscard]] static std::shared_ptr<KZChartRenderer> create(
        std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZChartRendererDataSource> dataSource);
    ~KZChartRenderer() override;
    KZChartRenderer(const KZChartRenderer&) = delete;
    KZChartRenderer& operator=(const KZChartRenderer&) = delete;

    [[nodiscard]] bool dataForChartRendererIsFinishedLoading();
    // Called on the client queue; returns at once. The completion runs on the client queue,
    // exactly once per request.
    void renderChartWithSize(TKSize size, TKEdgeInsets renderInsets, double viewScale, bool shouldRenderFillSeparately,
        Completion completion);
    // Forgets the images; drawings requested before this are never shown.
    void _clearCachedImages();
    // The first series' answer; NO without series.
    [[nodiscard]] bool shouldInvertAxis();
    [[nodiscard]] std::shared_ptr<const QSDataUnit> dataUnit();
    [[nodiscard]] std::shared_ptr<QSUnitController> unitController();

    [[nodiscard]] uint64_t numberOfDataSetsInGroup(const KZChartDataGroup& group) override;
    [[nodiscard]] uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup& group, uint64_t setIndex) override;
    [[nodiscard]] KZChartPointRef pointForSetAtIndex(
        const KZChartDataGroup& group, uint64_t setIndex, uint64_t pointIndex) override;

    [[nodiscard]] bool finishedLoadingData() const { return _finishedLoadingData; }
    [[nodiscard]] std::shared_ptr<KZChartRendererDataSource> dataSource() const { return _dataSource.lock(); }
    [[nodiscard]] const std::shared_ptr<DQQueue>& clientQueue() const { return _clientQueue; }
    [[nodiscard]] std::optional<BSDate> minXValue() const { return _minXValue; }
    void setMinXValue(std::optional<BSDate> date) { _minXValue = date; }
    [[nodiscard]] std::optional<BSDate> maxXValue() const { return _maxXValue; }
    void setMaxXValue(std::optional<BSDate> date) { _maxXValue = date; }
    [[nodiscard]] std::optional<double> minYValue() const { return _minYValue; }
    [[nodiscard]] std::optional<double> maxYValue() const { return _maxYValue; }
    [[nodiscard]] std::optional<double> maxYValueInData() const { return _maxYValueInData; }
    [[nodiscard]] int64_t decimalPrecision() const { return _decimalPrecision; }
    [[nodiscard]] const KZChartDataGroupRef& dataGroup() const { return _dataGroup; }
    // 1 at creation; after each drawing shown, 2 when its group has an average y and 3 when not.
    [[nodiscard]] int64_t dataState() const { return _dataState; }
    [[nodiscard]] const TKImageRef& chartImage() const { return _chartImage; }
    [[nodiscard]] const TKImageRef& chartFillImage() const { return _chartFillImage; }
    [[nodiscard]] const TKImageRef& chartSecondaryFillImage() const { return _chartSecondaryFillImage; }
    [[nodiscard]] TKEdgeInsets chartInsets() const { return _chartInsets; }
    void setChartInsets(TKEdgeInsets insets) { _chartInsets = insets; }

    struct Passkey {
        explicit Passkey() = default;
    };
    KZChartRenderer(Passkey, std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZChartRendererDataSource> dataSource);

private:
    void _reloadData(TKSize size, TKEdgeInsets renderInsets, double viewScale, bool shouldRenderFillSeparately,
        Completion completion);
    void _renderChartWithSize(TKSize size, TKEdgeInsets renderInsets, double viewScale, bool shouldRenderFillSeparately,
        Completion completion);
    void _nts_adjustMinMaxValues();
    [[nodiscard]] std::vector<KZChartSeriesRef> _getChartSeries();
    static void _prepareSeriesForDrawing(const std::vector<KZChartSeriesRef>& series, TKSize chartSize,
        std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue, std::optional<double> minYValue,
        std::optional<double> maxYValue, TKEdgeInsets insets, const KZChartDataGroup& dataGroup);
    static void _drawSeries(const std::vector<KZChartSeriesRef>& series, TKGraphicsContext& context);
    static void _drawSeriesFill(const std::vector<KZChartSeriesRef>& series, TKGraphicsContext& context);
    static void _drawSeriesSecondaryFill(const std::vector<KZChartSeriesRef>& series, TKGraphicsContext& context);
    void _handBack(uint64_t requestNumber, TKImageRef chartImage, TKImageRef fillImage, TKImageRef secondaryFillImage,
        bool finishedLoadingData, int64_t dataState, const Completion& completion);
    [[nodiscard]] uint64_t _getNumberOfSeries();
    [[nodiscard]] KZChartSeriesRef _getSeriesAtIndex(uint64_t index);
    [[nodiscard]] uint64_t _getNumberOfDataPointsForSeriesAtIndex(uint64_t index);
    [[nodiscard]] KZChartPointRef _getDataPointAtIndex(uint64_t pointIndex, uint64_t seriesIndex);

    // Made at creation; nothing is submitted to it.
    std::shared_ptr<DQQueue> _renderQueue;
    std::shared_ptr<DQOperationQueue> _operationQueue;
    bool _finishedLoadingData = false;
    std::weak_ptr<KZChartRendererDataSource> _dataSource;
    std::shared_ptr<DQQueue> _clientQueue;
    std::optional<BSDate> _minXValue;
    std::optional<BSDate> _maxXValue;
    std::optional<double> _minYValue;
    std::optional<double> _maxYValue;
    std::optional<double> _maxYValueInData;
    int64_t _decimalPrecision = 0;
    KZChartDataGroupRef _dataGroup;
    int64_t _dataState = 1;
    TKImageRef _chartImage;
    TKImageRef _chartFillImage;
    TKImageRef _chartSecondaryFillImage;
    TKEdgeInsets _chartInsets;
    // Numbers of the last request whose data was taken and of the newest one shown (or cleared).
    uint64_t _lastRequestNumber = 0;
    uint64_t _shownRequestNumber = 0;
};

using KZChartRendererRef = std::shared_ptr<KZChartRenderer>;

#pragma once

#include "BSDate.h"
#include "KZActivitySummaryChartPointSet.h"
#include "KZChartDataGroup.h"
#include "KZChartDataGroupDataSource.h"
#include "TKGeometry.h"
#include "TKImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DQOperationQueue;
class DQQueue;
class KZActivitySummaryChartRenderer;

// Where the activity chart's point sets come from. Called on the renderer's client queue.
class KZActivitySummaryChartRendererDataSource {
public:
    virtual ~KZActivitySummaryChartRendererDataSource() = default;
    // Nothing is drawn while summaries are being fetched.
    [[nodiscard]] virtual bool activitySummaryDataSourceIsLoadingForRenderer(
        const KZActivitySummaryChartRenderer& renderer)
        = 0;
    [[nodiscard]] virtual std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>>
    activitySummaryChartPointsForRenderer(const KZActivitySummaryChartRenderer& renderer) = 0;
    // Goal bars are drawn for every scope but the year (0).
    [[nodiscard]] virtual int64_t activitySummaryTimeScopeForRenderer(const KZActivitySummaryChartRenderer& renderer)
        = 0;
};

// Draws the activity chart: three stacked rows of bars (move, exercise, stand), one bar per
// point set, each row's goals faintly behind its values, into one image, on an operation queue.
// Keeps the row maxima of the latest request for the ring cell's goal lines. Client queue only.
//
// Drawings may finish in any order: each request is numbered, and one that finishes after a
// newer one was shown is not stored; its completion receives the image that is shown.
class KZActivitySummaryChartRenderer final : public KZChartDataGroupDataSource,
                                             public std::enable_shared_from_this<KZActivitySummaryChartRenderer> {
public:
    using Completion = std::function<void(TKImageRef image, bool finished)>;

    [[nodiscard]] static std::shared_ptr<KZActivitySummaryChartRenderer> create(
        std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZActivitySummaryChartRendererDataSource> dataSource);
    ~KZActivitySummaryChartRenderer() override;
    KZActivitySummaryChartRenderer(const KZActivitySummaryChartRenderer&) = delete;
    KZActivitySummaryChartRenderer& operator=(const KZActivitySummaryChartRenderer&) = delete;

    // Called on the client queue; the completion runs there later, exactly once per request.
    void renderChartWithSize(
        TKSize size, double segmentTopPadding, double segmentBottomInset, double viewScale, Completion completion);
    // Forgets the image; drawings requested before this are never shown.
    void setCachedImage(TKImageRef image);

    [[nodiscard]] uint64_t numberOfDataSetsInGroup(const KZChartDataGroup& group) override;
    [[nodiscard]] uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup& group, uint64_t setIndex) override;
    [[nodiscard]] KZChartPointRef pointForSetAtIndex(
        const KZChartDataGroup& group, uint64_t setIndex, uint64_t pointIndex) override;

    [[nodiscard]] bool dataGroupLoaded() const { return _dataGroupLoaded; }
    void setDataGroupLoaded(bool loaded) { _dataGroupLoaded = loaded; }
    [[nodiscard]] std::shared_ptr<KZActivitySummaryChartRendererDataSource> dataSource() const
    {
        return _dataSource.lock();
    }
    void setDataSource(std::weak_ptr<KZActivitySummaryChartRendererDataSource> dataSource)
    {
        _dataSource = std::move(dataSource);
    }
    [[nodiscard]] int64_t dataState() const { return _dataState; }
    [[nodiscard]] const std::shared_ptr<DQQueue>& clientQueue() const { return _clientQueue; }
    [[nodiscard]] std::optional<BSDate> minXValue() const { return _minXValue; }
    void setMinXValue(std::optional<BSDate> date) { _minXValue = date; }
    [[nodiscard]] std::optional<BSDate> maxXValue() const { return _maxXValue; }
    void setMaxXValue(std::optional<BSDate> date) { _maxXValue = date; }
    [[nodiscard]] std::optional<double> maxMoveValue() const { return _maxMoveValue; }
    [[nodiscard]] std::optional<double> minMoveValue() const { return _minMoveValue; }
    [[nodiscard]] std::optional<double> maxExerciseValue() const { return _maxExerciseValue; }
    [[nodiscard]] std::optional<double> minExerciseValue() const { return _minExerciseValue; }
    [[nodiscard]] std::optional<double> maxStandValue() const { return _maxStandValue; }
    [[nodiscard]] std::optional<double> minStandValue() const { return _minStandValue; }
    [[nodiscard]] const TKImageRef& cachedImage() const { return _cachedImage; }
    [[nodiscard]] TKEdgeInsets chartInsets() const { return _chartInsets; }
    // Only left and right are used: the bars' horizontal margins.
    void setChartInsets(TKEdgeInsets insets) { _chartInsets = insets; }

    struct Passkey {
        explicit Passkey() = default;
    };
    KZActivitySummaryChartRenderer(Passkey, std::shared_ptr<DQQueue> clientQueue,
        std::weak_ptr<KZActivitySummaryChartRendererDataSource> dataSource);

private:
    [[nodiscard]] KZChartDataGroupRef _newGroup();
    void _handBack(uint64_t requestNumber, TKImageRef image, const Completion& completion);

    std::shared_ptr<DQOperationQueue> _operationQueue;
    KZChartDataGroupRef _activeEnergyDataGroup;
    KZChartDataGroupRef _exerciseDataGroup;
    KZChartDataGroupRef _standHourDataGroup;
    std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>> _activitySummaryChartPoints;
    bool _dataGroupLoaded = false;
    std::weak_ptr<KZActivitySummaryChartRendererDataSource> _dataSource;
    int64_t _dataState = 0;
    std::shared_ptr<DQQueue> _clientQueue;
    std::optional<BSDate> _minXValue;
    std::optional<BSDate> _maxXValue;
    std::optional<double> _maxMoveValue;
    std::optional<double> _minMoveValue;
    std::optional<double> _maxExerciseValue;
    std::optional<double> _minExerciseValue;
    std::optional<double> _maxStandValue;
    std::optional<double> _minStandValue;
    TKImageRef _cachedImage;
    TKEdgeInsets _chartInsets;
    // Numbers of the last request that drew and of the newest one shown (or cleared).
    uint64_t _lastRequestNumber = 0;
    uint64_t _shownRequestNumber = 0;
};

using KZActivitySummaryChartRendererRef = std::shared_ptr<KZActivitySummaryChartRenderer>;

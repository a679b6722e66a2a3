#pragma once

#include "KZPortraitChartDataProvider.h"
#include "QSSample.h"

#include <map>

// What a sample-query provider delivers: its points (one series), computed on the store's
// delivery queue, with the daily average that belongs to them (the cumulative duration's), so
// that both reach the main queue together.
struct KZSampleQueryChartValue {
    KZChartPointArrays chartPoints;
    std::optional<double> average;
};

// The charts made from raw samples: one sample query over the period of the time scope (start
// ascending) whose samples a subclass turns into points, on the delivery queue.
class KZPortraitSampleQueryChartDataProvider : public KZPortraitChartDataProvider {
public:
    using KZPortraitChartDataProvider::KZPortraitChartDataProvider;

    // Runs on the store's delivery queue: reads only the data unit, its rules and the period.
    [[nodiscard]] virtual KZSampleQueryChartValue generateChartPointsFromSamples(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const = 0;

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;
    [[nodiscard]] std::optional<KZChartPointArrays> generateChartPoints() override;
    [[nodiscard]] const KZSampleQueryChartValue* _storedChartValue();

private:
    [[nodiscard]] std::shared_ptr<QSQuery> _queryWithCompletion(std::function<void(
            const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period, const BSErrorRef& error)>
            completion);
};

// Total time of the samples' periods per interval (daily averages where the chart shows them).
class KZPortraitTimePeriodCumulativeDurationDataProvider final : public KZPortraitSampleQueryChartDataProvider {
public:
    using KZPortraitSampleQueryChartDataProvider::KZPortraitSampleQueryChartDataProvider;
    [[nodiscard]] KZSampleQueryChartValue generateChartPointsFromSamples(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const override;
    [[nodiscard]] std::string description() const override
    {
        return "KZPortraitTimePeriodCumulativeDurationDataProvider";
    }
    [[nodiscard]] bool _shouldUseEndDateForTimeScope(int64_t timeScope) const;

protected:
    [[nodiscard]] std::optional<double> generateAverageValue() override;
    [[nodiscard]] std::optional<std::string> averageSecondaryValueFormatString() override;
};

// The mere presence of samples: a pair of points per run of consecutive samples, then accents.
class KZPortraitSamplesExistChartDataProvider final : public KZPortraitSampleQueryChartDataProvider {
public:
    using KZPortraitSampleQueryChartDataProvider::KZPortraitSampleQueryChartDataProvider;
    [[nodiscard]] KZSampleQueryChartValue generateChartPointsFromSamples(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const override;
    [[nodiscard]] std::string description() const override { return "KZPortraitSamplesExistChartDataProvider"; }
};

// A horizontal bar over each coalesced period of the samples.
class KZPortraitTimePeriodHorizontalLineChartDataProvider final : public KZPortraitSampleQueryChartDataProvider {
public:
    using KZPortraitSampleQueryChartDataProvider::KZPortraitSampleQueryChartDataProvider;
    [[nodiscard]] KZSampleQueryChartValue generateChartPointsFromSamples(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const override;
    [[nodiscard]] std::string description() const override
    {
        return "KZPortraitTimePeriodHorizontalLineChartDataProvider";
    }
    // A start and an end point at `yValue`; empty when either date is missing.
    [[nodiscard]] static KZChartPointArray createChartPointsFromStartDate(
        const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate, double yValue);
};

// Horizontal bars stacked by category value.
class KZPortraitStackedCategoryValueChartDataProvider final : public KZPortraitSampleQueryChartDataProvider {
public:
    using KZPortraitSampleQueryChartDataProvider::KZPortraitSampleQueryChartDataProvider;
    [[nodiscard]] KZSampleQueryChartValue generateChartPointsFromSamples(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const override;
    [[nodiscard]] std::string description() const override { return "KZPortraitStackedCategoryValueChartDataProvider"; }
    // By value, each group in the samples' order.
    [[nodiscard]] static std::map<int64_t, std::vector<QSSampleRef>> _filterSamplesByValue(
        const std::vector<QSSampleRef>& samples);
    [[nodiscard]] static KZChartPointArray _createChartPointsFromStartDate(
        const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate, double yValue)
    {
        return KZPortraitTimePeriodHorizontalLineChartDataProvider::createChartPointsFromStartDate(
            startDate, endDate, yValue);
    }
};

// How many samples start in each interval.
class KZPortraitCountChartDataProvider final : public KZPortraitSampleQueryChartDataProvider {
public:
    using KZPortraitSampleQueryChartDataProvider::KZPortraitSampleQueryChartDataProvider;
    [[nodiscard]] KZSampleQueryChartValue generateChartPointsFromSamples(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const override;
    [[nodiscard]] std::string description() const override { return "KZPortraitCountChartDataProvider"; }
};

// Accent marks of the data unit (positive ovulation tests, menstrual cycle starts) at y `accentYValue`.
[[nodiscard]] KZChartPointArray accentPointsFromSamples(
    const QSDataUnit& dataUnit, const std::vector<QSSampleRef>& samples, int64_t accentYValue);

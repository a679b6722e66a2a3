#pragma once

#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDataProviderValue.h"
#include "_QSLatestSummariesQuery.h"

#include <memory>
#include <optional>
#include <vector>

class KZControllerManager;

// One row of a Today day page: the latest value of one data type on that day, from one latest
// summary (for blood pressure from the systolic and diastolic pair). Made on the day page's
// build queue and not changed afterwards, apart from the delegate that the showing cell sets on
// the main thread; a change of data makes a new item.
class KZDashboardSummaryItem final : public KZDashboardCellPrimaryValueSource {
public:
    KZDashboardSummaryItem(const _QSSummary& summary, std::shared_ptr<KZControllerManager> controllerManager);
    KZDashboardSummaryItem(const _QSSummary& systolicSummary, const _QSSummary& diastolicSummary,
        std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] TKAttributedString mostRecentValueWithValueFont(
        const TKFontRef& valueFont, const TKFontRef& unitFont) override;
    [[nodiscard]] std::shared_ptr<KZDashboardCellPrimaryValueSourceDelegate> primaryValueSourceDelegate() const override
    {
        return _delegate.lock();
    }
    void setPrimaryValueSourceDelegate(std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> delegate) override
    {
        _delegate = std::move(delegate);
    }
    [[nodiscard]] std::shared_ptr<const QSDataUnit> dataUnit() const override { return _dataUnit; }
    [[nodiscard]] QSDataCategoryRef dataCategory() const override { return _dataCategory; }
    [[nodiscard]] std::optional<std::string> primaryValueContextualText() override;
    [[nodiscard]] std::optional<BSDate> lastUpdated() override { return _lastUpdated; }

    [[nodiscard]] BSDate lastUpdatedDate() const { return _lastUpdated; }
    [[nodiscard]] const std::vector<_QSSummary>& summaries() const { return _summaries; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    void setControllerManager(std::shared_ptr<KZControllerManager> manager) { _controllerManager = std::move(manager); }
    [[nodiscard]] const KZDataProviderValueRef& valueFormatter() const { return _valueFormatter; }
    void setValueFormatter(KZDataProviderValueRef formatter) { _valueFormatter = std::move(formatter); }

private:
    void _setDataCategory();
    [[nodiscard]] KZDataProviderValueRef _valueObjectForSummary(const _QSSummary& summary) const;

    std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> _delegate;
    QSDataUnitRef _dataUnit;
    QSDataCategoryRef _dataCategory;
    BSDate _lastUpdated;
    std::vector<_QSSummary> _summaries;
    std::shared_ptr<KZControllerManager> _controllerManager;
    KZDataProviderValueRef _valueFormatter;
};

using KZDashboardSummaryItemRef = std::shared_ptr<KZDashboardSummaryItem>;

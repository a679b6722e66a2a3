#pragma once

#include "KZInteractiveChartDataFormatter.h"
#include "QSChartDataSource.h"
#include "QSDataUnit.h"
#include "QSObjectType.h"
#include "QSQuantityTypeDataSource.h"
#include "QSStatistics.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KZControllerManager;
class QSUnitController;

// Which platform data source draws a data unit in the interactive chart, and which read-out
// (a KZInteractiveChartDataFormatterRef in each point's user info) its points carry. Blocks that
// make read-outs run on the store's queue.

// Sleep, workouts, stand hours and mindful sessions are charted differently per time scope, so
// they get one chart cache per scope; every other data unit one for all scopes.
[[nodiscard]] bool kz_interactiveChartsDataSourceDependsOnTimeScope(const QSDataUnit& dataUnit);
// 1 (durations) for those four, 0 (decimal) for the others.
[[nodiscard]] int64_t kz_stepStyleForInteractiveChartAxis(const QSDataUnit& dataUnit);
// nullptr for a data unit whose chart style has no interactive source.
[[nodiscard]] std::shared_ptr<QSChartDataSource> kz_interactiveChartsDataSourceForTimeScope(
    const QSDataUnitRef& dataUnit, int64_t timeScope, const std::shared_ptr<KZControllerManager>& controllerManager);

using KZStatisticsUserInfoBlock = QSQuantityTypeDataSource::UserInfoCreationBlock;

[[nodiscard]] std::function<std::any(const std::optional<QSStatistics>&, const std::optional<QSStatistics>&)>
_kz_bloodPressureUserInfoBlock();
[[nodiscard]] KZStatisticsUserInfoBlock _kz_minMaxUserInfoBlockWithUnitController(
    const std::shared_ptr<const QSUnitController>& unitController, const QSDataUnitRef& dataUnit);
[[nodiscard]] KZStatisticsUserInfoBlock _kz_singlValueUserInfoBlockWithUnitController(
    const std::shared_ptr<const QSUnitController>& unitController, const QSDataUnitRef& dataUnit,
    uint64_t statisticsOption);
// The "ASLEEP" label for sleep analysis, nullopt for every other data unit.
[[nodiscard]] std::optional<std::string> _kz_timePeriodDisplayPrefix(const QSDataUnit& dataUnit);

[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_timePeriodDataSourceForSampleType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef& sampleType, int64_t timeScope,
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_dailySleepSeriesDataSourceForSampleType(
    const QSDataUnitRef& dataUnit, const QSSampleTypeRef& sampleType, int64_t timeScope,
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_stackedDataSourceForCategoryType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef& sampleType, int64_t timeScope,
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_singleCenteredLineDataSourceForCategoryType(
    const QSDataUnitRef& dataUnit, const QSSampleTypeRef& sampleType, int64_t timeScope,
    const std::shared_ptr<KZControllerManager>& controllerManager, int64_t dataUnitIdentifier);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_dataSourceForWorkoutsWithTimeScope(
    const QSDataUnitRef& dataUnit, int64_t timeScope, const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_countDataSourceWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_enumeratedValueDataSourceForSampleType(
    const QSDataUnitRef& dataUnit, const QSSampleTypeRef& sampleType,
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_bloodPressureDataSourceWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<QSChartDataSource> _kz_quantityTypeDataSourceForQuantityType(
    const QSDataUnitRef& dataUnit, const QSQuantityTypeRef& quantityType,
    const std::shared_ptr<KZControllerManager>& controllerManager);

// The read-out a point carries, or nullptr (a point made by another source).
[[nodiscard]] KZInteractiveChartDataFormatterRef KZInteractiveChartReadOutFromUserInfo(const std::any& userInfo);

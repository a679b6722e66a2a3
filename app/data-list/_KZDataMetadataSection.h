#pragma once

#include "BSError.h"
#include "KZDataMetadataSampleHooks.h"
#include "KZDetailRowData.h"
#include "QSSample.h"
#include "TKLayoutConstraint.h"
#include "TKTableView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZControllerManager;
class QSHealthStore;
class TKNavigationController;
class TKViewController;

// One section of the sample details: it counts, makes and answers the taps of its own rows.
// The kinds are made through the factories. Main queue.
class _KZDataMetadataSection : public std::enable_shared_from_this<_KZDataMetadataSection> {
public:
    explicit _KZDataMetadataSection(std::optional<std::string> sectionTitle)
        : _sectionTitle(std::move(sectionTitle))
    {
    }
    virtual ~_KZDataMetadataSection() = default;

    [[nodiscard]] static std::shared_ptr<_KZDataMetadataSection> simpleSectionWithTitle(
        std::optional<std::string> title, std::vector<KZDetailRowData> rowData);
    [[nodiscard]] static std::shared_ptr<_KZDataMetadataSection> accessSectionWithSample(QSSampleRef sample,
        std::shared_ptr<QSHealthStore> healthStore, std::weak_ptr<TKNavigationController> navigationController);
    // The statistics queries start at once; `aggregateQueryFinishedBlock` runs after each answer.
    [[nodiscard]] static std::shared_ptr<_KZDataMetadataSection> subSampleTypeSectionWithTitle(
        std::optional<std::string> title, std::shared_ptr<KZControllerManager> controllerManager, QSSampleRef sample,
        std::vector<QSSampleTypeRef> subSampleTypes, std::optional<KZFixedAggregateValues> fixedAggregateValues,
        std::function<void()> aggregateQueryFinishedBlock);
    [[nodiscard]] static std::shared_ptr<_KZDataMetadataSection> detailedReportSectionWithTitle(
        std::optional<std::string> title, std::shared_ptr<KZControllerManager> controllerManager,
        std::string reportName, QSSampleRef sample);

    [[nodiscard]] const std::optional<std::string>& sectionTitle() const { return _sectionTitle; }
    [[nodiscard]] virtual uint64_t numberOfRowsInSection() const = 0;
    [[nodiscard]] virtual TKTableViewCellRef cellForIndex(uint64_t index, TKTableView& tableView) = 0;
    virtual void selectCellForIndex(
        uint64_t index, const std::shared_ptr<TKNavigationController>& navigationController, bool animated)
        = 0;

private:
    std::optional<std::string> _sectionTitle;
};

using _KZDataMetadataSectionRef = std::shared_ptr<_KZDataMetadataSection>;

// The captioned key and value rows of the sample's and the device's details.
class _KZDataMetadataSimpleSection final : public _KZDataMetadataSection {
public:
    _KZDataMetadataSimpleSection(std::optional<std::string> sectionTitle, std::vector<KZDetailRowData> rowData);
    [[nodiscard]] const std::vector<KZDetailRowData>& rowData() const { return _rowData; }
    [[nodiscard]] uint64_t numberOfRowsInSection() const override { return _rowData.size(); }
    [[nodiscard]] TKTableViewCellRef cellForIndex(uint64_t index, TKTableView& tableView) override;
    void selectCellForIndex(uint64_t, const std::shared_ptr<TKNavigationController>&, bool) override { }

private:
    std::vector<KZDetailRowData> _rowData;
};

// The one row that opens the apps that may read a clinical document.
class _KZDataMetadataAccessSection final : public _KZDataMetadataSection {
public:
    _KZDataMetadataAccessSection(QSSampleRef sample, std::shared_ptr<QSHealthStore> healthStore,
        std::weak_ptr<TKNavigationController> navigationController);
    [[nodiscard]] uint64_t numberOfRowsInSection() const override { return 1; }
    [[nodiscard]] TKTableViewCellRef cellForIndex(uint64_t index, TKTableView& tableView) override;
    void selectCellForIndex(
        uint64_t index, const std::shared_ptr<TKNavigationController>& navigationController, bool animated) override;

private:
    std::shared_ptr<QSHealthStore> _healthStore;
    QSSampleRef _sample;
    std::weak_ptr<TKNavigationController> _navigationController;
};

// A row per type of the samples recorded during a workout, with its total, average or stand-hour
// count from the store; each opens the list of those samples.
class _KZDataMetadataSubSampleTypeSection final : public _KZDataMetadataSection {
public:
    _KZDataMetadataSubSampleTypeSection(std::optional<std::string> sectionTitle,
        std::shared_ptr<KZControllerManager> controllerManager, QSSampleRef sample,
        std::vector<QSSampleTypeRef> subSampleTypes, std::optional<KZFixedAggregateValues> fixedAggregateValues);
    // Submits the statistics queries (the factory does, right after construction).
    void _submitSubSampleAggregateQueriesWithCompletion(std::function<void()> aggregateQueryFinishedBlock);

    [[nodiscard]] const std::vector<QSSampleTypeRef>& subSampleTypes() const { return _subSampleTypes; }
    // The text shown per type: a placeholder " " while its query runs.
    [[nodiscard]] std::optional<std::string> aggregationValue(const QSSampleTypeRef& type) const;
    [[nodiscard]] uint64_t numberOfRowsInSection() const override { return _subSampleTypes.size(); }
    [[nodiscard]] TKTableViewCellRef cellForIndex(uint64_t index, TKTableView& tableView) override;
    void selectCellForIndex(
        uint64_t index, const std::shared_ptr<TKNavigationController>& navigationController, bool animated) override;

    [[nodiscard]] QSPredicateRef _subSampleAggregatePredicate(const QSSampleTypeRef& type) const;
    // The value in the type's preferred unit with the unit's name; none for no value.
    [[nodiscard]] std::optional<std::string> _formattedValueWithUnits(
        const std::optional<QSQuantity>& quantity, const QSSampleTypeRef& type) const;

private:
    void _submitSumAggregateQueryForQuantityType(
        const QSQuantityTypeRef& type, std::function<void()> aggregateQueryFinishedBlock);
    void _submitAverageAggregateQueryForQuantityType(
        const QSQuantityTypeRef& type, std::function<void()> aggregateQueryFinishedBlock);
    void _submitStatisticsQuery(
        const QSQuantityTypeRef& type, uint64_t options, std::function<void()> aggregateQueryFinishedBlock);
    void _submitCountStandHourQueryForSampleType(
        const QSSampleTypeRef& type, std::function<void()> aggregateQueryFinishedBlock);
    void _updateAggregateValue(const std::string& value, const QSSampleTypeRef& type,
        const std::function<void()>& aggregateQueryFinishedBlock);

    std::shared_ptr<KZControllerManager> _controllerManager;
    QSSampleRef _sample;
    std::vector<QSSampleTypeRef> _subSampleTypes;
    std::map<QSSampleTypeRef, std::string> _aggregationValue;
};

// The document card that opens a clinical document's report.
class _KZDataMetadataShowDetailedReportSection final : public _KZDataMetadataSection {
public:
    _KZDataMetadataShowDetailedReportSection(std::optional<std::string> sectionTitle,
        std::shared_ptr<KZControllerManager> controllerManager, std::string reportName, QSSampleRef sample);
    [[nodiscard]] static std::shared_ptr<TKImage> documentImageForXMLFiles();
    [[nodiscard]] const std::string& reportName() const { return _reportName; }
    [[nodiscard]] uint64_t numberOfRowsInSection() const override { return 1; }
    [[nodiscard]] TKTableViewCellRef cellForIndex(uint64_t index, TKTableView& tableView) override;
    void selectCellForIndex(
        uint64_t index, const std::shared_ptr<TKNavigationController>& navigationController, bool animated) override;

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::string _reportName;
    QSSampleRef _sample;
};

// A row that opens a screen: its title and what makes the screen. Kept for sections of that
// kind; none is made now.
struct _KZViewControllerRowData {
    std::string rowTitle;
    std::function<std::shared_ptr<TKViewController>()> rowViewControllerBlock;
};

// The cell of the sections: the caption (detail label) above the value (text label), at least
// `minimumHeightPoints` high.
class _KZDataMetadataCell final : public TKTableViewCell {
public:
    _KZDataMetadataCell(TKTableViewCellStyle style, const std::string& reuseIdentifier);
    // No label layout of its own (the report card).
    _KZDataMetadataCell(TKTableViewCellStyle style, const std::string& reuseIdentifier, double minimumHeightPoints);
    [[nodiscard]] double minimumHeightPoints() const { return _minimumHeightPoints; }
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;

private:
    double _minimumHeightPoints = 50;
    // Active constraints live as long as someone holds them.
    std::vector<TKLayoutConstraintRef> _constraints;
};

#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "KZDetailRowData.h"
#include "QSDevice.h"
#include "QSSample.h"
#include "QSTableViewController.h"
#include "_KZDataMetadataSection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZControllerManager;
class QSDataUnitController;
class QSHealthStore;

// The screens of a clinical document that the sample details open; the health-records
// subsystem, which comes later in the build, registers them. Without them the rows open nothing.
struct KZDataMetadataRecordScreenMakers {
    // KZAppAccessListViewController initWithSample:healthStore:.
    std::function<std::shared_ptr<TKViewController>(
        const QSSampleRef& sample, const std::shared_ptr<QSHealthStore>& healthStore)>
        appAccessListViewController;
    // The document's report screen made from its data (QSCDADocumentDetailViewController initWithReportData:).
    std::function<std::shared_ptr<TKViewController>(const BSData& reportData)> documentDetailViewController;
};
void KZSetDataMetadataRecordScreenMakers(KZDataMetadataRecordScreenMakers makers);
[[nodiscard]] const KZDataMetadataRecordScreenMakers& KZCurrentDataMetadataRecordScreenMakers();

// Everything about one stored sample: its value and times, source and date added, metadata, the
// device that recorded it, for a workout the totals of what was recorded during it, for a
// clinical document its report and who may read it; a share button when the sample offers
// something to share. The sample's kind answers through its KZDataMetadataSampleHooks. The
// texts follow the locale, the data types' names and the user's unit preferences. Main queue.
class KZDataMetadataViewController : public QSTableViewController {
public:
    KZDataMetadataViewController(QSSampleRef sample, std::shared_ptr<KZControllerManager> controllerManager);
    ~KZDataMetadataViewController() override;

    [[nodiscard]] const QSSampleRef& sample() const { return _sample; }
    [[nodiscard]] const std::vector<_KZDataMetadataSectionRef>& sections() const { return _sections; }
    [[nodiscard]] const std::optional<std::vector<QSSampleTypeRef>>& subSampleTypes() const { return _subSampleTypes; }
    // A data type's name, none for a type without one.
    [[nodiscard]] static std::optional<std::string> _displayNameForSampleType(
        const QSObjectTypeRef& sampleType, const QSDataUnitController& dataUnitController);

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    void _reloadDetailRows();
    [[nodiscard]] std::vector<KZDetailRowData> _detailValuesForSample(const QSSampleRef& sample) const;
    [[nodiscard]] static std::optional<std::vector<KZDetailRowData>> _detailValuesForDevice(
        const std::optional<QSDevice>& device);
    void _requestSubSampleTypes();
    void _updateSubSampleTypes(const std::optional<std::vector<QSSampleTypeRef>>& sampleTypes, const BSErrorRef& error);
    [[nodiscard]] std::vector<QSSampleTypeRef> _trimAndSortSampleTypes(
        const std::vector<QSSampleTypeRef>& sampleTypes) const;
    [[nodiscard]] std::optional<std::vector<QSSampleTypeRef>> _sampleTypesForFixedValues(
        const std::optional<KZFixedAggregateValues>& fixedValues,
        const std::optional<std::vector<QSSampleTypeRef>>& sampleTypes) const;
    void _exportButtonAction();

private:
    void _valuesChanged();

    std::vector<_KZDataMetadataSectionRef> _sections;
    QSSampleRef _sample;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::optional<std::vector<QSSampleTypeRef>> _subSampleTypes;
    std::vector<uint64_t> _observers;
};

using KZDataMetadataViewControllerRef = std::shared_ptr<KZDataMetadataViewController>;

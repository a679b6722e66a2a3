/*
 * Shows which apps may read one sample, as a table with an allowed list, a refused list and a row
 * that resets the access. A refresh asks the health store for the sample's authorization records,
 * sorts them into two local lists in the store's callback, then hands both to the main queue,
 * where the members are replaced and a loaded table is reloaded. The table methods read those two
 * members, so they belong to the main queue. A successful reset changes no list itself but starts
 * another refresh.
 */
#include "KZAppAccessListViewController.h"

#include "DQQueue.h"
#include "KZRecordsSupport.h"
#include "KZSourceIcons.h"
#include "QSAdditions.h"
#include "QSHealthStore.h"
#include "TKFont.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKTableView.h"
#include "_QSAuthorizationRecord.h"

#include <algorithm>

namespace {

// These are the table's section numbers, compared directly with indexPath.section, so changing a
// value moves the section on screen.
enum KZAppAccessSection : int64_t {
    KZAppAccessSectionAllowed = 0,
    KZAppAccessSectionNotAllowed = 1,
    KZAppAccessSectionReset = 2
};

// Per-object statuses: 2 and 1 as the access screens name them, and the store's own codes.
bool KZAllowsReading(int64_t status) { return status == 2 || QSAuthorizationStatusAllowsReading(status); }
// Not the opposite of KZAllowsReading: a status that neither function accepts keeps its source off
// both lists.
bool KZRefusesReading(int64_t status)
{
    return status == 1 || status == _QSInternalAuthorizationStatusSharingOnly
        || status == _QSInternalAuthorizationStatusNeither;
}

} // namespace

KZAppAccessListViewController::KZAppAccessListViewController(
    QSSampleRef sample, std::shared_ptr<QSHealthStore> healthStore)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _healthStore(std::move(healthStore))
    , _sample(std::move(sample))
{
    setTitle(KZRecordsLocalizedString("SHARE_DATA_TITLE"));
}

// Use this rather than the constructor, which sends no request and leaves both lists empty until
// something else refreshes them.
std::shared_ptr<KZAppAccessListViewController> KZAppAccessListViewController::create(
    QSSampleRef sample, std::shared_ptr<QSHealthStore> healthStore)
{
    auto controller = std::make_shared<KZAppAccessListViewController>(std::move(sample), std::move(healthStore));
    // The answer finds the screen through a weak reference, which needs the shared owner first.
    controller->_refreshAppAuthorizationData();
    return controller;
}

std::shared_ptr<TKFont> KZAppAccessListViewController::bodyFont()
{
    // Looked up once and kept, so the cells of this screen share one font object.
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

void KZAppAccessListViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    tableView()->setEstimatedRowHeight(44);
    tableView()->setRowHeight(TKTableViewAutomaticDimension);
}

// Appends to the two lists in the order of the records, then settles the writer, the source that
// saved the sample. With records A:2 and B:1 and a writer W that has no record, allowed becomes A,
// W and disallowed becomes B. If W has a record with a status neither helper accepts, W appears in
// neither list.
void KZAppAccessListViewController::_sortRecords(const std::vector<std::pair<QSSource, int64_t>>& records,
    const QSSource& writer, std::vector<QSSource>* allowed, std::vector<QSSource>* disallowed)
{
    bool writerDecided = false;
    for (const auto& [source, status] : records) {
        if (KZAllowsReading(status)) {
            allowed->push_back(source);
        } else if (KZRefusesReading(status)) {
            disallowed->push_back(source);
        } else if (source == writer) {
            writerDecided = true; // recorded with another status: not listed at all
        }
    }
    // The loop does not note when it lists the writer, so both lists are searched here; without
    // this an allowed writer would show up twice.
    const bool listed = std::find(allowed->begin(), allowed->end(), writer) != allowed->end()
        || std::find(disallowed->begin(), disallowed->end(), writer) != disallowed->end();
    // A writer without a record counts as allowed. It goes to the end, outside the name order: A,
    // Z and writer M give A, Z, M.
    if (!writerDecided && !listed) allowed->push_back(writer);
}

void KZAppAccessListViewController::_refreshAppAuthorizationData()
{
    // Without a store or a sample there is nothing to ask, and the lists stay as they are.
    if (!_healthStore || !_sample) return;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    auto sample = _sample;
    _healthStore->retrieveAllAuthorizationRecordsForSample(
        sample, [weakSelf, sample](const QSHealthStore::ObjectAuthorizationsBySource& found, const BSErrorRef& error) {
            // A failed request is only logged: the previous lists stay on screen and _refreshes
            // does not advance.
            if (error) {
                DQQueue::main()->async([sample, error] {
                    QSLogAuthorization().error("Failed to retrieve authorization records for sample: %@ with error: %@",
                        sample->description(), error->description());
                });
                return;
            }
            // A stable order: by name, then bundle identifier.
            std::vector<std::pair<QSSource, int64_t>> records(found.begin(), found.end());
            // The name decides first and the identifier only breaks ties, so two apps that are
            // both called "Notes" keep their relative places from one refresh to the next.
            std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
                return a.first.name() != b.first.name() ? a.first.name() < b.first.name()
                                                        : a.first.bundleIdentifier() < b.first.bundleIdentifier();
            });
            std::vector<QSSource> allowed;
            std::vector<QSSource> disallowed;
            if (sample->source()) {
                _sortRecords(records, *sample->source(), &allowed, &disallowed);
            } else {
                // Without a source there is no writer to add, so only recorded apps can be listed.
                for (const auto& [source, status] : records) {
                    if (KZAllowsReading(status)) allowed.push_back(source);
                    if (KZRefusesReading(status)) disallowed.push_back(source);
                }
            }
            // The finished lists move into the block, and the screen is touched only there.
            // Replacing both members and reloading in one main-queue block keeps the row counts in
            // step with the lists the cells read.
            DQQueue::main()->async([weakSelf, allowed = std::move(allowed), disallowed = std::move(disallowed)] {
                auto self = std::static_pointer_cast<KZAppAccessListViewController>(weakSelf.lock());
                // The screen may have been released while the store was answering; the result is
                // then dropped.
                if (!self) return;
                self->_allowedApps = allowed;
                self->_disallowedApps = disallowed;
                ++self->_refreshes;
                // The answer can arrive before the view is loaded. The lists are already stored by
                // then, so the table finds them when it first asks for rows.
                if (self->isViewLoaded()) self->tableView()->reloadData();
            });
        });
}

// Starts at once, with no confirmation. The old lists stay visible until the refresh that follows
// a success has answered; after a failure they simply stay.
void KZAppAccessListViewController::resetAccess()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    auto sample = _sample;
    _healthStore->resetSelectedObjectAuthorizationStatuses(
        {sample}, [weakSelf, sample](bool success, const BSErrorRef& error) {
            if (!success) {
                QSLogAuthorization().error("Failed to reset authorization for sample: %@ with error: %@",
                    sample->UUID().UUIDString(), error ? error->description() : std::string());
                return;
            }
            // The new request starts here; its answer hops to the main queue.
            if (auto self = std::static_pointer_cast<KZAppAccessListViewController>(weakSelf.lock()))
                self->_refreshAppAuthorizationData();
        });
}

// Null means the section holds no apps, which is how callers tell the reset section apart. The
// pointer refers to a member that the next refresh overwrites, so use it at once and don't keep
// it.
const std::vector<QSSource>* KZAppAccessListViewController::_appsInSection(int64_t section) const
{
    if (section == KZAppAccessSectionAllowed) return &_allowedApps;
    if (section == KZAppAccessSectionNotAllowed) return &_disallowedApps;
    return nullptr;
}

int64_t KZAppAccessListViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    // An empty list still takes one row, for the "no apps" text: 0 apps give 1 row, 3 apps give 3.
    if (const auto* apps = _appsInSection(section)) return std::max<int64_t>(1, static_cast<int64_t>(apps->size()));
    return section == KZAppAccessSectionReset ? 1 : 0;
}

std::optional<std::string> KZAppAccessListViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    if (section == KZAppAccessSectionAllowed) return KZRecordsLocalizedString("CCD_SHARED_WITH_APP");
    if (section == KZAppAccessSectionNotAllowed) return KZRecordsLocalizedString("CCD_NOT_SHARED_WITH_APP");
    return std::nullopt;
}

// App, placeholder and reset cells need separate reuse pools. Only the reset row sets a text
// colour and nothing sets it back, so with a shared identifier a reused reset cell would show an
// app name in the tint colour.
std::string KZAppAccessListViewController::_identifierForCellInSection(int64_t section) const
{
    if (const auto* apps = _appsInSection(section))
        return apps->empty() ? "KZAppAccessListNoneCell" : "KZAppAccessListAppCell";
    return "KZAppAccessListResetAllCell";
}

std::shared_ptr<TKImage> KZAppAccessListViewController::_imageForCellAtIndexPath(const TKIndexPath& indexPath) const
{
    const auto* apps = _appsInSection(indexPath.section);
    // Row 0 of an empty list is the placeholder and has no icon; the bounds check must come before
    // the index below.
    if (!apps || apps->empty() || indexPath.row >= static_cast<int64_t>(apps->size())) return nullptr;
    return KZImageForSource((*apps)[static_cast<size_t>(indexPath.row)]);
}

std::string KZAppAccessListViewController::_textForCellAtIndexPath(const TKIndexPath& indexPath) const
{
    if (const auto* apps = _appsInSection(indexPath.section)) {
        // The same bounds as for the image, so the placeholder text and the missing icon go
        // together.
        if (apps->empty() || indexPath.row >= static_cast<int64_t>(apps->size()))
            return KZRecordsLocalizedString("NO_APPS_TO_SHOW");
        return (*apps)[static_cast<size_t>(indexPath.row)].name();
    }
    return KZRecordsLocalizedString("RESET_SHARING");
}

TKTableViewCellRef KZAppAccessListViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    const std::string identifier = _identifierForCellInSection(indexPath.section);
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, identifier);
    cell->setSelectionStyle(indexPath.section == KZAppAccessSectionReset ? TKTableViewCellSelectionStyleDefault
                                                                         : TKTableViewCellSelectionStyleNone);
    // Set even when the image is null, or a reused cell would keep the icon of the app it showed
    // before.
    cell->imageView()->setImage(_imageForCellAtIndexPath(indexPath));
    cell->textLabel()->setText(_textForCellAtIndexPath(indexPath));
    cell->textLabel()->setFont(bodyFont());
    if (indexPath.section == KZAppAccessSectionReset) cell->textLabel()->setTextColor(tableView.tintColor());
    return cell;
}

void KZAppAccessListViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (indexPath.section == KZAppAccessSectionReset) resetAccess();
    // Runs for the reset row too, so it doesn't stay highlighted while the store works.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

/*
 * Loads the access that one source has to data types, lets a caller change it in memory and writes
 * the changes to the health store. The constructor waits up to five seconds for the store's
 * records, fills `_entries` from them and then adds the types the caller passed in. An entry holds
 * a current status and the stored one; setEnabled changes the current one and either writes at
 * once or leaves it to commitAuthorizationStatuses, which collects the entries where the two
 * differ. Both write through _write, which applies the outcome on the main queue and needs the
 * object to be owned by a shared_ptr.
 */
#include "QSSourceAuthorizationController.h"

#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "QSDataUnit.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSSendaraLog.h"
#include "_QSAuthorizationRecord.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::string displayNameForType(const QSObjectTypeRef& type)
{
    // Types without a data unit fall back to their identifier, so a row has a label and a sort key
    // in either case.
    if (auto unit = QSDataUnitController::sharedInstance()->dataUnitForTypeUnifyingBloodPressureTypes(type)) {
        return unit->displayName();
    }
    return type->identifier();
}

} // namespace

QSSourceAuthorizationController::QSSourceAuthorizationController(std::shared_ptr<QSHealthStore> healthStore,
    QSSource source, std::vector<QSObjectTypeRef> typesForSharing, std::vector<QSObjectTypeRef> typesForReading)
    : _healthStore(std::move(healthStore))
    , _source(std::move(source))
{
    // Shared by the constructor and the store's callback. Both hold it through a shared_ptr,
    // because the callback may run after the wait has timed out and the constructor has returned.
    struct Answer {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        QSHealthStore::AuthorizationRecordsByType records;
        BSErrorRef error;
    };
    auto answer = std::make_shared<Answer>();
    _healthStore->allAuthorizationRecordsForBundleIdentifier(_source.bundleIdentifier(),
        [answer](const QSHealthStore::AuthorizationRecordsByType& records, const BSErrorRef& error) {
            // Records, error and flag change under one lock, so the waiting side sees either none
            // of them or all three.
            std::lock_guard lock(answer->mutex);
            answer->records = records;
            answer->error = error;
            answer->done = true;
            answer->condition.notify_all();
        });
    {
        // The lock is taken only after the request was made, so a reply delivered during the call
        // itself works too: `done` is then already true and the wait ends at once.
        std::unique_lock lock(answer->mutex);
        if (!answer->condition.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; })) {
            _loadError
                = BSError::withDescription("QSErrorDomain", 100, "The authorisation records did not arrive in time");
        } else {
            _loadError = answer->error;
        }
        // Still under the lock, so a late reply cannot change the map during the loop. After a
        // timeout the map is empty and the loop adds nothing.
        for (const auto& [code, record] : answer->records) {
            auto type = QSObjectType::dataTypeWithCode(code);
            if (!type) continue;
            // Current and stored status start out equal, so a freshly loaded entry does not count
            // as changed.
            _entries[code]
                = Entry{type, record.status, record.status, record.requestedSharing, record.requestedReading};
        }
    }
    // operator[] finds the loaded entry or makes a new one. A type with a record keeps its status
    // and merely gains the requested flag; one without a record gets a default entry.
    for (const auto& type : typesForSharing) {
        auto& entry = _entries[type->code()];
        entry.type = type;
        entry.requestedSharing = true;
    }
    for (const auto& type : typesForReading) {
        auto& entry = _entries[type->code()];
        entry.type = type;
        entry.requestedReading = true;
    }
    // A failed load is logged but does not stop construction: the requested types are listed all
    // the same.
    if (_loadError) {
        QSSendaraLog().error(
            "Authorization records of %@ not read: %@", _source.bundleIdentifier(), _loadError->description());
    }
}

std::vector<QSObjectTypeRef> QSSourceAuthorizationController::typesInSection(uint64_t section) const
{
    std::vector<std::pair<std::string, QSObjectTypeRef>> named;
    for (const auto& [code, entry] : _entries) {
        const bool wanted = section == QSAuthorizationSectionSharing ? entry.requestedSharing
            : section == QSAuthorizationSectionReading               ? entry.requestedReading
                                                                     : false;
        if (wanted) named.emplace_back(displayNameForType(entry.type), entry.type);
    }
    // Names compare by byte, so "Zinc" sorts before "apple". The stable sort keeps types with
    // equal names in the order of `_entries`, so rows do not swap between calls.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QSObjectTypeRef> types;
    for (auto& [name, type] : named) types.push_back(type);
    return types;
}

int64_t QSSourceAuthorizationController::statusForType(const QSObjectTypeRef& type) const
{
    auto found = _entries.find(type->code());
    // A type without an entry reads as status 0, and the lookup adds no entry.
    return found == _entries.end() ? 0 : found->second.status;
}

bool QSSourceAuthorizationController::isTypeEnabled(const QSObjectTypeRef& type, uint64_t section) const
{
    const int64_t status = statusForType(type);
    if (section == QSAuthorizationSectionSharing) return QSAuthorizationStatusAllowsSharing(status);
    if (section == QSAuthorizationSectionReading) return QSAuthorizationStatusAllowsReading(status);
    return false;
}

void QSSourceAuthorizationController::setEnabled(
    bool enabled, const QSObjectTypeRef& type, uint64_t section, bool commit, Completion completion)
{
    // A null type or an unknown section changes nothing and completes at once without an error.
    if (!type || (section != QSAuthorizationSectionSharing && section != QSAuthorizationSectionReading)) {
        if (completion) completion(nullptr);
        return;
    }
    auto& entry = _entries[type->code()];
    entry.type = type;
    const int64_t previous = entry.status;
    // One status carries both kinds of access, so the side not being switched is taken over from
    // the previous status. Turning sharing off while reading is allowed gives (false, true).
    const bool sharing
        = section == QSAuthorizationSectionSharing ? enabled : QSAuthorizationStatusAllowsSharing(previous);
    const bool reading
        = section == QSAuthorizationSectionReading ? enabled : QSAuthorizationStatusAllowsReading(previous);
    entry.status = QSInternalAuthorizationStatusMake(sharing, reading);
    // Without commit the completion runs before this method returns; with commit it runs later, on
    // the main queue.
    if (!commit) {
        if (completion) completion(nullptr);
        return;
    }
    _write({{type->code(), entry.status}}, {{type->code(), previous}}, std::move(completion));
}

void QSSourceAuthorizationController::commitAuthorizationStatuses(Completion completion)
{
    std::map<int64_t, int64_t> statuses, previous;
    for (const auto& [code, entry] : _entries) {
        if (entry.status != entry.storedStatus) {
            statuses[code] = entry.status;
            previous[code] = entry.storedStatus;
        }
    }
    if (statuses.empty()) {
        // Queued rather than called directly, so the completion arrives on the main queue after
        // this method returns, just as it does after a real write.
        if (completion) DQQueue::main()->async([completion] { completion(nullptr); });
        return;
    }
    _write(statuses, previous, std::move(completion));
}

void QSSourceAuthorizationController::_write(
    const std::map<int64_t, int64_t>& statuses, const std::map<int64_t, int64_t>& previous, Completion completion)
{
    // The reply must not keep the controller alive. If it is gone by then, the entries are skipped
    // but the completion still runs.
    std::weak_ptr<QSSourceAuthorizationController> weakSelf = weak_from_this();
    _healthStore->setAuthorizationStatuses(statuses, _source.bundleIdentifier(),
        [weakSelf, statuses, previous, completion](bool success, const BSErrorRef& error) {
            BSErrorRef failure = error;
            // A refusal without an error gets one here, so the completion can take a null error to
            // mean success.
            if (!success && !failure)
                failure = BSError::withDescription("QSErrorDomain", 100, "The authorisation was not saved");
            DQQueue::main()->async([weakSelf, statuses, previous, completion, failure, success] {
                if (auto self = weakSelf.lock()) {
                    for (const auto& [code, status] : statuses) {
                        auto found = self->_entries.find(code);
                        if (found == self->_entries.end()) continue;
                        if (success && !failure) {
                            // Takes the status that was written, not the current one. If the user
                            // changed the entry again meanwhile, the two still differ and the next
                            // commit picks it up.
                            found->second.storedStatus = status;
                        } else if (found->second.status == status) {
                            // Only a state nobody changed since is put back.
                            found->second.status = previous.at(code);
                        }
                    }
                    if (failure) QSSendaraLog().error("Error saving authorization: %@", failure->description());
                }
                if (completion) completion(failure);
            });
        });
}

std::optional<std::string> QSAuthorizationExplanationText(const std::optional<std::string>& usageDescription)
{
    // Missing or blank text gives no explanation at all: " \n" returns nullopt instead of a
    // sentence with a gap in it.
    if (!usageDescription || usageDescription->find_first_not_of(" \t\n") == std::string::npos) return std::nullopt;
    return BSStringWithFormat(QSSendaraLocalizedString("APP_EXPLANATION_%@"), *usageDescription);
}

#pragma once

#include "BSDateComponents.h"
#include "BSError.h"
#include "BSValue.h"
#include "QSDevice.h"
#include "QSObject.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSSample.h"
#include "QSSource.h"
#include "_QSAuthorizationRecord.h"
#include "_QSMedicalIDData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QSQuery;
class QSStoreBackend;
class QSWorkout;

// Options of the delete operations (a bit set).
enum QSDeletionOptions : uint64_t {
    QSDeletionOptionNone = 0,
    // Also delete the members of a correlation and the samples attached to a workout.
    QSDeletionOptionDeleteAssociatedObjects = 1,
};

// The connection to the health database of the health profile ($ZOVIDA_HEALTH_PROFILE, see
// JMHealthProfileDirectoryPath). Every completion and handler runs on a queue of the store,
// never the main queue; every write is one transaction that happens whole or not at all.
// Several stores (in one process or in several) on one profile see each other's writes.
class QSHealthStore final : public std::enable_shared_from_this<QSHealthStore> {
public:
    using Completion = std::function<void(bool success, const BSErrorRef& error)>;
    using DeletionCompletion = std::function<void(bool success, uint64_t deletedObjectCount, const BSErrorRef& error)>;

    QSHealthStore();
    // A store on another profile directory (tools, tests).
    explicit QSHealthStore(const std::string& profileDirectory);
    ~QSHealthStore();
    QSHealthStore(const QSHealthStore&) = delete;
    QSHealthStore& operator=(const QSHealthStore&) = delete;

    [[nodiscard]] static bool isHealthDataAvailable() { return true; }

    // Runs a query; throws std::invalid_argument for a query that was executed before.
    void executeQuery(const std::shared_ptr<QSQuery>& query);
    // After this returns the query calls no handler again.
    void stopQuery(const std::shared_ptr<QSQuery>& query);

    void saveObject(const QSObjectRef& object, Completion completion);
    // All or nothing: every object is validated first; a correlation brings its members.
    void saveObjects(const std::vector<QSObjectRef>& objects, Completion completion);
    // Saves the samples (when new) and attaches them to a stored workout.
    void addSamples(
        const std::vector<QSSampleRef>& samples, const std::shared_ptr<QSWorkout>& workout, Completion completion);

    void deleteObject(const QSObjectRef& object, uint64_t options, Completion completion);
    void _deleteObjects(const std::vector<QSObjectRef>& objects, uint64_t options, Completion completion);
    void deleteObjectsOfType(const QSObjectTypeRef& objectType, const QSPredicateRef& predicate, uint64_t options,
        DeletionCompletion completion);
    // Every sample of the types, of one source when a bundle identifier is given.
    void deleteAllSamplesWithTypes(const std::vector<QSSampleTypeRef>& types,
        const std::optional<std::string>& sourceBundleIdentifier, uint64_t options, Completion completion);
    // The source with all its data.
    void deleteSourceWithBundleIdentifier(const std::string& bundleIdentifier, Completion completion);

    // The health daemon's diagnostics text (profile, files, row counts). Keys choose sections;
    // none means all.
    void diagnosticsForKeys(const std::vector<std::string>& keys,
        std::function<void(const std::optional<std::string>& text, const BSErrorRef& error)> completion);

    // --- Key-value defaults, source order, sources and devices (QSHealthStoreSettings.cpp) ---
    using ValueHandler = std::function<void(const std::optional<BSValue>& value, const BSErrorRef& error)>;
    using SourcesCompletion = std::function<void(const std::vector<QSSource>& sources, const BSErrorRef& error)>;
    using DevicesCompletion = std::function<void(const std::vector<QSDevice>& devices, const BSErrorRef& error)>;
    // A property-list value of the store's settings (no value removes the key).
    void setDefaultValue(const std::optional<BSValue>& value, const std::string& key, Completion completion);
    void getDefaultValueForKey(const std::string& key, ValueHandler handler);
    // The same in the protected database (what must stay on the device while it is locked).
    void _setProtectedDefaultValue(const std::optional<BSValue>& value, const std::string& key, Completion completion);
    void _protectedDefaultValueForKey(const std::string& key, ValueHandler handler);
    // The sources of a type in the user's order (ordered ones first, then the others that wrote it).
    void orderedSourcesForObjectType(const QSObjectTypeRef& objectType, SourcesCompletion completion);
    void updateOrderedSources(
        const std::vector<QSSource>& sources, const QSObjectTypeRef& objectType, Completion completion);
    void allSourcesWithCompletion(SourcesCompletion completion);
    // Of these sources, those to list as apps (they ask for authorisation) and as devices.
    [[nodiscard]] static std::vector<QSSource> qs_sourcesForAuthorizationWithSources(
        const std::vector<QSSource>& sources);
    [[nodiscard]] static std::vector<QSSource> qs_sourcesForDevicesWithSources(const std::vector<QSSource>& sources);
    // Whether the app of a bundle identifier is installed (desktop entries of the user's
    // applications, see QSApplicationIsInstalled).
    [[nodiscard]] static bool sourceIsInstalled(const QSSource& source);
    // Identifiers of the watches paired with this device (the sync pairings' device identifiers).
    void currentlyPairedWatchIdentifiersWithCompletion(
        std::function<void(const std::vector<std::string>& identifiers, const BSErrorRef& error)> completion);
    // The accessory pairings of this device (QSHealthServicesManager.h).
    [[nodiscard]] std::shared_ptr<class QSHealthServicesManager> healthServicesManager();
    // Devices whose property (QSDevicePropertyKey...) is one of the values.
    void _fetchDevicesMatchingProperty(
        const std::string& propertyKey, const std::vector<std::string>& values, DevicesCompletion completion);

    // --- Authorisation (QSHealthStoreAuthorization.cpp) ---
    using AuthorizationRecordsBySource = std::unordered_map<QSSource, _QSAuthorizationRecord>;
    using AuthorizationRecordsByType = std::map<int64_t, _QSAuthorizationRecord>; // by type code
    using ObjectAuthorizationsBySource = std::unordered_map<QSSource, int64_t>;
    // A store for an app: it reads and writes only the types the app is authorised for.
    [[nodiscard]] static std::shared_ptr<QSHealthStore> storeForApplicationWithBundleIdentifier(
        const std::string& bundleIdentifier, const std::string& profileDirectory = std::string());
    [[nodiscard]] const std::optional<std::string>& _applicationBundleIdentifier() const
    {
        return _appBundleIdentifier;
    }
    // Records what an app-scoped store asks to write and read (the user decides later).
    void requestAuthorizationToShareTypes(const std::vector<QSObjectTypeRef>& typesToShare,
        const std::vector<QSObjectTypeRef>& typesToRead, Completion completion);
    void allAuthorizationRecordsForType(const QSObjectTypeRef& objectType,
        std::function<void(const AuthorizationRecordsBySource& records, const BSErrorRef& error)> completion);
    void allAuthorizationRecordsForBundleIdentifier(const std::string& bundleIdentifier,
        std::function<void(const AuthorizationRecordsByType& records, const BSErrorRef& error)> completion);
    // Statuses (QSInternalAuthorizationStatusMake values) by type code for one app.
    void setAuthorizationStatuses(const std::map<int64_t, int64_t>& statusesByTypeCode,
        const std::string& bundleIdentifier, Completion completion);
    // Per-object read permissions (documents): the status of each app for one sample.
    void retrieveAllAuthorizationRecordsForSample(const QSSampleRef& sample,
        std::function<void(const ObjectAuthorizationsBySource& records, const BSErrorRef& error)> completion);
    void setObjectAuthorizationStatus(int64_t status, const std::string& bundleIdentifier,
        const std::vector<QSSampleRef>& samples, Completion completion);
    void resetSelectedObjectAuthorizationStatuses(const std::vector<QSSampleRef>& samples, Completion completion);
    // Null when this store may read (or write) the type; the authorisation error otherwise.
    [[nodiscard]] BSErrorRef _authorizationErrorForType(const QSObjectTypeRef& type, bool writing) const;

    // --- Characteristics (QSHealthStoreCharacteristics.cpp); synchronous, as the profile screens need ---
    [[nodiscard]] std::optional<BSDateComponents> dateOfBirthComponentsWithError(BSErrorRef* error) const;
    [[nodiscard]] int64_t biologicalSexWithError(BSErrorRef* error) const; // QSBiologicalSex...
    [[nodiscard]] int64_t bloodTypeWithError(BSErrorRef* error) const; // QSBloodType...
    [[nodiscard]] int64_t fitzpatrickSkinTypeWithError(BSErrorRef* error) const; // QSFitzpatrickSkinType...
    [[nodiscard]] int64_t wheelchairUseWithError(BSErrorRef* error) const; // QSWheelchairUse...
    [[nodiscard]] bool _setDateOfBirthComponents(const std::optional<BSDateComponents>& components, BSErrorRef* error);
    [[nodiscard]] bool _setBiologicalSex(int64_t value, BSErrorRef* error);
    [[nodiscard]] bool _setBloodType(int64_t value, BSErrorRef* error);
    [[nodiscard]] bool _setFitzpatrickSkinType(int64_t value, BSErrorRef* error);
    [[nodiscard]] bool _setWheelchairUse(int64_t value, BSErrorRef* error);
    // The same writes off the caller's thread; the completion runs on a queue of the store.
    void _setDateOfBirthComponents(const std::optional<BSDateComponents>& components, Completion completion);
    void _setBiologicalSex(int64_t value, Completion completion);
    void _setBloodType(int64_t value, Completion completion);
    void _setFitzpatrickSkinType(int64_t value, Completion completion);
    void _setWheelchairUse(int64_t value, Completion completion);
    // "_WHEELCHAIR" when the wheelchair-use characteristic last read or written in this process
    // is yes, else empty: appended to the keys of texts that word activity for wheelchair users.
    [[nodiscard]] static std::string localizationStringAdditionForWheelchairUser();
    // "_WHEELCHAIR" for a wheelchair user, else empty.
    [[nodiscard]] static std::string localizationStringSuffixForWheelchairUser(bool isWheelchairUser);

    // --- Medical ID (QSHealthStoreMedicalID.cpp), "MedicalIDData.archive" in the profile ---
    void fetchMedicalIDDataWithCompletion(
        std::function<void(const std::optional<_QSMedicalIDData>& data, const BSErrorRef& error)> completion);
    // Creates an empty Medical ID when none is stored.
    void createMedicalIDData(Completion completion = nullptr);
    void updateMedicalIDData(const _QSMedicalIDData& data, Completion completion = nullptr);
    void deleteMedicalIDData(Completion completion = nullptr);

    // The source this store writes as (QSSource::defaultSource unless set).
    [[nodiscard]] const QSSource& _source() const { return _writingSource; }
    void _setSource(const QSSource& source) { _writingSource = source; }
    [[nodiscard]] const std::shared_ptr<QSStoreBackend>& _backend() const { return _storeBackend; }
    [[nodiscard]] std::string profileDirectory() const;

private:
    std::shared_ptr<QSStoreBackend> _storeBackend;
    QSSource _writingSource;
    std::optional<std::string> _appBundleIdentifier; // set for an app-scoped store
};

#pragma once

#include "BSError.h"
#include "QSObjectType.h"
#include "QSSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSHealthStore;

// Section numbers of an authorisation screen.
enum QSAuthorizationSection : uint64_t {
    QSAuthorizationSectionSharing = 2, // the types the source may write
    QSAuthorizationSectionReading = 3, // the types the source may read
};

// One source's authorisations, shown and changed by the application's app-access screen and by
// the privacy settings plug-in alike: both see what the other changed when they next read.
class QSSourceAuthorizationController final : public std::enable_shared_from_this<QSSourceAuthorizationController> {
public:
    using Completion = std::function<void(const BSErrorRef& error)>;

    // Reads the source's records at once (waiting up to 5 s for the store). The types given
    // are listed even when the source has no record for them (a device that may write).
    QSSourceAuthorizationController(std::shared_ptr<QSHealthStore> healthStore, QSSource source,
        std::vector<QSObjectTypeRef> typesForSharing, std::vector<QSObjectTypeRef> typesForReading);

    [[nodiscard]] const QSSource& source() const { return _source; }
    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    // Why the records could not be read, null when they were.
    [[nodiscard]] const BSErrorRef& loadError() const { return _loadError; }

    // The types of a section in display order (by name); none for any other section.
    [[nodiscard]] std::vector<QSObjectTypeRef> typesInSection(uint64_t section) const;
    [[nodiscard]] bool isTypeEnabled(const QSObjectTypeRef& type, uint64_t section) const;
    // With commit the change is written at once. A write the store refuses puts the previous
    // state back before the completion (main queue) receives the error.
    void setEnabled(
        bool enabled, const QSObjectTypeRef& type, uint64_t section, bool commit, Completion completion = nullptr);
    // Writes every change not written yet; on failure they are all put back.
    void commitAuthorizationStatuses(Completion completion = nullptr);
    [[nodiscard]] int64_t statusForType(const QSObjectTypeRef& type) const;

private:
    struct Entry {
        QSObjectTypeRef type;
        int64_t status = 0;
        int64_t storedStatus = 0;
        bool requestedSharing = false;
        bool requestedReading = false;
    };
    void _write(
        const std::map<int64_t, int64_t>& statuses, const std::map<int64_t, int64_t>& previous, Completion completion);

    std::shared_ptr<QSHealthStore> _healthStore;
    QSSource _source;
    std::map<int64_t, Entry> _entries; // by type code
    BSErrorRef _loadError;
};

// The footer that explains an app's own reason for asking, or none when it gave none.
[[nodiscard]] std::optional<std::string> QSAuthorizationExplanationText(
    const std::optional<std::string>& usageDescription);

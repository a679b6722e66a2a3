#pragma once

#include "BSError.h"
#include "JMDatabaseConnection.h"

#include <memory>
#include <string>

// File names inside the health profile directory.
inline constexpr char JMUnprotectedDatabaseFileName[] = "rirerizb.sqlite";
inline constexpr char JMProtectedDatabaseFileName[] = "rirerizb_secure.sqlite";
inline constexpr char JMHFDStoreFileName[] = "rirerizb_secure.hfd";
inline constexpr char JMJournalsDirectoryName[] = "Journals";
inline constexpr char JMMedicalIDArchiveFileName[] = "MedicalIDData.archive";
inline constexpr char JMSyncDirectoryName[] = "TivraSync";
inline constexpr char JMSyncMessageDatabaseFileName[] = "com.vornik.private.quarvel.health.sync.db";
// Schema name under which the protected connections see the unprotected database.
inline constexpr char JMUnprotectedSchemaName[] = "unprotected";

// $ZOVIDA_HEALTH_PROFILE, else $XDG_DATA_HOME/Zovida, else ~/.local/share/Zovida.
[[nodiscard]] std::string JMHealthProfileDirectoryPath();

// The health profile directory: made (0700) and brought to the current schema on open.
// Thread-safe; connections it hands out belong to their caller.
class JMHealthProfile final {
public:
    // Opens the profile at `directory` (the default location when empty), creating and
    // migrating what is missing. nullptr and *error when the directory cannot be used or a
    // database is newer than this software.
    [[nodiscard]] static std::shared_ptr<JMHealthProfile> open(const std::string& directory, BSErrorRef* error);

    [[nodiscard]] const std::string& directory() const { return _directory; }
    [[nodiscard]] std::string pathForFile(const std::string& name) const;
    [[nodiscard]] std::string unprotectedDatabasePath() const { return pathForFile(JMUnprotectedDatabaseFileName); }
    [[nodiscard]] std::string protectedDatabasePath() const { return pathForFile(JMProtectedDatabaseFileName); }
    [[nodiscard]] std::string syncMessageDatabasePath() const;

    // A connection to the protected database with the unprotected one attached as
    // JMUnprotectedSchemaName. readOnly connections never write.
    [[nodiscard]] std::unique_ptr<JMDatabaseConnection> openHealthConnection(bool readOnly, BSErrorRef* error) const;
    [[nodiscard]] std::unique_ptr<JMDatabaseConnection> openUnprotectedConnection(BSErrorRef* error) const;

    struct Passkey {
        explicit Passkey() = default;
    };
    JMHealthProfile(Passkey, std::string directory);

private:
    [[nodiscard]] bool _prepare(BSErrorRef* error);

    std::string _directory;
};

/*
 * Builds a plain-text report on the health store, made of sections chosen by key, and supplies a
 * provider function that requests diagnostics from a store. The sections are appended in a fixed
 * order to one stream during a single backend read. A failed query in any section abandons the
 * whole report, so a caller gets either complete text or nothing.
 */
#include "_QSDaemonDiagnostics.h"

#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"
#include "JMStatement.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSStoreBackend.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// count(*) yields a row even for an empty table, so false means that the query failed, and count
// is then left untouched.
[[nodiscard]] bool countRows(
    JMDatabaseConnection& connection, const std::string& sql, int64_t* count, BSErrorRef* error)
{
    auto statement = connection.prepare(sql, error);
    if (!statement || !statement->step(error)) {
        return false;
    }
    *count = statement->columnInt64(0);
    return true;
}

} // namespace

std::optional<std::string> QSDaemonDiagnosticsText(
    QSStoreBackend& backend, const std::vector<std::string>& keys, BSErrorRef* error)
{
    // No keys means every section. Otherwise the match is exact: {"counts"} gives the heading and
    // the row counts, and a key that matches no section adds nothing.
    auto wants
        = [&](const char* key) { return keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end(); };
    std::ostringstream text;
    text << "Health daemon diagnostics (health store)\n";
    text << "Generated: " << BSDate::now().description() << "\n";
    text << "Profile directory: " << backend.directory() << "\n";
    const bool ok = backend.read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            if (wants("files")) {
                text << "\nDatabase files:\n";
                for (const char* name : {JMUnprotectedDatabaseFileName, JMProtectedDatabaseFileName, JMHFDStoreFileName,
                         JMMedicalIDArchiveFileName}) {
                    for (const std::string suffix : {"", "-wal"}) {
                        // Only the SQLite databases can have a write-ahead log beside them, so
                        // other files are listed without the "-wal" line.
                        if (suffix == "-wal" && std::string(name).find(".sqlite") == std::string::npos) {
                            continue;
                        }
                        std::error_code code;
                        const auto path = backend.profile()->pathForFile(std::string(name) + suffix);
                        // The error_code overload reports failure without throwing. Any failure to
                        // get the size, not just an absent file, is printed as missing.
                        const auto size = std::filesystem::file_size(path, code);
                        text << "  " << name << suffix << ": "
                             << (code ? std::string("missing") : std::to_string(size) + " bytes") << "\n";
                    }
                }
            }
            if (wants("counts")) {
                text << "\nRow counts:\n";
                // SQL cannot bind a table name as a parameter, so the names are joined into the
                // statement; keep them fixed literals. The prefix "unprotected." selects another
                // database on the same connection, which must be attached for these queries to
                // work.
                for (const char* table : {"objects", "samples", "tombstones", "cda_documents", "activity_caches",
                         "unprotected.sources", "unprotected.devices", "unprotected.authorization",
                         "unprotected.source_order", "unprotected.key_value"}) {
                    int64_t count = 0;
                    if (!countRows(connection, std::string("SELECT count(*) FROM ") + table + ";", &count, readError)) {
                        return false;
                    }
                    text << "  " << table << ": " << count << " rows\n";
                }
            }
            if (wants("types")) {
                text << "\nSamples by type:\n";
                auto statement = connection.prepare(
                    "SELECT data_type, count(*) FROM samples GROUP BY data_type ORDER BY data_type;", readError);
                if (!statement) {
                    return false;
                }
                bool any = false;
                while (statement->step(readError)) {
                    any = true;
                    const int64_t code = statement->columnInt64(0);
                    // A code without a known type is still listed with its number, so such samples
                    // stay visible in the report.
                    const auto type = QSObjectType::dataTypeWithCode(code);
                    text << "  " << (type ? type->identifier() : "unknown type") << " (" << code
                         << "): " << statement->columnInt64(1) << "\n";
                }
                // step returns false both at the end of the rows and on an error, so only
                // readError tells them apart. This relies on it being null when the loop starts.
                if (*readError) {
                    return false;
                }
                if (!any) {
                    text << "  none\n";
                }
            }
            if (wants("sources")) {
                text << "\nSources:\n";
                // Counting in a subquery keeps sources without objects in the list with a count of
                // 0, where an inner join would drop them. Objects of type 0 are left out of the
                // count.
                auto statement = connection.prepare("SELECT src.name, src.bundle_id, (SELECT count(*) FROM objects o "
                                                    "WHERE o.source_id = src.ROWID AND o.type != 0)"
                                                    " FROM unprotected.sources src ORDER BY src.ROWID;",
                    readError);
                if (!statement) {
                    return false;
                }
                bool any = false;
                while (statement->step(readError)) {
                    any = true;
                    text << "  " << statement->columnText(0) << " (" << statement->columnText(1)
                         << "): " << statement->columnInt64(2) << " objects\n";
                }
                if (*readError) {
                    return false;
                }
                if (!any) {
                    text << "  none\n";
                }
            }
            if (wants("lastWrite")) {
                // An aggregate returns one row even when objects is empty, with null values, which
                // is why the date is tested for null to print "never". The two maxima are computed
                // independently and may come from different rows.
                auto statement = connection.prepare("SELECT max(creation_date), max(data_id) FROM objects;", readError);
                if (!statement || !statement->step(readError)) {
                    return false;
                }
                text << "\nLast write: "
                     << (statement->columnIsNull(0) ? std::string("never")
                                                    : BSDate(statement->columnDouble(0)).description())
                     << " (data ID " << statement->columnInt64(1) << ")\n";
            }
            return true;
        },
        error);
    if (!ok) {
        // Text gathered before the failure is dropped, and the reason is left to error.
        return std::nullopt;
    }
    return text.str();
}

QSDaemonDiagnosticsProviderFunction QSDaemonDiagnosticsProvider()
{
    return [](const std::vector<std::string>& keys, QSDaemonDiagnosticsCompletion completion) {
        // A store on the profile of the moment; it lives until it has answered.
        auto store = std::make_shared<QSHealthStore>();
        store->diagnosticsForKeys(keys,
            [store, completion = std::move(completion)](
                const std::optional<std::string>& text, const BSErrorRef& error) mutable {
                completion(text, error);
                store.reset();
            });
    };
}

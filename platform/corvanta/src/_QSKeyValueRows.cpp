/*
 * Stores, deletes and reads single rows addressed by domain and key. The table name is spliced
 * into the SQL text because a name cannot be bound as a parameter; domain, key and value are
 * bound. Failures to encode or decode are wrapped in an error that names the key.
 */
#include "_QSKeyValueRows.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSError.h"

bool QSWriteKeyValueRow(JMDatabaseConnection& connection, const char* table, const std::string& domain,
    const std::string& key, const std::optional<BSValue>& value, BSErrorRef* error)
{
    if (!value) {
        auto remove = connection.prepare(std::string("DELETE FROM ") + table + " WHERE domain = ? AND key = ?;", error);
        if (!remove) {
            return false;
        }
        remove->bindText(1, domain);
        remove->bindText(2, key);
        return remove->execute(error);
    }
    // Encoding comes before any SQL, so a value that cannot be encoded leaves the stored row as it
    // was.
    BSErrorRef encodeError;
    auto encoded = value->toPropertyList(BSPropertyListBinaryFormat, &encodeError);
    if (!encoded) {
        *error
            = qs_error(QSErrorCodeInvalidArgument, "the value for \"" + key + "\" is not a property list", encodeError);
        return false;
    }
    // The conflict clause needs a unique constraint on (domain, key). It overwrites the value and
    // its date in place, where a plain INSERT would fail on the second write of a key.
    auto upsert = connection.prepare(std::string("INSERT INTO ") + table
            + " (domain, key, value, mod_date) VALUES (?, ?, ?, ?)"
              " ON CONFLICT(domain, key) DO UPDATE SET value = excluded.value, mod_date = excluded.mod_date;",
        error);
    if (!upsert) {
        return false;
    }
    upsert->bindText(1, domain);
    upsert->bindText(2, key);
    upsert->bindBlob(3, *encoded);
    upsert->bindDouble(4, BSDate::now().timeIntervalSinceReferenceDate());
    return upsert->execute(error);
}

std::optional<BSValue> QSReadKeyValueRow(JMDatabaseConnection& connection, const char* table, const std::string& domain,
    const std::string& key, BSErrorRef* error)
{
    auto statement
        = connection.prepare(std::string("SELECT value FROM ") + table + " WHERE domain = ? AND key = ?;", error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindText(1, domain);
    statement->bindText(2, key);
    // A missing row and a failure both end here; callers tell them apart by the error, which
    // therefore has to be unset on entry.
    if (!statement->step(error)) {
        return std::nullopt;
    }
    const auto bytes = statement->columnBlob(0);
    BSErrorRef decodeError;
    auto value = BSValue::fromPropertyList(std::span<const uint8_t>(bytes), &decodeError);
    if (!value) {
        *error = qs_error(QSErrorCodeDatabaseError, "the stored value of \"" + key + "\" is damaged", decodeError);
    }
    return value;
}

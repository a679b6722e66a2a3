/*
 * Builds errors in the QSErrorDomain domain and recognises the one for an inaccessible database;
 * null is not one.
 */
#include "QSError.h"

BSErrorRef qs_error(int64_t code, const std::string& description, const BSErrorRef& underlying)
{
    return BSError::withDescription(QSErrorDomain, code, description, underlying);
}

bool qs_isDatabaseAccessibilityError(const BSErrorRef& error)
{
    return error && error->domain() == QSErrorDomain && error->code() == QSErrorCodeDatabaseInaccessible;
}

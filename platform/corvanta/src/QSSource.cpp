/*
 * Describes where data comes from by a name and a bundle identifier, and supplies a default source
 * for the process: the one set through setDefaultSource, or else one built from the executable's
 * name.
 */
#include "QSSource.h"

#include <cerrno>
#include <mutex>
#include <optional>

QSSource::QSSource(std::string name, std::string bundleIdentifier)
    : _name(std::move(name))
    , _bundleIdentifier(std::move(bundleIdentifier))
{
}

namespace {

// Guards the override, which is copied out while the lock is held.
std::mutex QSDefaultSourceMutex;
std::optional<QSSource> QSDefaultSourceOverride;

} // namespace

QSSource QSSource::defaultSource()
{
    {
        std::lock_guard lock(QSDefaultSourceMutex);
        if (QSDefaultSourceOverride) {
            return *QSDefaultSourceOverride;
        }
    }
    // A program that did not name itself is named after its executable.
    const char* program = program_invocation_short_name;
    // A missing or empty program name becomes "unknown", so the identifier built from it never
    // ends in a bare dot.
    const std::string name = program && *program ? program : "unknown";
    return QSSource(name, "com.vornik." + name);
}

void QSSource::setDefaultSource(const QSSource& source)
{
    std::lock_guard lock(QSDefaultSourceMutex);
    QSDefaultSourceOverride = source;
}

std::string QSSource::description() const { return "<QSSource name:" + _name + ", bundle:" + _bundleIdentifier + ">"; }

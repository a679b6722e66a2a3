/*
 * Makes queries fail on demand for tests, from a process-wide list of pending failures guarded by
 * one mutex. Tests add or clear entries, and the consuming call uses up one failure of the first
 * entry that fits the kind and phase.
 */
#include "QSQueryTesting.h"

#include "QSError.h"

#include <mutex>
#include <vector>

namespace {

struct QSPendingFailure {
    std::string kind;
    int64_t remaining;
    BSErrorRef error;
    QSQueryFailurePhase phase;
};

std::mutex& QSFailureMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<QSPendingFailure>& QSFailures()
{
    static std::vector<QSPendingFailure> failures;
    return failures;
}

} // namespace

void _QSTestingFailNextQueries(const std::string& kind, int64_t count, BSErrorRef error, QSQueryFailurePhase phase)
{
    std::lock_guard lock(QSFailureMutex());
    if (!error) {
        error = qs_error(QSErrorCodeDatabaseError, "query failed (made to fail by a test)");
    }
    // A count of zero or less adds nothing, so each stored entry has at least one use left.
    if (count > 0) {
        QSFailures().push_back({kind, count, std::move(error), phase});
    }
}

void _QSTestingResetQueryFailures()
{
    std::lock_guard lock(QSFailureMutex());
    QSFailures().clear();
}

BSErrorRef _QSTestingConsumeQueryFailure(const std::string& kind, QSQueryFailurePhase phase)
{
    std::lock_guard lock(QSFailureMutex());
    auto& failures = QSFailures();
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        // Entries are tried in the order they were added, so an earlier "*" wins over a later
        // entry for the exact kind.
        if ((it->kind == kind || it->kind == "*") && it->phase == phase) {
            BSErrorRef error = it->error;
            // An entry added with count 2 answers two calls and is erased on the second. The error
            // is copied beforehand because erasing destroys the entry.
            if (--it->remaining <= 0) {
                failures.erase(it);
            }
            return error;
        }
    }
    return nullptr;
}

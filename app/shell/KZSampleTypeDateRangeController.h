#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "QSObjectType.h"
#include "QSValueRange.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QSHealthStore;
class _QSDateRangeQuery;
class KZSampleTypeDateRangeController;

class KZSampleTypeDateRangeControllerObserver {
public:
    virtual ~KZSampleTypeDateRangeControllerObserver() = default;
    virtual void didUpdateDateRanges(KZSampleTypeDateRangeController& controller,
        const std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>& dateRanges)
        = 0;
};

// The first and last sample date of every sample type, from one long-running date-range
// query started at construction; four attempts, then the last table stays. Main thread only.
class KZSampleTypeDateRangeController final : public std::enable_shared_from_this<KZSampleTypeDateRangeController> {
public:
    using DateRanges = std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>;

    [[nodiscard]] static std::shared_ptr<KZSampleTypeDateRangeController> create(
        std::shared_ptr<QSHealthStore> healthStore);
    explicit KZSampleTypeDateRangeController(std::shared_ptr<QSHealthStore> healthStore);
    ~KZSampleTypeDateRangeController();

    // An empty range for a type without samples (and before the first results).
    [[nodiscard]] QSValueRange<BSDate> dateRangeForSampleType(const QSSampleTypeRef& sampleType) const;
    // Held weakly; told once on the next main-queue turn when the table exists already.
    void addObserver(const std::shared_ptr<KZSampleTypeDateRangeControllerObserver>& observer);
    void removeObserver(const std::shared_ptr<KZSampleTypeDateRangeControllerObserver>& observer);
    [[nodiscard]] const std::optional<DateRanges>& dateRangesBySampleType() const { return _dateRangesBySampleType; }

private:
    void _alertObserversDidUpdateDateRanges();
    void _alertObserverDidUpdateDateRanges(const std::shared_ptr<KZSampleTypeDateRangeControllerObserver>& observer);
    void _beginUpdatesWithRetryAttemptCount(int64_t retryCount);
    void _resultsDidUpdate(const std::unordered_map<QSSampleTypeRef, std::pair<BSDate, BSDate>>& dateRanges);
    void _updateHandlerDidReceiveError(const BSErrorRef& error, int64_t retryCount);

    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<_QSDateRangeQuery> _dateRangeQuery;
    std::vector<std::weak_ptr<KZSampleTypeDateRangeControllerObserver>> _observers;
    std::optional<DateRanges> _dateRangesBySampleType;
};

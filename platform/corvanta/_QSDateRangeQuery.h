#pragma once

#include "BSDateInterval.h"
#include "QSQuery.h"

#include <functional>
#include <optional>
#include <unordered_map>

// The earliest start and the latest end of the samples of every type that has samples. Runs
// until stopped: the handler hears the table again whenever a change altered it.
class _QSDateRangeQuery final : public QSQuery {
public:
    using DateRanges = std::unordered_map<QSSampleTypeRef, BSDateInterval>;
    using Handler = std::function<void(const std::shared_ptr<_QSDateRangeQuery>& query,
        const std::optional<DateRanges>& dateRanges, const BSErrorRef& error)>;

    explicit _QSDateRangeQuery(Handler handler);

    [[nodiscard]] const char* _queryKindName() const override { return "_QSDateRangeQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;
    [[nodiscard]] bool _isLongRunning() const override { return true; }
    void _backendDidChange(const std::shared_ptr<QSStoreBackend>& backend) override;

private:
    void _report(const std::shared_ptr<QSStoreBackend>& backend, bool always);

    Handler _handler;
    std::optional<DateRanges> _last; // query queue only
    bool _failed = false;
};

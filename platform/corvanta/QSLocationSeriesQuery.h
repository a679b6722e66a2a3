#pragma once

#include "QSLocationSeriesSample.h"
#include "QSQuery.h"

#include <functional>
#include <memory>
#include <vector>

// The locations of one route, in the order of their time stamps, handed out in batches so that
// a long route never sits in memory at once. The handler runs once per batch; the last call has
// `done` set (and may carry locations); an error ends the query with `done` set.
class QSLocationSeriesQuery final : public QSQuery {
public:
    using DataHandler = std::function<void(const std::shared_ptr<QSLocationSeriesQuery>& query,
        const std::vector<QSLocation>& locations, bool done, const BSErrorRef& error)>;
    static constexpr size_t batchSize = 1000;

    QSLocationSeriesQuery(std::shared_ptr<const QSLocationSeriesSample> series, DataHandler dataHandler);

    [[nodiscard]] const char* _queryKindName() const override { return "QSLocationSeriesQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    std::shared_ptr<const QSLocationSeriesSample> _series;
    DataHandler _dataHandler;
};

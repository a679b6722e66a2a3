#pragma once

#include "BSDate.h"
#include "QSQuery.h"

#include <memory>
#include <optional>

// Where the paging of one sample type stands.
class _KZSampleListDataProviderPagingContext final {
public:
    [[nodiscard]] bool requiresPaging() const { return _requiresPaging; }
    void setRequiresPaging(bool requiresPaging) { _requiresPaging = requiresPaging; }
    [[nodiscard]] bool isFetchingData() const { return _fetchingData; }
    void setFetchingData(bool fetchingData) { _fetchingData = fetchingData; }
    // End date of the oldest sample of the last page; none before the first page.
    [[nodiscard]] const std::optional<BSDate>& earliestProcessedSampleDate() const
    {
        return _earliestProcessedSampleDate;
    }
    void setEarliestProcessedSampleDate(std::optional<BSDate> date) { _earliestProcessedSampleDate = date; }
    [[nodiscard]] const std::shared_ptr<QSQuery>& currentQuery() const { return _currentQuery; }
    void setCurrentQuery(std::shared_ptr<QSQuery> query) { _currentQuery = std::move(query); }

private:
    bool _requiresPaging = true;
    bool _fetchingData = false;
    std::optional<BSDate> _earliestProcessedSampleDate;
    std::shared_ptr<QSQuery> _currentQuery;
};

#pragma once

#include "BSDate.h"
#include "BSDateComponents.h"
#include "QSGraphSeriesPoint.h"

#include <functional>
#include <memory>
#include <vector>

// One block's points as a series sees them: its block index and the points in date order.
struct QSGraphSeriesDataBlock {
    int64_t blockIndex = 0;
    QSGraphSeriesPointArrayRef points;
};

// Where a graph series takes its points. The graph view asks on the main queue, every frame,
// for what it is about to draw; a source answers with what it has at once and fetches the rest,
// then calls the change handler (on the main queue) so that the view draws again.
class QSGraphSeriesDataSource {
public:
    virtual ~QSGraphSeriesDataSource() = default;

    // The blocks of the zoom level that cover [startDate, endDate], in date order, those at hand
    // only. `fetchMissing`: start fetching the others.
    [[nodiscard]] virtual std::vector<QSGraphSeriesDataBlock> blocksForDateRange(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, bool fetchMissing)
        = 0;
    // The interval one point covers at the zoom level.
    [[nodiscard]] virtual BSDateComponents pointIntervalComponentsForZoom(int64_t zoom) const = 0;
    // Called whenever points arrive or are dropped.
    virtual void setDataDidChangeHandler(std::function<void()> handler) = 0;
};

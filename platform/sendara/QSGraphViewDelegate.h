#pragma once

#include "QSGraphSeries.h"
#include "QSGraphViewPointSelectionContext.h"
#include "QSValueRange.h"

#include <cstdint>
#include <vector>

class QSGraphView;

// What a graph view tells and asks its delegate, on the main queue.
class QSGraphViewDelegate {
public:
    virtual ~QSGraphViewDelegate() = default;
    virtual void graphViewDidBeginSelection(QSGraphView&) { }
    virtual void didUpdateSelectedPoint(QSGraphView&, const QSGraphViewPointSelectionContextRef&) { }
    virtual void graphViewDidEndSelection(QSGraphView&) { }
    virtual void didUpdateFromDateZoom(QSGraphView&, int64_t /*fromZoom*/, int64_t /*toZoom*/) { }
    // The series to draw at a zoom level (asked after setNeedsReloadSeries and on a zoom change).
    [[nodiscard]] virtual std::vector<QSGraphSeriesRef> graphSeriesForZoom(QSGraphView&, int64_t) { return {}; }
    virtual void didUpdateVisibleDateRange(QSGraphView&, const QSValueRange<BSDate>&) { }
};

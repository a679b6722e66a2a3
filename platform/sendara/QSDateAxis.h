#pragma once

#include "BSDate.h"
#include "QSAxis.h"

#include <memory>
#include <string>
#include <vector>

// The date axis along the bottom of the graph view: grid lines and labels at the steps of the
// zoom level's configuration.
class QSDateAxis final : public QSAxis {
public:
    QSDateAxis() = default;

    struct Tick {
        BSDate date;
        std::string label;
    };
    // The ticks of [start, end] at the zoom level, with one before the start so that a label
    // that begins off screen is still drawn.
    [[nodiscard]] std::vector<Tick> ticksForDateRange(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const;
};

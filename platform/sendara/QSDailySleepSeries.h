#pragma once

#include "QSBarSeries.h"

// Each night's time in bed and time asleep (points of one day, by category value: 0 in bed,
// 1 asleep) as two bars on one spot: the time in bed pale behind the time asleep.
class QSDailySleepSeries final : public QSBarSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSDailySleepSeries> create()
    {
        return std::shared_ptr<QSDailySleepSeries>(new QSDailySleepSeries());
    }

    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;

private:
    QSDailySleepSeries() = default;
};

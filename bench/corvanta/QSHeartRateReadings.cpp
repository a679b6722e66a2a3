/*
 * Fills a store with synthetic heart-rate readings, batch by batch, and returns once the last
 * batch is reported saved. Each batch waits on its own latch before the next is built, so saves do
 * not overlap and at most 50,000 samples are held here.
 */
#include "QSHeartRateReadings.h"

#include "QSBenchLatch.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

void QSSaveHeartRateReadings(QSHealthStore& store, int64_t days, int64_t count, const BSDate& end)
{
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    const QSUnit beats = QSUnit::unitFromString("count/min");
    const double start = end.timeIntervalSinceReferenceDate() - static_cast<double>(days) * 86400;
    // Readings start at `start` and stop one step short of `end`: 365 days and 1,000,000 readings
    // give a step of 31.536 s.
    const double step = static_cast<double>(days) * 86400 / static_cast<double>(count);
    std::vector<QSObjectRef> batch;
    batch.reserve(50'000);
    for (int64_t i = 0; i < count; ++i) {
        const BSDate at(start + static_cast<double>(i) * step);
        batch.push_back(QSQuantitySample::quantitySampleWithType(
            type, QSQuantity(beats, 52.0 + static_cast<double>((i * 7) % 61) * 1.5), at, at));
        if (batch.size() == 50'000 || i + 1 == count) {
            QSBenchLatch latch;
            store.saveObjects(batch, [&](bool success, const BSErrorRef& error) {
                if (!success) {
                    std::fprintf(stderr, "saving heart-rate readings failed: %s\n",
                        error ? error->localizedDescription().c_str() : "?");
                    std::abort();
                }
                latch.open();
            });
            latch.wait();
            batch.clear();
        }
    }
}

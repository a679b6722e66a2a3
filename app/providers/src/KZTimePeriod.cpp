/*
 * Gives a period of two dates its hash, a fixed-format description and a short localisable title
 * for a night.
 */
#include "KZTimePeriod.h"

#include "BSDateFormatter.h"
#include "BSDateIntervalFormatter.h"

#include <functional>

size_t KZTimePeriod::hash() const
{
    const auto hashOf = [](const BSDate& date) { return std::hash<double>()(date.timeIntervalSinceReferenceDate()); };
    // XOR ignores order, so swapping start and end gives the same hash, and a period with equal
    // ends hashes to 0. Equality has to tell such periods apart.
    return hashOf(_startDate) ^ hashOf(_endDate);
}

std::string KZTimePeriod::description() const
{
    BSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm:ss ZZZ");
    return formatter.stringFromDate(_startDate) + " - " + formatter.stringFromDate(_endDate);
}

std::string KZTimePeriod::sleep_titleString() const
{
    static const auto formatter = [] {
        auto made = std::make_shared<BSDateIntervalFormatter>();
        made->setDateTemplate("MMMd");
        return made;
    }();
    return formatter->stringFromDate(_startDate, _endDate);
}

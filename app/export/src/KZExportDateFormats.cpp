/*
 * Turns dates into the texts of one export. Sample dates are first computed directly from an
 * offset fixed at construction, and a formatter takes over only where that gives no text. Birth
 * dates always go through a formatter with the device's zone. One mutex guards the formatters.
 */
#include "KZExportDateFormats.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "KZExportFormatting.h"

namespace {

std::unique_ptr<BSDateFormatter> makeFormatter(const std::string& format, const BSTimeZone& zone)
{
    auto formatter = std::make_unique<BSDateFormatter>();
    formatter->usePOSIXLocale();
    BSCalendar calendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(zone);
    formatter->setCalendar(calendar);
    formatter->setTimeZone(zone);
    formatter->setDateFormat(format);
    return formatter;
}

} // namespace

KZExportDateFormats::KZExportDateFormats()
{
    const BSTimeZone deviceZone = BSTimeZone::localTimeZone();
    // With a device at +0200 now, a January date is written with +0200 too. The offset is read
    // back from the resulting zone, so direct text and formatters agree even when GMT had to be
    // substituted.
    const BSTimeZone fixedZone
        = BSTimeZone::timeZoneForSecondsFromGMT(deviceZone.secondsFromGMT()).value_or(BSTimeZone::GMT());
    _secondsFromGMT = fixedZone.secondsFromGMT();
    xmlDateFormatter = makeFormatter("yyyy-MM-dd HH:mm:ss ZZZ", fixedZone);
    cdaDateFormatter = makeFormatter("yyyyMMddHHmmssZZZ", fixedZone);
    // Under a fixed winter offset of +0100, a birth date stored as local midnight in July (+0200)
    // would fall on 23:00 of the day before.
    _birthDateFormatter = makeFormatter("yyyy-MM-dd", deviceZone);
    _cdaBirthDateFormatter = makeFormatter("yyyyMMdd", deviceZone);
}

KZExportDateFormats::~KZExportDateFormats() = default;

// The formatters' own results, computed directly for the common years: the formatters cost
// most of the time of writing a record.
std::string KZExportDateFormats::xmlDate(const BSDate& date) const
{
    // Needs no lock: it reads only the offset, which does not change after construction.
    if (std::optional<std::string> text = KZExportFixedOffsetDateString(date, _secondsFromGMT, false)) {
        return std::move(*text);
    }
    std::lock_guard lock(_mutex);
    return xmlDateFormatter->stringFromDate(date);
}

std::string KZExportDateFormats::cdaDate(const BSDate& date) const
{
    if (std::optional<std::string> text = KZExportFixedOffsetDateString(date, _secondsFromGMT, true)) {
        return std::move(*text);
    }
    std::lock_guard lock(_mutex);
    return cdaDateFormatter->stringFromDate(date);
}

std::string KZExportDateFormats::birthDate(const BSDate& date) const
{
    std::lock_guard lock(_mutex);
    return _birthDateFormatter->stringFromDate(date);
}

std::string KZExportDateFormats::cdaBirthDate(const BSDate& date) const
{
    std::lock_guard lock(_mutex);
    return _cdaBirthDateFormatter->stringFromDate(date);
}

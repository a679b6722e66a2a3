#pragma once

#include "BSDate.h"
#include "BSTimeZone.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class BSDateFormatter;

// The date texts of one export. Every date of the two documents carries one fixed offset from
// GMT, taken when the export starts, so a change of daylight-saving time midway does not give
// one file two offsets; birth dates use the device time zone. Gregorian calendar and the POSIX
// locale, so digits, era and calendar never follow the user's settings. Safe to use from the
// two writer threads at once.
class KZExportDateFormats final {
public:
    // The device's time zone and offset now.
    KZExportDateFormats();
    ~KZExportDateFormats();
    KZExportDateFormats(const KZExportDateFormats&) = delete;
    KZExportDateFormats& operator=(const KZExportDateFormats&) = delete;

    // "yyyy-MM-dd HH:mm:ss ZZZ"
    [[nodiscard]] std::string xmlDate(const BSDate& date) const;
    // "yyyyMMddHHmmssZZZ"
    [[nodiscard]] std::string cdaDate(const BSDate& date) const;
    // "yyyy-MM-dd", device time zone
    [[nodiscard]] std::string birthDate(const BSDate& date) const;
    // "yyyyMMdd", device time zone
    [[nodiscard]] std::string cdaBirthDate(const BSDate& date) const;

    [[nodiscard]] int64_t secondsFromGMT() const { return _secondsFromGMT; }

private:
    int64_t _secondsFromGMT = 0;
    // Only needed outside the years the direct text covers (KZExportFixedOffsetDateString).
    mutable std::mutex _mutex;
    std::unique_ptr<BSDateFormatter> xmlDateFormatter;
    std::unique_ptr<BSDateFormatter> cdaDateFormatter;
    std::unique_ptr<BSDateFormatter> _birthDateFormatter;
    std::unique_ptr<BSDateFormatter> _cdaBirthDateFormatter;
};

/*
 * Turns dates, numbers, workout types and other values into localized text, and joins attributed
 * strings. Date text goes through one formatter cache, shared by all threads under a mutex and
 * emptied when the current locale changes. Most other text is looked up by key in the framework's
 * string table, with the formatted value inserted where the string has a placeholder. The joining
 * functions at the end work on finished attributed pieces and keep their attributes.
 */
#include "QSFormatting.h"

#include "BSBundle.h"
#include "BSCalendar.h"
#include "BSLocale.h"
#include "BSNumberFormatter.h"
#include "BSStringWithFormat.h"
#include "QSDateCache.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSWorkoutActivityType.h"
#include "TKAttributedString.h"

#include <array>
#include <cctype>
#include <map>
#include <mutex>

namespace {

const char* templateSkeleton(int64_t dateTemplate)
{
    // Indexed by the template value, so the order must follow the QSDateTemplate constants. The
    // letter "j" asks for the hour in the locale's preferred 12- or 24-hour style.
    static constexpr std::array<const char*, QSDateTemplateCount> skeletons = {"yyyy", "MMM", "MMMM", "MMMMyyyy",
        "MMMyyyy", "EEE", "yMMMd", "yMMMMEEEEd", "EEEE", "MMMd", "yMd", "d", "jmm", "j", "MMMdjmm", "yMMMdjmm"};
    if (dateTemplate < 0 || dateTemplate >= QSDateTemplateCount) {
        return nullptr;
    }
    return skeletons[static_cast<size_t>(dateTemplate)];
}

std::shared_ptr<const BSDateFormatter> formatterFor(int64_t dateTemplate, int64_t formattingContext)
{
    const char* skeleton = templateSkeleton(dateTemplate);
    if (!skeleton) {
        return nullptr;
    }
    // Formatters are kept per template and formatting context for one locale at a time. A changed
    // locale identifier empties the whole map, since each formatter in it was set up under the old
    // locale. Callers hold a shared pointer, so one they already have outlives the clearing.
    static std::mutex mutex;
    static std::string localeIdentifier;
    static std::map<std::pair<int64_t, int64_t>, std::shared_ptr<const BSDateFormatter>> formatters;
    const std::string current = BSLocale::currentLocale().localeIdentifier();
    std::lock_guard lock(mutex);
    if (current != localeIdentifier) {
        formatters.clear();
        localeIdentifier = current;
    }
    // The lookup inserts an empty entry when the pair is new, and the reference lets the block
    // below fill that same entry. The lock must be held until the pointer has been copied out.
    auto& formatter = formatters[{dateTemplate, formattingContext}];
    if (!formatter) {
        auto made = std::make_shared<BSDateFormatter>();
        made->setLocalizedDateFormatFromTemplate(skeleton);
        made->setFormattingContext(static_cast<BSFormattingContext>(formattingContext));
        formatter = std::move(made);
    }
    return formatter;
}

} // namespace

std::shared_ptr<const BSDateFormatter> QSDateFormatterFromTemplate(int64_t dateTemplate)
{
    return formatterFor(dateTemplate, BSFormattingContextUnknown);
}

std::string QSLocalizedStringForDateAndTemplate(const BSDate& date, int64_t dateTemplate)
{
    // An unknown template yields no formatter, and the caller gets an empty string.
    const auto formatter = QSDateFormatterFromTemplate(dateTemplate);
    return formatter ? formatter->stringFromDate(date) : std::string();
}

std::string QSLocalizedStringForDateAndTemplateWithFormattingContext(
    const BSDate& date, int64_t dateTemplate, int64_t formattingContext)
{
    const auto formatter = formatterFor(dateTemplate, formattingContext);
    return formatter ? formatter->stringFromDate(date) : std::string();
}

std::string QSLocalizedStringForNumberWithTemplate(double number, int64_t numberTemplate)
{
    BSNumberFormatter formatter;
    formatter.setUsesGroupingSeparator(true);
    switch (numberTemplate) {
    case QSNumberTemplateCount:
        formatter.setNumberStyle(BSNumberFormatterDecimalStyle);
        formatter.setMaximumFractionDigits(0);
        return BSStringWithFormat(
            QSSendaraLocalizedString("NUMBER_TEMPLATE_COUNT_%@"), formatter.stringFromNumber(number));
    case QSNumberTemplatePercent:
        formatter.setNumberStyle(BSNumberFormatterPercentStyle);
        return formatter.stringFromNumber(number);
    case QSNumberTemplateDecimal:
    // Unknown templates are formatted as decimals with at most two fraction digits.
    default:
        formatter.setNumberStyle(BSNumberFormatterDecimalStyle);
        formatter.setMaximumFractionDigits(2);
        return formatter.stringFromNumber(number);
    }
}

std::string QSLastUpdatedText(const std::optional<BSDate>& date, const std::shared_ptr<const QSDateCache>& dateCache)
{
    if (!date) {
        return QSSendaraLocalizedString("LAST_UPDATED_NEVER");
    }
    const BSDate now = BSDate::now();
    // The first test keeps future dates out: without it their negative age would also be below 60
    // and read as "just now".
    if (*date <= now && now - *date < 60) {
        return QSSendaraLocalizedString("LAST_UPDATED_JUST_NOW");
    }
    // The calendar and the start of today come from the same source, so the day borders computed
    // below agree with each other.
    const BSCalendar calendar = dateCache ? dateCache->calendar() : BSCalendar::currentCalendar();
    const BSDate today = dateCache ? dateCache->startOfDayMidnight() : calendar.startOfDayForDate(now);
    const BSDate yesterday = calendar.dateByAddingUnit(BSCalendarUnitDay, -1, today).value_or(today - 86400);
    // Six days back rather than seven, so a weekday name is unambiguous: on a Wednesday the oldest
    // day shown by name is last Thursday, and the previous Wednesday gets a full date. Dates from
    // tomorrow on also fall through to the full date.
    const BSDate weekAgo = calendar.dateByAddingUnit(BSCalendarUnitDay, -6, today).value_or(today - 6 * 86400);
    const BSDate tomorrow = calendar.dateByAddingUnit(BSCalendarUnitDay, 1, today).value_or(today + 86400);
    const std::string time = QSLocalizedStringForDateAndTemplate(*date, QSDateTemplateTime);
    if (*date >= today && *date < tomorrow) {
        return BSStringWithFormat(QSSendaraLocalizedString("LAST_UPDATED_TODAY_%@"), time);
    }
    if (*date >= yesterday && *date < today) {
        return BSStringWithFormat(QSSendaraLocalizedString("LAST_UPDATED_YESTERDAY_%@"), time);
    }
    if (*date >= weekAgo && *date < yesterday) {
        return BSStringWithFormat(QSSendaraLocalizedString("LAST_UPDATED_WEEKDAY_%@"),
            QSLocalizedStringForDateAndTemplate(*date, QSDateTemplateWeekday));
    }
    return BSStringWithFormat(QSSendaraLocalizedString("LAST_UPDATED_DATE_%@"),
        QSLocalizedStringForDateAndTemplate(*date, QSDateTemplateMediumDate));
}

std::string QSUIBloodPressureSystolicDiastolicSeparatorString()
{
    return QSSendaraLocalizedString("BLOOD_PRESSURE_SEPARATOR");
}

std::string QSUILocalizedWorkoutTypeName(uint64_t activityType)
{
    std::string name = _QSWorkoutActivityNameForActivityType(activityType);
    constexpr std::string_view prefix = "QSWorkoutActivityType";
    if (name.starts_with(prefix)) {
        name.erase(0, prefix.size());
    }
    if (name.empty()) {
        return QSSendaraLocalizedString("WORKOUT_TYPE_UNKNOWN");
    }
    // "TraditionalStrengthTraining" -> "WORKOUT_TYPE_TRADITIONAL_STRENGTH_TRAINING".
    std::string key = "WORKOUT_TYPE_";
    // An underscore goes before each capital except the first, so a run of capitals is split
    // letter by letter: "ABTest" becomes "A_B_TEST". The casts matter because the character
    // functions are undefined for negative char values.
    for (size_t index = 0; index < name.size(); ++index) {
        const char character = name[index];
        if (index > 0 && std::isupper(static_cast<unsigned char>(character))) {
            key += '_';
        }
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    const auto text = QSSendaraFrameworkBundle()->stringForKey(key, QSSendaraLocalizableTable);
    // A type without an entry in the table shows its unlocalized name, with the prefix removed.
    return text ? *text : name;
}

std::string QSWheelchairUseDisplayName(int64_t wheelchairUse)
{
    switch (wheelchairUse) {
    case 1: return QSSendaraLocalizedString("WHEELCHAIR_USE_NO");
    case 2: return QSSendaraLocalizedString("WHEELCHAIR_USE_YES");
    default: return QSSendaraLocalizedString("WHEELCHAIR_USE_NOT_SET");
    }
}

TKAttributedString QSUIJoinAttributedStringsForLocale(const std::vector<TKAttributedString>& parts)
{
    const std::string language = BSLocale::currentLocale().languageCode();
    const bool rightToLeft = language == "ar" || language == "he" || language == "fa" || language == "ur";
    TKAttributedString result;
    // Only the order of the pieces is reversed; the text inside each piece stays as it is.
    if (rightToLeft) {
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            result.appendAttributedString(*it);
        }
    } else {
        for (const auto& part : parts) {
            result.appendAttributedString(part);
        }
    }
    return result;
}

// Replaces "%@" with the next part and "%N$@" with part N, counted from one. Literal text is
// collected and appended as one run just before a part, which keeps the order. With "%2$@ %@" the
// first placeholder takes the second part and the plain one continues with the third.
TKAttributedString QSUIJoinAttributedStringsWithFormat(
    const std::string& format, const std::vector<TKAttributedString>& parts)
{
    TKAttributedString result;
    size_t next = 0;
    std::string literal;
    for (size_t index = 0; index < format.size(); ++index) {
        if (format[index] != '%' || index + 1 >= format.size()) {
            literal += format[index];
            continue;
        }
        if (format[index + 1] == '%') {
            literal += '%';
            ++index;
            continue;
        }
        // "%@" or "%N$@".
        size_t end = index + 1;
        size_t position = next;
        if (std::isdigit(static_cast<unsigned char>(format[end]))) {
            size_t digits = end;
            while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits]))) {
                ++digits;
            }
            if (digits + 1 < format.size() && format[digits] == '$' && format[digits + 1] == '@') {
                position = static_cast<size_t>(std::stoul(format.substr(end, digits - end))) - 1;
                end = digits + 1;
            }
        }
        // Any other sequence is kept as text: for "%d" the percent sign is added here and the "d"
        // on the next pass.
        if (format[end] != '@') {
            literal += format[index];
            continue;
        }
        if (!literal.empty()) {
            result.appendString(literal);
            literal.clear();
        }
        // A placeholder without a matching part adds nothing, but still moves the counter on.
        if (position < parts.size()) {
            result.appendAttributedString(parts[position]);
        }
        next = position + 1;
        // Resume at the "@"; the loop's increment then steps past it.
        index = end;
    }
    if (!literal.empty()) {
        result.appendString(literal);
    }
    return result;
}

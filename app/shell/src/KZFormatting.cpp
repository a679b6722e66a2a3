/*
 * Turns dates, values and goals into the localized text the app shows, with a few helpers for
 * predicates, pixel alignment and demo data. Value text runs through
 * KZStringForValueWithFormattingContext, which takes the caller's number formatter or picks one
 * from the data unit, and then through KZStringForValueWithFormatter, which can clamp to the
 * display range. The month-day-time and time formatters are cached in globals that a locale change
 * empties; their getters register for that change before they fill the cache. The goal strings for
 * move, exercise and stand differ in unit and label and share one layout.
 */
#include "KZFormatting.h"

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSDateFormatter.h"
#include "BSFormatterCache.h"
#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "BSStringWithFormat.h"
#include "BSUserDefaults.h"
#include "KZFormatters.h"
#include "KZShellBundle.h"
#include "QSDataUnit.h"
#include "QSDataUnitChartingRules.h"
#include "QSDataUnitController.h"
#include "QSDateCache.h"
#include "QSNumberFormatter.h"
#include "QSUnitController.h"
#include "TKApplication.h"
#include "TKScreen.h"
#include "TKView.h"

#include <cmath>

// The scope itself is the index into the table, so the keys must stay in the order of the scope
// values. The range check comes first and keeps an unknown scope from reading outside the table;
// such a scope gives nullopt.
std::optional<std::string> KZStringForTimeScope(int64_t timeScope)
{
    static const char* const keys[] = {"YEAR", "MONTH", "WEEK", "DAY", "HOUR"};
    if (timeScope < KZTimeScopeYear || timeScope > KZTimeScopeHour) return std::nullopt;
    return KZLocalizedString(keys[timeScope]);
}

// The hour scope has a name in KZStringForTimeScope but no start here: it takes the default
// branch, like an unknown scope, and gives nullopt.
std::optional<BSDate> KZStartDateForTimeScope(const QSDateCache& dateCache, int64_t timeScope, bool noon)
{
    switch (timeScope) {
    case KZTimeScopeYear: return dateCache.startOfYear(noon);
    case KZTimeScopeMonth: return dateCache.startOfMonth(noon);
    case KZTimeScopeWeek: return dateCache.startOfWeek(noon);
    case KZTimeScopeDay: return dateCache.startOfDay(noon);
    default: return std::nullopt;
    }
}

// Handles the same scopes as KZStartDateForTimeScope. A scope added to just one of them would give
// KZDateRangeForTimeScope a range with one open end.
std::optional<BSDate> KZEndDateForTimeScope(const QSDateCache& dateCache, int64_t timeScope, bool noon)
{
    switch (timeScope) {
    case KZTimeScopeYear: return dateCache.endOfYear(noon);
    case KZTimeScopeMonth: return dateCache.endOfMonth(noon);
    case KZTimeScopeWeek: return dateCache.endOfWeek(noon);
    case KZTimeScopeDay: return dateCache.endOfDay(noon);
    default: return std::nullopt;
    }
}

QSValueRange<BSDate> KZDateRangeForTimeScope(const QSDateCache& dateCache, int64_t timeScope, bool dayStartsAtNoon)
{
    // Noon counts for the day scope alone. A week, month or year keeps its usual bounds even when
    // dayStartsAtNoon is true.
    const bool noon = timeScope == KZTimeScopeDay && dayStartsAtNoon;
    return QSValueRange<BSDate>::valueRangeWithMinValue(
        KZStartDateForTimeScope(dateCache, timeScope, noon), KZEndDateForTimeScope(dateCache, timeScope, noon));
}

// Builds a pattern in which the day-period marker comes last whatever the locale's own order. With
// a 12-hour clock, both "h:mm a" and "a h:mm" lose the marker and its blank, become "h:mm", and
// end as "h:mm a". With a 24-hour clock nothing is added back.
std::string KZLocalizedTimeFormat()
{
    const BSLocale locale = BSLocale::currentLocale();
    // The hour and minute pattern of the locale, without its day-period marker.
    std::string format = BSDateFormatter::dateFormatFromTemplate(locale.uses24HourTime() ? "Hmm" : "hmm", locale);
    std::string stripped;
    for (char c : format) {
        if (c != 'a') stripped += c;
    }
    // Blanks around the removed marker, also the no-break ones ICU puts there.
    auto trim = [](std::string& text) {
        // The first two are the UTF-8 bytes of the narrow no-break space and the no-break space.
        // They take several bytes each, so they are compared as whole strings and not character by
        // character.
        static const std::string blanks[] = {"\xE2\x80\xAF", "\xC2\xA0", " "};
        bool changed = true;
        // Repeats until a full pass removes nothing, because taking away one kind of blank can
        // uncover another that was already tested in this pass.
        while (changed) {
            changed = false;
            for (const auto& blank : blanks) {
                // The size test must come first: with a text shorter than the blank, the unsigned
                // subtraction would wrap around and compare would throw.
                if (text.size() >= blank.size() && text.compare(text.size() - blank.size(), blank.size(), blank) == 0) {
                    text.erase(text.size() - blank.size());
                    changed = true;
                }
                if (text.compare(0, blank.size(), blank) == 0) {
                    text.erase(0, blank.size());
                    changed = true;
                }
            }
        }
    };
    trim(stripped);
    if (!locale.uses24HourTime()) stripped += " a";
    return stripped;
}

namespace {

std::shared_ptr<BSDateFormatter> formatterWithStyles(BSDateFormatterStyle date, BSDateFormatterStyle time)
{
    auto formatter = std::make_shared<BSDateFormatter>();
    formatter->setLocale(BSLocale::currentLocale());
    formatter->setDateStyle(date);
    formatter->setTimeStyle(time);
    return formatter;
}

// Main thread only, as their callers.
std::shared_ptr<const BSDateFormatter> gMonthDayTimeFormatter;
// Both cached pointers are null until first use and again after a locale change. A caller that
// still holds the old formatter keeps it alive through its own shared pointer.
std::shared_ptr<const BSDateFormatter> gTimeFormatter;
bool gRegisteredForLocaleChanges = false;

} // namespace

// Only empties the cache. The next call of each getter builds its formatter anew from the locale
// that is current by then.
void KZLocaleDidChangeCallback()
{
    gMonthDayTimeFormatter.reset();
    gTimeFormatter.reset();
}

// May be called any number of times; the flag lets just the first call add an observer. Both
// getters of cached formatters rely on this and call it each time.
void KZRegisterForLocaleChanges()
{
    if (gRegisteredForLocaleChanges) return;
    gRegisteredForLocaleChanges = true;
    // The token is static so that it lives on after this function returns.
    static auto token = BSNotificationCenter::defaultCenter().addObserver(
        BSCurrentLocaleDidChangeNotification, nullptr, [](const auto&) { KZLocaleDidChangeCallback(); });
    (void)token;
}

std::shared_ptr<const BSDateFormatter> KZMonthDayTimeDateFormatter()
{
    // Registration comes before the cache is filled, so no formatter is cached without an observer
    // that can drop it.
    KZRegisterForLocaleChanges();
    if (!gMonthDayTimeFormatter) {
        // The month and day from the template, the time in the application's own form.
        const BSLocale locale = BSLocale::currentLocale();
        auto formatter = std::make_shared<BSDateFormatter>();
        formatter->setLocale(locale);
        // For US English this gives "MMM d, h:mm a". The comma and the order of date and time are
        // fixed here, while the order of month and day follows the locale.
        formatter->setDateFormat(
            BSDateFormatter::dateFormatFromTemplate("MMMd", locale) + ", " + KZLocalizedTimeFormat());
        gMonthDayTimeFormatter = formatter;
    }
    return gMonthDayTimeFormatter;
}

std::shared_ptr<const BSDateFormatter> KZTimeDateFormatter()
{
    KZRegisterForLocaleChanges();
    if (!gTimeFormatter) {
        auto formatter = std::make_shared<BSDateFormatter>();
        formatter->setLocale(BSLocale::currentLocale());
        formatter->setDateFormat(KZLocalizedTimeFormat());
        gTimeFormatter = formatter;
    }
    return gTimeFormatter;
}

std::shared_ptr<const BSDateFormatter> KZMediumDateShortTimeDateFormatter()
{
    static const auto formatter = formatterWithStyles(BSDateFormatterMediumStyle, BSDateFormatterShortStyle);
    return formatter;
}

std::shared_ptr<const BSDateFormatter> KZMediumDateDateFormatter()
{
    static const auto formatter = formatterWithStyles(BSDateFormatterMediumStyle, BSDateFormatterNoStyle);
    return formatter;
}

// The hour formatters come from the shared cache, which follows the current locale and the
// default time zone: axis labels made after either changes are in the new ones.
std::shared_ptr<const BSDateFormatter> KZHourWithPeriodDateFormatter()
{
    // A template, not a pattern: the locale decides how the hour and the marker are arranged.
    return BSFormatterCache::sharedCache().dateFormatterWithTemplate("ha");
}

std::shared_ptr<const BSDateFormatter> KZTwentyFourHourDateFormatter()
{
    // A literal pattern, so the hour appears as 0 to 23 without a leading zero in any arrangement
    // of the locale.
    return BSFormatterCache::sharedCache().dateFormatterWithFormat("H");
}

std::shared_ptr<const BSDateFormatter> KZShortDateDateFormatter()
{
    static const auto formatter = formatterWithStyles(BSDateFormatterShortStyle, BSDateFormatterNoStyle);
    return formatter;
}

// The clock style is asked for on each call and not stored, so a later call can return the other
// formatter.
std::shared_ptr<const BSDateFormatter> KZHourAxisDateFormatter()
{
    return BSLocale::currentLocale().uses24HourTime() ? KZTwentyFourHourDateFormatter()
                                                      : KZHourWithPeriodDateFormatter();
}

// Counts whole years from the date to now, not the difference of the year numbers. A sample from
// 11 months ago gives 0 and is shown without its year, even if it falls in the previous calendar
// year; one from 14 months ago gives 1 and gets the medium date. A future date gives 0 or less and
// also goes without a year.
std::string KZStringForSampleDate(const BSDate& date)
{
    const auto years = BSCalendar::currentCalendar().components(BSCalendarUnitYear, date, BSDate::now()).year();
    return years <= 0 ? KZMonthDayTimeDateFormatter()->stringFromDate(date)
                      : KZMediumDateShortTimeDateFormatter()->stringFromDate(date);
}

std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithDecimalPrecision(uint64_t decimals)
{
    return QSNumberFormatterWithDecimalPrecision(decimals);
}

std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithNoDecimals()
{
    return KZNumberFormatterWithDecimalPrecision(0);
}
std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithTwoDecimals()
{
    return KZNumberFormatterWithDecimalPrecision(2);
}
std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithFourDecimals()
{
    return KZNumberFormatterWithDecimalPrecision(4);
}

std::string KZNoDataString() { return KZLocalizedString("NO_DATA"); }

// The value must already be in the unit the controller prefers for the data unit, as no conversion
// from another unit happens here. With clamping on and a maximum of 100, a value of 120 is shown
// as the localized "greater than" text around 100, while exactly 100 is shown as it is. If the
// data unit, controller, unit or range is missing, the value is formatted without clamping.
std::optional<std::string> KZStringForValueWithFormatter(double value,
    const std::shared_ptr<const QSDataUnit>& dataUnit, const std::shared_ptr<const QSUnitController>& unitController,
    bool clampToDisplayRange, const QSNumberFormatter& numberFormatter)
{
    if (clampToDisplayRange && dataUnit && unitController) {
        auto mutableUnit = std::const_pointer_cast<QSDataUnit>(dataUnit);
        auto unit = unitController->unitForDataUnit(mutableUnit);
        auto range = unitController->displayRangeForDataUnit(mutableUnit);
        if (unit && range) {
            const QSQuantity quantity(*unit, value);
            if (range->maxValue()
                && quantity.doubleValueForUnit(*unit) > range->maxValue()->doubleValueForUnit(*unit)) {
                auto text = numberFormatter.stringFromNumber(
                    range->maxValue()->doubleValueForUnit(*unit), dataUnit, unitController);
                // The format needs a string, so a formatter that gives no text leaves its place
                // empty here, whereas for a value within the range nullopt goes back to the
                // caller.
                return BSStringWithFormat(KZLocalizedString("GREATER_THAN_%@"), text.value_or(""));
            }
            if (range->minValue()
                && quantity.doubleValueForUnit(*unit) < range->minValue()->doubleValueForUnit(*unit)) {
                auto text = numberFormatter.stringFromNumber(
                    range->minValue()->doubleValueForUnit(*unit), dataUnit, unitController);
                return BSStringWithFormat(KZLocalizedString("LESS_THAN_%@"), text.value_or(""));
            }
        }
    }
    return numberFormatter.stringFromNumber(value, dataUnit, unitController);
}

namespace {

// The number formatter the data unit's type chooses for its preferred unit and the context.
std::shared_ptr<const QSNumberFormatter> numberFormatterForDataUnit(const std::shared_ptr<const QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, KZValueFormattingContext formattingContext)
{
    // Whole numbers serve when there is no data unit, so the callers, which dereference the
    // result, have a formatter in this case too.
    if (!dataUnit) return KZNumberFormatterWithNoDecimals();
    const auto unit = unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
    return kz_numberFormatterForUnit(*dataUnit, unit, formattingContext);
}

} // namespace

std::optional<std::string> KZStringForValue(double value, const std::shared_ptr<const QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, bool clampToDisplayRange,
    const QSNumberFormatter* numberFormatter)
{
    return KZStringForValueWithFormattingContext(
        value, dataUnit, unitController, clampToDisplayRange, numberFormatter, KZValueFormattingContextDefault);
}

// A formatter passed by the caller wins, and the formatting context then has no effect. The
// context matters only when the formatter is chosen from the data unit.
std::optional<std::string> KZStringForValueWithFormattingContext(double value,
    const std::shared_ptr<const QSDataUnit>& dataUnit, const std::shared_ptr<const QSUnitController>& unitController,
    bool clampToDisplayRange, const QSNumberFormatter* numberFormatter, KZValueFormattingContext formattingContext)
{
    if (numberFormatter) {
        return KZStringForValueWithFormatter(value, dataUnit, unitController, clampToDisplayRange, *numberFormatter);
    }
    auto formatter = numberFormatterForDataUnit(dataUnit, unitController, formattingContext);
    return KZStringForValueWithFormatter(value, dataUnit, unitController, clampToDisplayRange, *formatter);
}

// Asks the formatter that KZStringForValueWithFormattingContext would pick by itself for the same
// arguments, so a caller can tell whether to add the unit. The answer does not cover a formatter
// the caller passes in.
bool KZFormatterIncludesUnit(const std::shared_ptr<const QSDataUnit>& dataUnit,
    KZValueFormattingContext formattingContext, const std::shared_ptr<const QSUnitController>& unitController)
{
    return numberFormatterForDataUnit(dataUnit, unitController, formattingContext)->returnsUnitWithValueForDisplay();
}

TKAttributedString KZAttributedStringForString(const std::string& string) { return TKAttributedString(string); }

std::string KZStringForValueAndUnit(const std::string& valueText, const std::string& unitText)
{
    // The localized format, not this code, decides the order of value and unit and what stands
    // between them.
    return BSStringWithFormatArguments(KZLocalizedString("VALUE_UNIT_FORMAT %@ %@"), {valueText, unitText});
}

// Value and goal are converted to the same unit and written as whole numbers, for example
// "312/500" followed by a space and the label. Each side is checked on its own, so a missing goal
// still leaves the value readable next to the no-data text.
std::string KZStringForValueAndGoal(const std::optional<QSQuantity>& value, const std::optional<QSQuantity>& goal,
    const QSUnit& unit, const std::string& label)
{
    auto text = [&](const std::optional<QSQuantity>& quantity) {
        return quantity ? KZNumberFormatterWithNoDecimals()->stringFromNumber(quantity->doubleValueForUnit(unit))
                        : KZNoDataString();
    };
    return text(value) + "/" + text(goal) + " " + label;
}

std::string KZStringForMoveValueAndGoal(const std::optional<QSQuantity>& value, const std::optional<QSQuantity>& goal,
    const QSDataUnitController& dataUnitController, const QSUnitController& unitController)
{
    auto dataUnit = dataUnitController.dataUnitWithIdentifier(8);
    auto unit = dataUnit ? unitController.unitForDataUnit(dataUnit) : std::nullopt;
    // Value, goal and label all use this one unit: the preferred one, or kilocalories when the
    // data unit or its preference is missing.
    const QSUnit energy = unit.value_or(QSUnit::kilocalorieUnit());
    // The 0 for a missing value serves only to obtain the label; KZStringForValueAndGoal still
    // gets the empty value and shows the no-data text.
    const double amount = value ? value->doubleValueForUnit(energy) : 0;
    const std::string label
        = dataUnit ? unitController.localizedDisplayNameForDataUnit(dataUnit, amount) : std::string();
    return KZStringForValueAndGoal(value, goal, energy, label);
}

std::string KZStringForExerciseValueAndGoal(
    const std::optional<QSQuantity>& value, const std::optional<QSQuantity>& goal)
{
    const QSUnit minutes = QSUnit::minuteUnit();
    // The value goes into the label's format as well, with 0 in place of a missing one.
    const std::string label
        = BSStringWithFormat(KZLocalizedString("MINUTES_MEDIUM"), value ? value->doubleValueForUnit(minutes) : 0.0);
    return KZStringForValueAndGoal(value, goal, minutes, label);
}

// The quantities are plain counts and only the label speaks of hours, so no time conversion takes
// place.
std::string KZStringForStandValueAndGoal(const std::optional<QSQuantity>& value, const std::optional<QSQuantity>& goal)
{
    const QSUnit count = QSUnit::countUnit();
    const std::string label
        = BSStringWithFormat(KZLocalizedString("HOURS_MEDIUM"), value ? value->doubleValueForUnit(count) : 0.0);
    return KZStringForValueAndGoal(value, goal, count, label);
}

// A null predicate means no restriction from that side: the other is returned unchanged, and two
// nulls give null.
QSPredicateRef KZCombinedPredicate(const QSPredicateRef& first, const QSPredicateRef& second)
{
    if (first && second) return QSPredicate::andPredicateWithSubpredicates({first, second});
    return first ? first : second;
}

TKRect KZRectFlooredToViewScale(const TKView& view, TKFloat x, TKFloat y, TKFloat width, TKFloat height)
{
    const double scale = TKScreen::mainScreen()->scale();
    (void)view;
    // Rounds down to a whole pixel. At scale 2, 10.7 becomes 21.4, then 21, then 10.5; negative
    // values move away from zero, so -0.2 becomes -0.5. A scale of 0 or less rounds to whole
    // points and avoids a division by zero.
    auto floorToScale = [scale](TKFloat v) { return scale > 0 ? std::floor(v * scale) / scale : std::floor(v); };
    return {{floorToScale(x), floorToScale(y)}, {floorToScale(width), floorToScale(height)}};
}

// The user default is read first and is enough by itself; the application's store demo mode is
// asked about only when it is off.
bool KZShouldUseDemoData()
{
    if (BSUserDefaults::standardUserDefaults().boolForKey("UseDemoData")) return true;
    return TKApplication::sharedApplication()->isRunningInStoreDemoMode();
}

std::string KZDemoDataString() { return "demodata"; }

/*
 * Collects free helpers for attributed strings, fonts, calendar dates and locale-dependent text.
 * They share no state of their own. Results follow their arguments plus, in places, the current
 * locale, the current calendar, the clock or the text size setting. The image-prefix overloads all
 * end in the one that takes both spacing and attributes. Calendar lookups that can fail fall back
 * to a stated date instead of passing the failure on.
 */
#include "QSAdditions.h"

#include "BSLocale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>

TKAttributedString qs_attributedStringForSpacing(double width)
{
    TKTextAttributes attributes;
    attributes.kern = width;
    // A zero-width joiner that carries the kern: takes room, shows nothing.
    return TKAttributedString("\u200B", attributes);
}

// Without an image the result is just the string, with no leading gap, so callers may pass a null
// image. With one, the order is attachment, optional spacer, text.
TKAttributedString qs_attributedStringPrefixedWithImage(const TKAttributedString& string, const TKImageRef& image,
    double baselineAdjustment, double spacing, const TKTextAttributes& attributes)
{
    TKAttributedString result;
    if (image) {
        TKTextAttachment attachment;
        attachment.image = image;
        // The attachment keeps the image's own size, and only its vertical offset follows
        // baselineAdjustment.
        attachment.bounds = TKRect{{0, baselineAdjustment}, image->size()};
        result.appendAttachment(attachment, attributes);
        if (spacing > 0) {
            result.appendAttributedString(qs_attributedStringForSpacing(spacing));
        }
    }
    result.appendAttributedString(string);
    return result;
}

TKAttributedString qs_attributedStringPrefixedWithImage(
    const TKAttributedString& string, const TKImageRef& image, double baselineAdjustment, double spacing)
{
    return qs_attributedStringPrefixedWithImage(string, image, baselineAdjustment, spacing, TKTextAttributes());
}

// The same attributes style the text and the attachment. The spacing of 0 means no spacer is
// added.
TKAttributedString qs_attributedStringPrefixedWithImage(
    const std::string& string, const TKImageRef& image, double baselineAdjustment, const TKTextAttributes& attributes)
{
    return qs_attributedStringPrefixedWithImage(
        TKAttributedString(string, attributes), image, baselineAdjustment, 0, attributes);
}

TKFontRef qs_preferredFontIgnoringAccessibilitySizeForTextStyle(const TKFontTextStyle& style)
{
    // Accessibility sizes above the largest standard size are capped there.
    constexpr double largestStandardScale = 1.35;
    if (TKFont::contentSizeScale() > largestStandardScale) {
        // The cap starts from the font that ignores the content size, because scaling the already
        // enlarged font would apply the user's scale twice. A 17-point base stops at 17 * 1.35 =
        // 22.95 points however far the setting goes.
        const auto base = TKFont::preferredFontIgnoringContentSizeForTextStyle(style);
        return base->fontWithSize(base->pointSize() * largestStandardScale);
    }
    return TKFont::preferredFontForTextStyle(style);
}

TKFontRef qs_staticPreferredFontForTextStyle(const TKFontTextStyle& style)
{
    return TKFont::preferredFontIgnoringContentSizeForTextStyle(style);
}

// Drops the seconds by rounding down to a multiple of 60 since the reference date: 125 becomes
// 120. Using floor rather than a cast keeps earlier dates moving backwards too, so -30 becomes -60
// and not 0.
BSDate qs_dateWithTruncatedSecond(const BSDate& date)
{
    return BSDate(std::floor(date.timeIntervalSinceReferenceDate() / 60.0) * 60.0);
}

BSDate qs_startOfWeekWithFirstWeekday(const BSCalendar& calendar, int64_t firstWeekday, const BSDate& beforeDate)
{
    const BSDate day = calendar.startOfDayForDate(beforeDate);
    const int64_t weekday = calendar.component(BSCalendarUnitWeekday, day);
    // Days to step back, always 0 to 6. The extra + 7 is needed because % keeps the sign in C++:
    // weekday 1 with firstWeekday 2 gives -1, then 6.
    const int64_t back = ((weekday - firstWeekday) % 7 + 7) % 7;
    const auto start = calendar.dateByAddingUnit(BSCalendarUnitDay, -back, day);
    // The start of day is taken again because a day reached by calendar arithmetic need not begin
    // at the same clock time, for example around a clock change. If the step fails, the day itself
    // is returned.
    return start ? calendar.startOfDayForDate(*start) : day;
}

std::vector<int64_t> qs_weekendDays(const BSCalendar& calendar) { return calendar.weekendDays(); }

BSDateComponents qs_dateOfBirthDateComponentsWithDate(const BSCalendar& calendar, const BSDate& date)
{
    return calendar.components(
        BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitCalendar, date);
}

BSDate qs_minimumDateForBirthDateWithCalendar(const BSCalendar& calendar)
{
    const BSDate today = calendar.startOfDayForDate(BSDate::now());
    // The limit lies 150 calendar years before the start of today. Should the calendar fail to
    // produce it, today becomes the limit.
    return calendar.dateByAddingUnit(BSCalendarUnitYear, -150, today).value_or(today);
}

// Decides by exact match on the language code alone. A code not listed here, an empty one
// included, counts as left to right.
bool qs_isLeftToRight()
{
    const std::string language = BSLocale::currentLocale().languageCode();
    return !(language == "ar" || language == "he" || language == "fa" || language == "ur");
}

BSDate QSStartOfDayForDate(const BSDate& date, bool noon)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSDate midnight = calendar.startOfDayForDate(date);
    return noon ? qs_yesterdayAtNoonForDate(calendar, midnight) : midnight;
}

BSDate QSUIDefaultGregorianBirthday()
{
    // The Gregorian calendar is fixed here so that the year taken from now and the year put into
    // the components use the same count, whatever calendar the user has. In 2024 the result is 1
    // January 1994.
    const BSCalendar calendar("gregorian");
    BSDateComponents components;
    components.setYear(calendar.component(BSCalendarUnitYear, BSDate::now()) - 30);
    components.setMonth(1);
    components.setDay(1);
    return calendar.dateFromComponents(components).value_or(BSDate());
}

std::vector<BSDate> qs_disambiguatedDSTDatesForComponents(
    const BSCalendar& calendar, const BSDateComponents& components)
{
    auto dates = calendar.datesMatchingComponents(components);
    // No match falls back to the single date the calendar makes of the components. The list stays
    // empty only if that fails as well, so callers must handle an empty result.
    if (dates.empty()) {
        if (const auto next = calendar.dateFromComponents(components)) {
            dates.push_back(*next);
        }
    }
    return dates;
}

// Folds absent and empty text into one case, so callers need to test only for a missing value.
std::optional<std::string> qs_copyNonEmptyString(const std::optional<std::string>& text)
{
    return text && !text->empty() ? text : std::nullopt;
}

TKFontRef qs_titleLabelFontScaledBy(double scale)
{
    const auto base = TKFont::preferredFontForTextStyle(TKFontTextStyleSubheadline);
    return TKFont::systemFontOfSize(base->pointSize() * scale, TKFontWeightSemibold);
}

TKFontRef qs_unitLabelFontScaledBy(double scale)
{
    const auto base = TKFont::preferredFontForTextStyle(TKFontTextStyleHeadline);
    return base->fontWithSize(base->pointSize() * scale);
}

std::string qs_deviceClassLocalizedStringForKey(const std::string& key) { return key + "_PHONE"; }

std::string qs_localizedUppercaseString(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Case mapping depends on the locale (Turkish maps i to a dotted capital) and can change the
    // length (German ß becomes SS), so the text goes through ICU as a whole and not byte by byte.
    unicode.toUpper(icu::Locale(BSLocale::currentLocale().localeIdentifier().c_str()));
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

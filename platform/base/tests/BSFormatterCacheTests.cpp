/*
 * Checks that equal requests to the shared formatter cache return one object, and that a change of
 * the current locale or default time zone discards the entries depending on it. The tests compare
 * pointers to see whether an entry survived, and formatted text to see which locale or zone built
 * it. Cache, locale override and default zone belong to the whole process, so the fixture resets
 * them around each test.
 */
#include "BSFormatterCache.h"

#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "BSTestSupport.h"

#include <gtest/gtest.h>

namespace {

// 12 June 2024 13:05 UTC.
const BSDate kDate = BSDate::dateWithTimeIntervalSince1970(1718197500);

// The tests leave overrides in place when they end and rely on TearDown to remove them.
class BSFormatterCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Formatters left by earlier code would otherwise satisfy a request and hide a wrong
        // rebuild.
        BSFormatterCache::sharedCache().removeAllObjects();
        BSLocale::setCurrentLocaleOverride("en_US");
    }
    void TearDown() override
    {
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
        // Cleared last, so nothing built under the test's locale or zone stays behind.
        BSFormatterCache::sharedCache().removeAllObjects();
    }
};

TEST_F(BSFormatterCacheTest, SameRequestGivesTheSameFormatter)
{
    auto& cache = BSFormatterCache::sharedCache();
    const auto first = cache.dateFormatterWithTemplate("yMMMd");
    EXPECT_EQ(cache.dateFormatterWithTemplate("yMMMd"), first);
    // An explicit locale makes a separate entry even for the same template.
    EXPECT_NE(cache.dateFormatterWithTemplate("yMMMd", BSLocale("de_DE")), first);
    // The same text names different formatters as a template and as a literal format, so the kind
    // of request must be part of the key.
    EXPECT_NE(cache.dateFormatterWithFormat("yMMMd"), first);
    // Leaving out the second argument must reach the same entry as passing 2 for it.
    EXPECT_EQ(cache.numberFormatterWithFractionDigits(2), cache.numberFormatterWithFractionDigits(2, 2));
}

TEST_F(BSFormatterCacheTest, LocaleChangeDropsOnlyFormattersThatFollowIt)
{
    auto& cache = BSFormatterCache::sharedCache();
    const BSTimeZone utc = *BSTimeZone::timeZoneWithName("UTC");
    // No locale means "follow the current one". The zone is fixed to UTC so that the machine's own
    // zone cannot alter the expected text.
    const auto following = cache.dateFormatterWithTemplate("jm", std::nullopt, utc);
    const auto fixed = cache.dateFormatterWithTemplate("jm", BSLocale("en_US"), utc);
    const auto numbers = cache.numberFormatterWithFractionDigits(1);
    // The character before PM is U+202F, a narrow no-break space; a plain space would not match.
    EXPECT_EQ(following->stringFromDate(kDate), "1:05\u202fPM");
    // 1.25 is exactly representable in binary, so this is a true tie and goes to the even digit:
    // 1.2, not 1.3.
    EXPECT_EQ(numbers->stringFromNumber(1.25), "1.2");

    int notifications = 0;
    // The block holds references to locals of this test, so it must be unregistered before they go
    // out of scope.
    const auto token = BSNotificationCenter::defaultCenter().addObserver(
        BSCurrentLocaleDidChangeNotification, nullptr, [&notifications, &cache, utc](const BSNotification&) {
            ++notifications;
            // Observers already get formatters of the new locale.
            EXPECT_EQ(cache.dateFormatterWithTemplate("jm", std::nullopt, utc)->stringFromDate(kDate), "13:05");
        });
    // The observer runs inside this call, as the count checked below shows. The stale entry must
    // be gone by then, or the block would still read 1:05 PM.
    BSLocale::setCurrentLocaleOverride("de_DE");
    BSNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notifications, 1);

    const auto rebuilt = cache.dateFormatterWithTemplate("jm", std::nullopt, utc);
    // The old formatter is still held by following, so its address cannot be reused and differing
    // pointers prove a rebuild.
    EXPECT_NE(rebuilt, following);
    EXPECT_EQ(rebuilt->stringFromDate(kDate), "13:05");
    EXPECT_EQ(cache.dateFormatterWithTemplate("jm", BSLocale("en_US"), utc), fixed);
    EXPECT_EQ(cache.numberFormatterWithFractionDigits(1)->stringFromNumber(1.25), "1,2");
    // Holders of the old formatter keep a working one.
    EXPECT_EQ(following->stringFromDate(kDate), "1:05\u202fPM");
}

TEST_F(BSFormatterCacheTest, TimeZoneChangeDropsFormattersOnTheDefaultZone)
{
    auto& cache = BSFormatterCache::sharedCache();
    BSTimeZone::setDefaultTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
    const auto following = cache.dateFormatterWithFormat("HH:mm", BSLocale("en_US"));
    const auto fixed = cache.dateFormatterWithFormat("HH:mm", BSLocale("en_US"), *BSTimeZone::timeZoneWithName("UTC"));
    // Berlin is two hours ahead of UTC in June, so 13:05 becomes 15:05; New York is four behind,
    // which gives 09:05 below.
    EXPECT_EQ(following->stringFromDate(kDate), "15:05");
    BSTimeZone::setDefaultTimeZone(*BSTimeZone::timeZoneWithName("America/New_York"));
    EXPECT_EQ(cache.dateFormatterWithFormat("HH:mm", BSLocale("en_US"))->stringFromDate(kDate), "09:05");
    EXPECT_EQ(cache.dateFormatterWithFormat("HH:mm", BSLocale("en_US"), *BSTimeZone::timeZoneWithName("UTC")), fixed);
}

TEST_F(BSFormatterCacheTest, ComponentsCacheTheirOwnObjects)
{
    auto& cache = BSFormatterCache::sharedCache();
    int made = 0;
    // The factory receives a resolved locale even when the request names none. Returning its
    // identifier shows which locale the object was built for.
    const auto make = [&made](const BSLocale& locale, const BSTimeZone&) {
        ++made;
        return std::make_shared<std::string>(locale.localeIdentifier());
    };
    EXPECT_EQ(*cache.objectForKey<std::string>("test:name", std::nullopt, BSTimeZone::GMT(), make), "en_US");
    EXPECT_EQ(*cache.objectForKey<std::string>("test:name", std::nullopt, BSTimeZone::GMT(), make), "en_US");
    EXPECT_EQ(made, 1);
    // The key stays the same, but the entry follows the current locale, so the factory has to run
    // a second time.
    BSLocale::setCurrentLocaleOverride("en_GB");
    EXPECT_EQ(*cache.objectForKey<std::string>("test:name", std::nullopt, BSTimeZone::GMT(), make), "en_GB");
    EXPECT_EQ(made, 2);
}

} // namespace

/*
 * Tests how a vCard becomes a contact, both from text and from a file on disk. The parser is
 * checked for folded lines, several cards in one text and birthdays that may lack a year. The
 * store is checked for its errors, for the picture file it falls back on, and for the limits it
 * puts on long texts and unusual files.
 */
#include "PCContactStore.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

TEST(PCContactStore, ReadsNameBirthdayPhotoAndPhonesOfTheFirstCard)
{
    // A line that begins with a space continues the one before, and the break and that one space
    // vanish: "+44 20" and "7946 0958" join as "+44 207946 0958". The item1. prefix and the TYPE
    // parameters must not hide the TEL property, and nothing of the second card may show up.
    const auto card = PCContactStore::contactFromVCard(
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Morgan;Alex;;;\r\nFN:Alex Morgan\r\nBDAY:19880514\r\n"
        "item1.TEL;TYPE=cell:+44 20\r\n 7946 0958\r\nPHOTO;ENCODING=b;TYPE=PNG:iVBORw0=\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nN:Other;Person;;;\r\nEND:VCARD\r\n");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->givenName, "Alex");
    EXPECT_EQ(card->familyName, "Morgan");
    ASSERT_TRUE(card->birthday);
    EXPECT_EQ(card->birthday->year(), 1988);
    EXPECT_EQ(card->birthday->month(), 5);
    EXPECT_EQ(card->birthday->day(), 14);
    EXPECT_EQ(card->phoneNumbers, std::vector<std::string>{"+44 207946 0958"});
    EXPECT_FALSE(card->imageData.empty());
}

// The February cases follow the leap year rule: 1988 divides by 4, 1987 does not, 1900 divides by
// 100 but not by 400, and 2000 divides by 400. Without a year, February 29 is accepted because
// some years have it, while February 30 is not.
TEST(PCContactStore, BirthdaysWithoutAYearOrMalformedAreHandled)
{
    struct Case {
        const char* value;
        bool present;
        // Compared only when a birthday is present, so the 0 in the other cases has no meaning.
        int64_t year;
    };
    // Days a month does not have and dates after today are no birthdays.
    for (const Case& c : {Case{"--0514", true, BSDateComponentUndefined}, Case{"1988-05-14", true, 1988},
             Case{"1988-13-01", false, 0}, Case{"soon", false, 0}, Case{"1988-02-31", false, 0},
             Case{"1988-04-31", false, 0}, Case{"1987-02-29", false, 0}, Case{"1988-02-29", true, 1988},
             Case{"2000-02-29", true, 2000}, Case{"1900-02-29", false, 0},
             Case{"--0229", true, BSDateComponentUndefined}, Case{"--0230", false, 0}, Case{"9999-01-01", false, 0}}) {
        const auto card
            = PCContactStore::contactFromVCard(std::string("BEGIN:VCARD\nFN:X\nBDAY:") + c.value + "\nEND:VCARD\n");
        ASSERT_TRUE(card) << c.value;
        EXPECT_EQ(card->birthday.has_value(), c.present) << c.value;
        if (card->birthday) {
            EXPECT_EQ(card->birthday->year(), c.year) << c.value;
        }
        EXPECT_EQ(card->givenName, "X");
    }
}

TEST(PCContactStore, NoFileIsNoCardWithAnErrorAndTheFacePictureStandsInForAMissingPhoto)
{
    BSTestTemporaryDirectory directory;
    PCContactStore store(directory / "me.vcf", directory / ".face");
    BSErrorRef error;
    EXPECT_FALSE(store.unifiedMeContactWithKeysToFetch({}, &error));
    EXPECT_TRUE(error);
    // The store was made before these files existed and is used again, so it has to look at the
    // disk at each fetch.
    std::ofstream(directory / "me.vcf") << "BEGIN:VCARD\nN:Morgan;Alex\nEND:VCARD\n";
    std::ofstream(directory / ".face") << "face";
    // error still holds the failure of the first fetch, so the check below also shows that success
    // clears it.
    auto card = store.unifiedMeContactWithKeysToFetch({PCContactImageDataKey}, &error);
    ASSERT_TRUE(card);
    EXPECT_FALSE(error);
    EXPECT_EQ(std::string(card->imageData.begin(), card->imageData.end()), "face");
    // The picture file is still there, but the image was not asked for, so it must not be filled
    // in.
    card = store.unifiedMeContactWithKeysToFetch({PCContactBirthdayKey}, &error);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->imageData.empty());
}

// Outside input stays bounded: a name of megabytes is cut, a FIFO or device in the card's place
// is refused at once (without waiting for a writer) with the reason.
TEST(PCContactStore, LongTextsAreCutAndOnlyARegularFileIsRead)
{
    BSTestTemporaryDirectory directory;
    // Each long value has a limit to hit: the family name of 7,000,000 characters and the given
    // name of 300 are cut to 256, the phone number of 1000 to 64. The line of 40 x has no colon
    // and must not keep the TEL line after it from being read.
    std::ofstream(directory / "me.vcf") << "BEGIN:VCARD\nN:" << std::string(7 * 1000 * 1000, 'M') << ";"
                                        << std::string(300, 'G') << "\nFN:F\n"
                                        << std::string(40, 'x') << "\nTEL:" << std::string(1000, '1')
                                        << "\nEND:VCARD\n";
    PCContactStore store(directory / "me.vcf", directory / ".face");
    BSErrorRef error;
    auto card = store.unifiedMeContactWithKeysToFetch({}, &error);
    // The message is evaluated only when the assertion fails, so a null error is not dereferenced
    // on success.
    ASSERT_TRUE(card) << error->description();
    EXPECT_EQ(card->familyName.size(), 256u);
    EXPECT_EQ(card->givenName.size(), 256u);
    ASSERT_EQ(card->phoneNumbers.size(), 1u);
    EXPECT_EQ(card->phoneNumbers[0].size(), 64u);

    ASSERT_EQ(::mkfifo((directory / "fifo.vcf").c_str(), 0600), 0);
    // The two files would block in different ways: opening a FIFO for reading waits for a writer,
    // and /dev/zero has no end to read up to.
    for (const std::filesystem::path& file : {directory / "fifo.vcf", std::filesystem::path("/dev/zero")}) {
        EXPECT_FALSE(PCContactStore(file, directory / ".face").unifiedMeContactWithKeysToFetch({}, &error)) << file;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), PCContactErrorCodeUnreadable);
        EXPECT_NE(error->localizedDescription().find("not a regular file"), std::string::npos)
            << error->localizedDescription();
    }
}

/*
 * Tests the binary frame format from both sides: what the encoder writes or refuses, and what the
 * decoder accepts from arbitrary bytes. Encoder tests start from an RQXFrame, while decoder tests
 * build or alter byte vectors by hand to reach inputs that the encoder would not produce.
 * Hand-built frames need their big-endian length filled in last, otherwise a wrong length would
 * hide the fault being tested. Refusals are checked by domain, code or text where the reason
 * matters.
 */
#include "RQXWire.h"

#include "BSError.h"
#include "RQXError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Holds the wire kinds with values that are easy to damage: an integer above the signed range, a
// negative real, two-byte UTF-8, a byte of 255 and an error with its own dictionary. The round
// trip and the fuzz seed both use it, so a kind added here is covered by both.
RQXValue sampleMessage()
{
    RQXValue::UUIDBytes uuid{};
    // Multiplying by 17 gives sixteen distinct bytes, from 0 up to 15 * 17 = 255, so swapped or
    // dropped bytes show up.
    for (size_t i = 0; i < uuid.size(); ++i) uuid[i] = static_cast<uint8_t>(i * 17);
    return RQXValue::dictionary({
        {"command", RQXValue::int64(0x9999)},
        {"big", RQXValue::uint64(UINT64_MAX)},
        {"ratio", RQXValue::real(-2.5)},
        {"name", RQXValue::string("Ann \xC3\xA9")},
        {"blob", RQXValue::data({0, 1, 2, 255})},
        {"when", RQXValue::date(1'700'000'000'123'456'789)},
        {"id", RQXValue::uuid(uuid)},
        {"flags", RQXValue::array({RQXValue::boolean(true), RQXValue::null(), RQXValue::boolean(false)})},
        {"nested", RQXValue::dictionary({{"x", RQXValue::int64(-1)}})},
        {"failure", RQXValue::error("broken", {{"Code", RQXValue::int64(7)}})},
    });
}

// Wraps from the inside out: depth 0 gives the bare integer 1, and depth 3 gives [[[1]]].
RQXValue nestedArrays(int depth)
{
    RQXValue v = RQXValue::int64(1);
    for (int i = 0; i < depth; ++i) v = RQXValue::array({v});
    return v;
}

} // namespace

TEST(RQXWire, EveryKindSurvivesARoundTrip)
{
    RQXFrame frame;
    frame.kind = RQXFrameKind::Request;
    frame.id = 42;
    frame.body = sampleMessage();
    auto bytes = RQXEncodeFrame(frame);
    ASSERT_TRUE(bytes);
    BSErrorRef error;
    auto decoded = RQXDecodeFrame(bytes->data(), bytes->size(), &error);
    ASSERT_TRUE(decoded) << (error ? error->description() : "");
    EXPECT_EQ(decoded->kind, RQXFrameKind::Request);
    EXPECT_EQ(decoded->id, 42u);
    EXPECT_EQ(decoded->body, frame.body);
    EXPECT_EQ(decoded->body["failure"].errorDescription(), "broken");
}

TEST(RQXWire, ByteLayoutOfASmallMessage)
{
    RQXFrame frame;
    frame.id = 1;
    frame.body = RQXValue::dictionary({{"a", RQXValue::boolean(true)}});
    auto bytes = RQXEncodeFrame(frame);
    ASSERT_TRUE(bytes);
    // The length leaves out its own four bytes: 4 + 8 + 8 for the header fields, 5 for the
    // dictionary's type and count, 5 for the key and 2 for the boolean make 32, in a vector of 36.
    // Numbers are big-endian. A change to these bytes breaks peers that use the present layout.
    const std::vector<uint8_t> expected = {
        0, 0, 0, 32, // length of what follows
        1, 1, 0, 0, // version, kind Message, flags
        0, 0, 0, 0, 0, 0, 0, 1, // id
        0, 0, 0, 0, 0, 0, 0, 0, // reply to
        11, 0, 0, 0, 1, // dictionary of one entry
        0, 0, 0, 1, 'a', // key
        2, 1, // boolean true
    };
    EXPECT_EQ(*bytes, expected);
}

TEST(RQXWire, RefusesWhatCannotCrossAProcess)
{
    RQXFrame frame;
    frame.body = RQXValue::string("not a dictionary");
    EXPECT_FALSE(RQXEncodeFrame(frame));
    frame.body = RQXValue::dictionary({{"c", RQXValue::connection(nullptr)}});
    EXPECT_FALSE(RQXEncodeFrame(frame));
    frame.body = RQXValue::dictionary({{"s", RQXValue::string("\xFF")}});
    EXPECT_FALSE(RQXEncodeFrame(frame));
    // The enclosing dictionary adds to the depth, so arrays that alone reach the limit are too
    // many here. Two fewer arrays must pass, which keeps the limit from being applied far too
    // early.
    frame.body = RQXValue::dictionary({{"deep", nestedArrays(kRQXMaxNestingDepth)}});
    EXPECT_FALSE(RQXEncodeFrame(frame));
    frame.body = RQXValue::dictionary({{"deep", nestedArrays(kRQXMaxNestingDepth - 2)}});
    EXPECT_TRUE(RQXEncodeFrame(frame));
    // The data alone is as large as the whole message may be, so the header and key push the frame
    // over the limit.
    frame.body = RQXValue::dictionary({{"huge", RQXValue::data(RQXValue::Bytes(kRQXMaxMessageSize, 0))}});
    EXPECT_FALSE(RQXEncodeFrame(frame));
}

// The name becomes the suffix of the generated test's name, so it must be unique and made of
// characters valid in an identifier.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> body; // bytes after the 20-byte header
};

class RQXWireMalformed : public testing::TestWithParam<MalformedCase> { };

TEST_P(RQXWireMalformed, IsRefused)
{
    std::vector<uint8_t> frame = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    frame.insert(frame.end(), GetParam().body.begin(), GetParam().body.end());
    // With the true length in place, a refusal comes from the body and not from the length check.
    // For NotADictionary the vector has 26 bytes and the length is 22.
    const uint32_t length = static_cast<uint32_t>(frame.size() - 4);
    frame[0] = uint8_t(length >> 24);
    frame[1] = uint8_t(length >> 16);
    frame[2] = uint8_t(length >> 8);
    frame[3] = uint8_t(length);
    BSErrorRef error;
    EXPECT_FALSE(RQXDecodeFrame(frame.data(), frame.size(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), RQXErrorDomain);
    EXPECT_EQ(error->code(), RQXErrorCodeMalformed);
    EXPECT_FALSE(error->localizedDescription().empty());
}

// Bodies start with type 11 and a four-byte count, except the first, whose boolean is valid but
// not a dictionary. Truncated promises two entries and carries one. The huge counts and lengths
// have nothing behind them, so the decoder must check them against the bytes left. Duplicate and
// unsorted keys are refused, which leaves one valid order for a given dictionary. 0xC0 0xAF is a
// two-byte spelling of a one-byte character, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(Cases, RQXWireMalformed,
    testing::Values(MalformedCase{"NotADictionary", {2, 1}},
        MalformedCase{"UnknownType", {11, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 99}},
        MalformedCase{"BooleanTwo", {11, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 2, 2}},
        MalformedCase{"Truncated", {11, 0, 0, 0, 2, 0, 0, 0, 1, 'a', 1}},
        MalformedCase{"TrailingBytes", {11, 0, 0, 0, 0, 1}}, MalformedCase{"HugeCount", {11, 0xFF, 0xFF, 0xFF, 0xFF}},
        MalformedCase{"HugeString", {11, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
        MalformedCase{"DuplicateKey", {11, 0, 0, 0, 2, 0, 0, 0, 1, 'a', 1, 0, 0, 0, 1, 'a', 1}},
        MalformedCase{"UnsortedKeys", {11, 0, 0, 0, 2, 0, 0, 0, 1, 'b', 1, 0, 0, 0, 1, 'a', 1}},
        MalformedCase{"KeyWithNul", {11, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1}},
        MalformedCase{"OverlongUTF8", {11, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 6, 0, 0, 0, 2, 0xC0, 0xAF}},
        MalformedCase{"ErrorWithoutDescription", {11, 0, 0, 0, 1, 0, 0, 0, 1, 'e', 12, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RQXWire, RefusesBadHeaders)
{
    RQXFrame frame;
    frame.body = RQXValue::dictionary();
    auto good = *RQXEncodeFrame(frame);
    // Works on a fresh copy at each call, so one altered byte is the sole difference from a frame
    // known to decode.
    auto mutate = [&](size_t at, uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return RQXDecodeFrame(bytes.data(), bytes.size()).has_value();
    };
    EXPECT_TRUE(RQXDecodeFrame(good.data(), good.size()));
    EXPECT_FALSE(mutate(4, 2)); // version
    EXPECT_FALSE(mutate(5, 9)); // kind
    EXPECT_FALSE(mutate(5, 3)); // a reply without the id it answers
    EXPECT_FALSE(mutate(6, 1)); // flags
    // An empty dictionary gives a length of 20 + 5 = 25; claiming 99 must not make the decoder
    // read past the buffer.
    EXPECT_FALSE(mutate(3, 99)); // length does not match
    EXPECT_FALSE(RQXDecodeFrame(good.data(), 3));
    // The size is judged from the four length bytes alone, and 0 means refused, so a receiver can
    // tell before it reserves room for the rest.
    const uint8_t tooLong[4] = {0x7F, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(RQXFrameTotalSize(tooLong), 0u);
}

TEST(RQXWire, DeepNestingFromAPeerIsRefused)
{
    // Hand-made: the encoder would refuse to write this.
    std::vector<uint8_t> body = {11, 0, 0, 0, 1, 0, 0, 0, 1, 'a'};
    const int depth = 10000;
    for (int i = 0; i < depth; ++i) {
        // Type 10 with a count of one opens an array whose single element is whatever follows. Ten
        // thousand of these take 50000 bytes, and the null pushed after the loop closes the
        // innermost, so depth is the one thing wrong with the body.
        const uint8_t open[] = {10, 0, 0, 0, 1};
        body.insert(body.end(), open, open + 5);
    }
    body.push_back(1);
    BSErrorRef error;
    EXPECT_FALSE(RQXDecodeValue(body.data(), body.size(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), RQXErrorDomain);
    EXPECT_EQ(error->code(), RQXErrorCodeMalformed);
    EXPECT_EQ(error->localizedDescription(), "nested too deeply");
}

// A frame whose values would take far more memory decoded than it took on the wire is refused
// before that memory is taken; a frame of ordinary values at the same size decodes.
TEST(RQXWire, DecodedSizeIsBoundedByTheBytesReceived)
{
    // Leaves room for the header and 64 spare bytes, so the frames stay within the wire limit and
    // the refusals below must come from the decoded size.
    const size_t budget = kRQXMaxMessageSize - kRQXFrameHeaderSize - 64;
    auto frameWithBody = [](std::vector<uint8_t> body) {
        std::vector<uint8_t> frame = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        frame.insert(frame.end(), body.begin(), body.end());
        const uint32_t length = static_cast<uint32_t>(frame.size() - 4);
        for (int i = 0; i < 4; ++i) frame[size_t(i)] = uint8_t(length >> (24 - 8 * i));
        return frame;
    };
    auto putU32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    };
    // {"a": [null, null, ...]}: one byte per value on the wire.
    std::vector<uint8_t> nulls = {11, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 10};
    // Eleven bytes precede the count and the count takes four, so the nulls fill the body to
    // exactly the budget.
    const uint32_t count = uint32_t(budget - nulls.size() - 4);
    putU32(nulls, count);
    nulls.insert(nulls.end(), count, 1);
    // {"a": [[], [], ...]}: five bytes per empty array.
    std::vector<uint8_t> arrays = {11, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 10};
    // The size is read before the count is appended, so 11 + 4 is the same 15 that the loop below
    // subtracts. The two must agree, or the body would be refused as truncated or trailing
    // instead.
    putU32(arrays, uint32_t((budget - arrays.size() - 4) / 5));
    for (size_t i = 0; i < (budget - 15) / 5; ++i) arrays.insert(arrays.end(), {10, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"nulls", frameWithBody(nulls), false},
        {"empty arrays", frameWithBody(arrays), false},
        {"one large data",
            *RQXEncodeFrame(RQXFrame{RQXFrameKind::Message, 1, 0,
                RQXValue::dictionary({{"d", RQXValue::data(RQXValue::Bytes(budget - 64, 7))}})}),
            true},
        {"many small entries",
            *RQXEncodeFrame(RQXFrame{RQXFrameKind::Message, 1, 0,
                [] {
                    RQXValue::Dictionary entries;
                    for (int i = 0; i < 2000; ++i) entries.emplace("key" + std::to_string(i), RQXValue::int64(i));
                    return RQXValue::dictionary(std::move(entries));
                }()}),
            true},
    };
    for (const auto& c : cases) {
        BSErrorRef error;
        EXPECT_EQ(RQXDecodeFrame(c.frame.data(), c.frame.size(), &error).has_value(), c.accepted) << c.name;
        if (!c.accepted) {
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->code(), RQXErrorCodeMalformed) << c.name;
            // The code is shared with other malformed input, so the text is what proves that the
            // size limit was the cause.
            EXPECT_EQ(error->localizedDescription(), "message decodes larger than its limit") << c.name;
        }
    }
}

// Random and mutated frames for a bounded number of rounds: the decoder must refuse or accept
// without crashing, and whatever it accepts must encode back to the same bytes.
TEST(RQXWire, FuzzedFramesNeverCrashTheDecoder)
{
    // A fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    std::mt19937 random(20261221);
    RQXFrame seedFrame;
    seedFrame.body = RQXValue::dictionary({{"command", RQXValue::int64(288)}, {"all", sampleMessage()}});
    const auto seed = *RQXEncodeFrame(seedFrame);
    size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes = seed;
        const int mutations = 1 + int(random() % 8);
        for (int m = 0; m < mutations; ++m) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] = uint8_t(random()); break;
            case 1: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
            case 2: bytes.erase(bytes.begin() + long(at)); break;
            case 3: bytes.insert(bytes.begin() + long(at), uint8_t(random())); break;
            }
            // Erasing may empty the vector, and the next position is taken modulo its size, so one
            // byte is kept to avoid a division by zero.
            if (bytes.empty()) bytes.push_back(0);
        }
        if (round % 4 == 0 && bytes.size() >= 4) {
            // Keep the length honest now and then so the body decoder gets exercised.
            const uint32_t length = uint32_t(bytes.size() - 4);
            bytes[0] = uint8_t(length >> 24);
            bytes[1] = uint8_t(length >> 16);
            bytes[2] = uint8_t(length >> 8);
            bytes[3] = uint8_t(length);
        }
        auto frame = RQXDecodeFrame(bytes.data(), bytes.size());
        if (frame) {
            ++accepted;
            auto again = RQXEncodeFrame(*frame);
            ASSERT_TRUE(again);
            // Holds because a value has one accepted encoding. A decoder that let through unsorted
            // keys or ignored flags would fail here.
            EXPECT_EQ(*again, bytes);
        }
    }
    // Pure noise of 0 to 63 bytes, the empty input included, goes straight to the value decoder
    // without a frame check in front. The results are dropped, since not crashing is the whole
    // test.
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> bytes(random() % 64);
        for (auto& b : bytes) b = uint8_t(random());
        (void)RQXDecodeValue(bytes.data(), bytes.size());
    }
    SUCCEED() << accepted << " mutated frames were still well-formed";
}

#include "TKImage.h"

#include "BSFileManager.h"
#include "BSTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    appendBigEndian(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    appendBigEndian(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A valid black-and-white PNG of width × height pixels: small to keep, large to decode.
std::vector<uint8_t> blackPNG(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, greyscale
    appendChunk(png, "IHDR", header);
    const std::vector<uint8_t> raw(static_cast<size_t>(height) * (1 + (width + 7) / 8), 0);
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> compressed(compressedSize);
    EXPECT_EQ(compress(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    compressed.resize(compressedSize);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

// A picture from outside is measured by its header before decoding: what no screen shows
// (5000 pixels a side would take 100 MB decoded) is refused, from data and from a file alike;
// a FIFO in a picture's place is not waited on.
TEST(TKImage, PicturesBeyondAScreenAreRefusedBeforeDecoding)
{
    const auto small = blackPNG(64, 32);
    const auto size = TKImage::pixelSizeOfPNGData(small);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (std::pair<uint32_t, uint32_t>{64, 32}));
    auto image = TKImage::imageWithPNGData(small);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 64);

    const auto huge = blackPNG(5000, 5000);
    EXPECT_LT(huge.size(), 100000u);
    EXPECT_EQ(TKImage::pixelSizeOfPNGData(huge), (std::pair<uint32_t, uint32_t>{5000, 5000}));
    EXPECT_FALSE(TKImage::imageWithPNGData(huge));
    EXPECT_FALSE(TKImage::imageWithPNGData(blackPNG(TKMaximumImagePixelSide + 1, 1)));
    EXPECT_FALSE(TKImage::pixelSizeOfPNGData(std::vector<uint8_t>{'n', 'o'}));

    BSTestTemporaryDirectory directory;
    ASSERT_TRUE(
        BSFileManager::defaultManager().writeAtomically(directory / "huge.png", std::span<const uint8_t>(huge)));
    EXPECT_FALSE(TKImage::imageWithContentsOfFile(directory / "huge.png"));
    ASSERT_TRUE(
        BSFileManager::defaultManager().writeAtomically(directory / "small.png", std::span<const uint8_t>(small)));
    EXPECT_TRUE(TKImage::imageWithContentsOfFile(directory / "small.png"));
    ASSERT_EQ(::mkfifo((directory / "fifo.png").c_str(), 0600), 0);
    EXPECT_FALSE(TKImage::imageWithContentsOfFile(directory / "fifo.png"));
}

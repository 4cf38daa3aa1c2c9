#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image_file_check.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

// A picture with detail enough that its compressed data holds every kind of byte, 0xFF among them.
std::vector<std::uint8_t> noisy_pixels(int width, int height, int channels) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    std::uint32_t state = 12345;
    for (auto& value : pixels) {
        state = state * 1103515245u + 12345u;
        value = static_cast<std::uint8_t>(state >> 16);
    }
    return pixels;
}

// Every file the viewer writes or fetches may be cut anywhere: no cut of a whole picture passes as whole,
// while the picture itself does, also with bytes after its end.
TEST(ImageFileCheck, WholePicturesPassAndNoCutOfThemDoes) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"baseline JPEG", test_support::jpeg_file(noisy_pixels(40, 30, 3), 40, 30, 90)},
        {"progressive JPEG with restart markers",
         test_support::jpeg_file(noisy_pixels(40, 30, 3), 40, 30, 90,
                                 test_support::JpegForm::ProgressiveWithRestarts)},
        {"RGB PNG", test_support::png_file(noisy_pixels(40, 30, 3), 40, 30, test_support::PngColour::Rgb)},
        {"palette PNG",
         test_support::png_file(std::vector<std::uint8_t>(20 * 10, 1), 20, 10,
                                test_support::PngColour::Palette, {0, 0, 0, 255, 200, 10, 10, 128})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 100u);
        EXPECT_TRUE(imaging::is_whole_image(c.bytes));
        EXPECT_TRUE(imaging::is_whole_image(c.bytes + std::string(7, '\0')));
        for (std::size_t length = 0; length < c.bytes.size(); ++length) {
            if (imaging::is_whole_image(c.bytes.substr(0, length))) ADD_FAILURE() << "cut at " << length;
        }
    }
}

TEST(ImageFileCheck, WhatIsNoPictureFails) {
    const std::string png = test_support::png_file(noisy_pixels(8, 8, 3), 8, 8, test_support::PngColour::Rgb);
    std::string huge_chunk = png.substr(0, 8) + std::string("\xFF\xFF\xFF\xF0IHDR", 8) + png.substr(16);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"an HTML page", "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>\n"},
        {"a JPEG signature alone", std::string("\xFF\xD8\xFF\xE0", 4)},
        {"a chunk longer than the file", huge_chunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(imaging::is_whole_image(c.bytes));
    }

    const test_support::TempDir dir;
    test_support::write_text_file(dir / "map.png", png);
    EXPECT_TRUE(imaging::is_whole_image_file(dir / "map.png"));
    EXPECT_FALSE(imaging::is_whole_image_file(dir / "missing.png"));
}

// The PNG chunk CRC-32 (ISO 3309), bit by bit, to forge chunks that pass it.
std::uint32_t png_crc(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void put_big_endian(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFFu);
}

// A PNG whose header announces `width` × `height`, with the header's CRC made to match.
std::string png_announcing(std::string png, std::uint32_t width, std::uint32_t height) {
    put_big_endian(png, 16, width, 4);
    put_big_endian(png, 20, height, 4);
    put_big_endian(png, 29, png_crc(png.substr(12, 17)), 4);
    return png;
}

// A JPEG whose frame header announces `width` × `height`.
std::string jpeg_announcing(std::string jpeg, std::uint32_t width, std::uint32_t height) {
    const std::size_t frame = jpeg.find(std::string("\xFF\xC0", 2));
    put_big_endian(jpeg, frame + 5, height, 2);
    put_big_endian(jpeg, frame + 7, width, 2);
    return jpeg;
}

// A picture whose bytes were changed in transit, or that announces more pixels than the viewer converts,
// counts as damaged, so that the next pick fetches it again; a sound one of the same kind passes.
TEST(ImageFileCheck, ChangedBytesAndUnconvertibleSizesFail) {
    const std::string png =
        test_support::png_file(noisy_pixels(40, 30, 3), 40, 30, test_support::PngColour::Rgb);
    const std::string jpeg = test_support::jpeg_file(noisy_pixels(40, 30, 3), 40, 30, 90);
    const std::size_t data = png.find("IDAT") + 4 + 10;
    std::string flipped = png;
    flipped[data] = static_cast<char>(flipped[data] ^ 0x01);
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"PNG re-announcing its own size", png_announcing(png, 40, 30), true},
        {"PNG with a changed IDAT byte", flipped, false},
        {"PNG of 100000 x 100000 pixels", png_announcing(png, 100000, 100000), false},
        {"PNG of 0 x 30 pixels", png_announcing(png, 0, 30), false},
        {"JPEG re-announcing its own size", jpeg_announcing(jpeg, 40, 30), true},
        {"JPEG of 65000 x 65000 pixels", jpeg_announcing(jpeg, 65000, 65000), false},
        {"JPEG of 40 x 0 pixels", jpeg_announcing(jpeg, 40, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imaging::is_whole_image(c.bytes), c.whole);
    }
}

}  // namespace

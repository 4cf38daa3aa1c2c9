/*
 * Checks the Base64 encoder against fixed texts, the decoder against known vectors, and the two
 * against each other by a round trip. The decoder skips spaces and line breaks, even inside a
 * group, but answers incomplete or wrongly padded groups with a viewer::Error of one fixed
 * message.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "imaging/base64.h"

namespace {

TEST(Base64, PaddingOfTheLastGroup) {
    EXPECT_EQ(imaging::base64_encode(""), "");
    EXPECT_EQ(imaging::base64_encode("M"), "TQ==");
    EXPECT_EQ(imaging::base64_encode("Ma"), "TWE=");
    EXPECT_EQ(imaging::base64_encode("Man"), "TWFu");
    // The length is given because the literal holds a zero byte, which would end a C string. The
    // 24 bits of FF FE 00 split into 63, 63, 56 and 0: '/', '/', '4' and 'A'.
    EXPECT_EQ(imaging::base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, DecodesEveryByteAndTheStandardVectors) {
    // RFC 4648, section 10, and the two characters past the letters and digits.
    const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                      {"Zg==", "f"},
                                                                      {"Zm8=", "fo"},
                                                                      {"Zm9v", "foo"},
                                                                      {"Zm9vYg==", "foob"},
                                                                      {"Zm9vYmE=", "fooba"},
                                                                      {"Zm9vYmFy", "foobar"},
                                                                      {"+/+/", "\xfb\xff\xbf"},
                                                                      {"AAAA", std::string(3, '\0')}};
    for (const auto& [text, bytes] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(imaging::base64_decode(text), bytes);
    }
    // Every byte value, at each of the three places in a group, and every length of the last group.
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int value = 0; value < 256; ++value)
            all += static_cast<char>((value * (round + 1) + round) & 0xFF);
    // 768, 767 and 766 bytes leave three, two and one in the last group, so the encoded texts end
    // in no, one and two '='.
    for (std::size_t length : {all.size(), all.size() - 1, all.size() - 2}) {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(imaging::base64_decode(imaging::base64_encode(bytes)), bytes);
    }
}

TEST(Base64, SkipsBlanksAndRejectsMalformedText) {
    EXPECT_EQ(imaging::base64_decode("QU\r\nJD\n"), "ABC");
    EXPECT_EQ(imaging::base64_decode(" QU JD "), "ABC");
    // "Q===" fills its group but carries 6 bits, too few for a byte; "QQ==QUJD" goes on after its
    // padding; the others stop inside a group.
    for (const char* bad : {"QUJ", "QQ", "QQ=", "Q===", "QQ==QUJD", "QUJDQ"}) {
        SCOPED_TRACE(bad);
        try {
            imaging::base64_decode(bad);
            ADD_FAILURE() << "accepted";
        } catch (const viewer::Error& error) {
            EXPECT_STREQ(error.what(), "The image data is not valid Base64.");
        }
    }
}

}  // namespace

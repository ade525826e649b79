#include "service/Base64.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <algorithm>
#include <random>

namespace halvorn {
namespace {

constexpr std::string_view kStandardTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

TEST(Base64, TableIsTheStandardAlphabetInAnotherOrderThenThePad) {
    ASSERT_EQ(kBase64Table.size(), 65u);
    EXPECT_EQ(kBase64Table.back(), '=');
    std::string sorted(kBase64Table.substr(0, 64)), standard(kStandardTable.substr(0, 64));
    std::sort(sorted.begin(), sorted.end());
    std::sort(standard.begin(), standard.end());
    EXPECT_EQ(sorted, standard);  // each alphabet character exactly once, no CR or LF
    EXPECT_NE(kBase64Table, kStandardTable);
}

// Expected texts are written in the standard alphabet so that they can be read.
TEST(Base64, EncodeEdgeCases) {
    const std::string line(76, 'A');  // 57 zero bytes
    const struct {
        std::string data;
        bool lineBreaks;
        std::string text;
    } cases[] = {
        {"", false, ""},
        {"", true, ""},
        {"f", false, "Zg=="},
        {"fo", false, "Zm8="},
        {"foo", false, "Zm9v"},
        {"foobar", true, "Zm9vYmFy"},
        {std::string(57, '\0'), true, line + "\r\n"},
        {std::string(58, '\0'), true, line + "\r\nAA=="},
        {std::string(59, '\0'), true, line + "\r\nAAA="},
        {std::string(114, '\0'), true, line + "\r\n" + line + "\r\n"},
        {std::string(57, '\0'), false, line},
        {std::string(171, '\0'), false, std::string(228, 'A')},
        {"\xFF\xFE\xFD", false, "//79"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(c.data, c.lineBreaks, kStandardTable), c.text) << c.data.size() << " " << c.lineBreaks;
}

TEST(Base64, DecodeEdgeCases) {
    const struct {
        std::string text;
        std::string data;
    } cases[] = {
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},       // breaks between groups are skipped
        {" Zm9v\t!YmFy ~", "foobar"},          // so is anything else outside the table
        {"Zm9vYmE", "foo"},                    // a short last group is dropped
        {"Zm9vY", "foo"},
        {"Zg==", "f"},
        {"Zg=x", "f"},                         // third "=" gives one byte, whatever follows
        {"Zm8=", "fo"},
        {"Zg==Zm8=", "ffo"},                   // two encodings one after the other
        {"Z!9v", "\x63\xFF\x6F"},              // inside a group an unknown character counts as all bits set
        {"Zm\r\n9v", "f\x5F\xBF"},            // a break inside a group is not skipped
        {"====", "\x04"},                      // the pad counts as 64 at a group start
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text, kStandardTable), c.data) << c.text;
}

TEST(Base64, RoundTripOfRandomBytesWithBothSettings) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 400);
    std::string twoInOne, bothTexts;
    for (int i = 0; i < 300; ++i) {
        std::string data(static_cast<std::size_t>(length(rng)), '\0');
        for (char& c : data) c = static_cast<char>(byte(rng));
        for (const bool lineBreaks : {false, true}) {
            const std::string text = Base64Encode(data, lineBreaks);
            EXPECT_EQ(Base64Decode(text), data) << i << " " << lineBreaks;
            EXPECT_EQ(text.find_first_of("\r\n") != std::string::npos, lineBreaks && data.size() >= 57);
        }
        if (i < 2) {
            twoInOne += data;
            bothTexts += Base64Encode(data, i == 1);
        }
    }
    EXPECT_EQ(Base64Decode(bothTexts), twoInOne);
}

TEST(Base64, StandardTableGivesStandardBase64) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 200);
    for (int i = 0; i < 200; ++i) {
        std::string data(static_cast<std::size_t>(length(rng)), '\0');
        for (char& c : data) c = static_cast<char>(byte(rng));
        // libsodium's encoder, an independent reference for the standard alphabet.
        std::string reference(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(reference.data(), reference.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size(), sodium_base64_VARIANT_ORIGINAL);
        reference.resize(reference.size() - 1);  // its terminating zero
        EXPECT_EQ(Base64Encode(data, false, kStandardTable), reference);
        EXPECT_EQ(Base64Decode(reference, kStandardTable), data);
    }
    EXPECT_NE(Base64Encode("foobar", false), "Zm9vYmFy");  // our own table is in use by default
}

}  // namespace
}  // namespace halvorn

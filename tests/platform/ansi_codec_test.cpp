/*
 * Checks conversion between UTF-8 and GB18030 against tables of literal bytes: both directions,
 * the encoded length, the validity check and the handling of bad input. Expected bytes are spelled
 * out as hex escapes, so they don't depend on the codec being tested. Each table check prints its
 * input, so a failure names the row.
 */
#include "platform/AnsiCodec.h"

#include <gtest/gtest.h>

namespace halvorn {
namespace {

TEST(AnsiCodec, ConvertsBetweenUtf8AndGb18030) {
    const struct {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"", ""},
        {"login_email=a@b.c", "login_email=a@b.c"},
        {"中", "\xD6\xD0"},
        {"體", "\xF3\x77"},          // second byte is the ASCII letter w
        {"€", "\xA2\xE3"},           // differs from GBK
        {"😀", "\x94\x39\xFC\x36"},  // four bytes; GBK has no form for it
        {"a&b+c=d e密码%", "a&b+c=d e\xC3\xDC\xC2\xEB%"},
    };
    // Every row runs both ways, so a pair belongs here only if it survives the round trip.
    for (const auto& c : cases) {
        EXPECT_EQ(ToAnsi(c.utf8), c.ansi) << c.utf8;
        EXPECT_EQ(FromAnsi(c.ansi), c.utf8) << c.utf8;
    }
}

TEST(AnsiCodec, LengthCountsGb18030Bytes) {
    const struct {
        const char* utf8;
        std::size_t length;
    } cases[] = {{"", 0}, {"abc", 3}, {"ab中", 4}, {"中文", 4}, {"😀", 4}, {"a😀", 5}};
    for (const auto& c : cases) EXPECT_EQ(AnsiLength(c.utf8), c.length) << c.utf8;
}

TEST(AnsiCodec, InvalidInputIsReplacedBytewiseAndConversionGoesOn) {
    // The literals are split, as in "a\xFF" "b", because a hex escape would otherwise take the b
    // as another digit.
    const struct {
        std::string in;
        std::string toAnsi;
    } toAnsi[] = {
        {"a\xFF" "b", "a?b"},
        {"\xE4\xB8", "??"},                 // cut-off sequence
        {"\xC0\x80x", "??x"},               // overlong
        {"\xED\xA0\x80中", "???\xD6\xD0"},  // surrogate
    };
    for (const auto& c : toAnsi) EXPECT_EQ(ToAnsi(c.in), c.toAnsi) << c.in;

    // U+FFFD in UTF-8. Only the byte that can't be decoded becomes one: in 81 30 the 30 stays as
    // the digit 0.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::string fromAnsi;
    } fromAnsi[] = {
        {"a\x80" "b", "a" + r + "b"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xD6\xD0\xD6", "中" + r},  // lead byte at the end
        {"\x81\x30", r + "0"},      // cut-off four-byte form
    };
    for (const auto& c : fromAnsi) EXPECT_EQ(FromAnsi(c.in), c.fromAnsi) << c.in;
}

TEST(AnsiCodec, LongInputCrossesConversionBuffers) {
    std::string utf8;
    // Each round adds 4 UTF-8 bytes but 3 in GB18030 (2 + 1), hence 15000 for 5000 rounds.
    for (int i = 0; i < 5000; ++i) utf8 += "中a";
    const std::string ansi = ToAnsi(utf8);
    EXPECT_EQ(ansi.size(), 15000u);
    EXPECT_EQ(FromAnsi(ansi), utf8);
}

TEST(AnsiCodec, Utf8Validity) {
    // F4 90 80 80 would be U+110000, just past the last code point.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},           {"abc", true},           {"中文", true},           {"😀", true},
        {"\x80", false},      {"\xC0\x80", false},     {"\xE4\xB8", false},      {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xD6\xD0", false},  // GB18030 bytes of 中
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace halvorn

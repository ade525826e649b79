/*
 * Pins the small tables and helpers of the core by value: time text, line lookups, the session
 * reset and the action names. No test needs a fixture or a file, so a failure points straight at
 * the table or function it names.
 */
#include "core/ComVar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace halvorn {
namespace {

// Hours are neither wrapped nor cut to two digits: 360000 / 3600 gives 100. A negative count stays
// whole in the seconds field, so -300 does not become minus five minutes.
TEST(SecondsToText, FormatsHoursMinutesSeconds) {
    const struct {
        std::int32_t seconds;
        const char* text;
    } cases[] = {
        {300, "00时05分00秒"},   {0, "00时00分00秒"},       {59, "00时00分59秒"},
        {60, "00时01分00秒"},    {3661, "01时01分01秒"},    {3599, "00时59分59秒"},
        {3600, "01时00分00秒"},  {360000, "100时00分00秒"},
        // printf's "%.2d": a sign before the two digits.
        {-5, "00时00分-05秒"},   {-300, "00时00分-300秒"},  {INT32_MAX, "596523时14分07秒"},
        {INT32_MIN, "00时00分-2147483648秒"},
    };
    for (const auto& c : cases) EXPECT_EQ(SecondsToText(c.seconds), c.text) << c.seconds;
}

// A miss gives an empty string. Keys match whole: neither the prefix "默" nor the longer "默认x"
// finds "默认".
TEST(LineVocabulary, LookupsIgnoreCaseAndNeverFail) {
    const struct {
        const ValueList& list;
        const char* key;
        const char* value;
    } cases[] = {
        {R_lines(), "Default", "默认"}, {R_lines(), "FOREIGN", "国外"}, {R_lines(), "unicom", ""},
        {R_lines(), "", ""},            {R_LineNos(), "国外", "5"},    {R_LineNos(), "", ""},
        {R_LineNos(), "默", ""},        {R_LineNos(), "默认x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.list.Value(c.key), c.value) << c.key;
}

// The index ties the tables together: code 4 is "cmc", its label "移动", its number "4".
TEST(LineVocabulary, ThreeFormsAgreeForEveryLine) {
    for (std::size_t n = 0; n < LineCodes.size(); ++n) {
        const std::string label = R_lines().Value(LineCodes[n]);
        EXPECT_EQ(label, LineLabels[n]);
        EXPECT_EQ(R_LineNos().Value(label), std::to_string(n));
    }
    EXPECT_EQ(LineCodes[4], "cmc");
    EXPECT_EQ(R_lines().Value("cmc"), "移动");
}

// CurrentDomainId is emptied too, while UserName and AppPath survive.
TEST(SessionState, InitVarsResetsOnlyTheStartFlags) {
    SessionState s;
    s.UserName = "a@b.c";
    s.IsLogin = true;
    s.AppPath = "/home/a/";
    s.CurrentDomainId = "7";
    InitVars(s);
    EXPECT_TRUE(s.FirstActivate);
    EXPECT_FALSE(s.AutoLogin);
    EXPECT_FALSE(s.IsLogin);
    EXPECT_EQ(s.CurrentDomainId, "");
    EXPECT_EQ(s.UserName, "a@b.c");
    EXPECT_EQ(s.AppPath, "/home/a/");
}

// The constants index ApiActions, so both must keep the same order.
TEST(ApiActions, NumbersMatchNames) {
    EXPECT_EQ(ApiActions[kInfoVersion], "Info.Version");
    EXPECT_EQ(ApiActions[kDomainList], "Domain.List");
    EXPECT_EQ(ApiActions[kRecordList], "Record.List");
    EXPECT_EQ(ApiActions[kRecordStatus], "Record.Status");
}

}  // namespace
}  // namespace halvorn

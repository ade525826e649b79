/*
 * Pins the exact text of form-encoded values and of the parameter strings built from them,
 * comparing whole strings with literals. Text outside ASCII is escaped as its GB18030 bytes, so 密
 * becomes %C3%DC. The builders' values follow the same encoding rules that the first test checks.
 */
#include "service/ApiParams.h"

#include <gtest/gtest.h>

namespace halvorn {
namespace {

TEST(FormEncode, EncodesGb18030BytesByTheFormRules) {
    // A space turns into + and a real plus into %2B, so the two stay distinct for whoever decodes
    // them. The characters * - . _ pass unchanged, while ~ is escaped. 體 is the bytes F3 77, and
    // 77 is the letter w, hence %F3w.
    const struct {
        std::string value;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"demo@qelvio.example", "demo%40qelvio.example"},
        {"a&b+c=d e密码%", "a%26b%2Bc%3Dd+e%C3%DC%C2%EB%25"},
        {"~!/'()", "%7E%21%2F%27%28%29"},
        {"\t\r\n\x7F", "%09%0D%0A%7F"},
        {"示例.cn", "%CA%BE%C0%FD.cn"},
        {"體", "%F3w"},  // a trail byte that is an ASCII letter stays a letter
        {"€", "%A2%E3"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormEncode(c.value), c.encoded) << c.value;
}

TEST(ApiParams, EachActionInTheCataloguesOrder) {
    using namespace params;
    // The builders run while this table is filled, before the first comparison. A non-empty result
    // starts with &, and a changed parameter order fails as surely as a wrong value.
    const struct {
        std::string built;
        std::string expected;
    } cases[] = {
        {DomainCreate("示例.cn"), "&domain=%CA%BE%C0%FD.cn"},
        {DomainList(), ""},
        {DomainRemove("10"), "&domain_id=10"},
        {DomainStatus("10", kDisable), "&domain_id=10&status=disable"},
        {DomainStatus("10", kEnable), "&domain_id=10&status=enable"},
        {RecordCreate("10", "www", "A", "tel", "192.0.2.9", "10", "3600"),
         "&domain_id=10&sub_domain=www&record_type=A&record_line=tel&value=192.0.2.9&mx=10&ttl=3600"},
        {RecordList("11"), "&domain_id=11"},
        {RecordModify("10", "101", "博客", "TXT", "default", "v=spf1 a&b", "5", "600"),
         "&domain_id=10&record_id=101&sub_domain=%B2%A9%BF%CD&record_type=TXT&record_line=default"
         "&value=v%3Dspf1+a%26b&mx=5&ttl=600"},
        {RecordRemove("10", "101"), "&domain_id=10&record_id=101"},
        {RecordStatus("10", "104", kEnable), "&domain_id=10&record_id=104&status=enable"},
        // A value cannot smuggle in another parameter.
        {RecordRemove("10&record_id=1", "2"), "&domain_id=10%26record_id%3D1&record_id=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

}  // namespace
}  // namespace halvorn

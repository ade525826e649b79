// The quick read of an answer's status code must never decide otherwise than
// the full parse: whenever it gives a text, XmlDocument gives the same text;
// everything else it leaves to XmlDocument.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/AnsiCodec.h"
#include "platform/XmlDocument.h"

namespace halvorn {
namespace {

// What the full parse reads, nullopt where it rejects the document or the read throws.
std::optional<std::string> Full(const std::string& bytes) {
    try {
        const XmlDocument doc(bytes);
        return doc.DocumentElement().Child(0).ChildText("code");
    } catch (const XmlError&) {
        return std::nullopt;
    }
}

std::optional<std::string> Quick(const std::string& bytes) { return QuickFirstChildText(bytes, "code"); }

const std::string kUtf8Answer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<qelvio>\n  <status>\n    <code>-8</code>\n    <message>登录失败</message>\n  </status>\n"
    "  <domains>\n    <domain><id>10</id><name>示例.cn</name></domain>\n  </domains>\n</qelvio>\n";
const std::string kGbAnswer =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n"
    "<qelvio>\n  <status>\n    <code>1</code>\n    <message>" + ToAnsi("操作成功") + "</message>\n  </status>\n"
    "  <domains>\n    <domain><id>11</id><name>" + ToAnsi("示例.cn") + "</name><records>1</records></domain>\n"
    "  </domains>\n</qelvio>\n";

TEST(XmlQuickRead, PlainAnswersReadAsTheFullParseReadsThem) {
    const struct {
        std::string bytes;
        std::string code;
    } cases[] = {
        {kUtf8Answer, "-8"},
        {kGbAnswer, "1"},
        {"<r><s><code>1</code></s></r>", "1"},  // no declaration: UTF-8
        {"<?xml version='1.0' encoding='gbk'?><r><s><m>\xE9\x46</m><code>7</code></s></r>", "7"},
        {"<?xml version = \"1.0\"  ?>\n\n<r >\n<s\t><x/><code >0</code ><code>2</code></s></r >\n\n", "0"},
        {"<r><s><code/></s><s><code>5</code></s></r>", ""},
        {"<r><s><code></code></s></r>", ""},
        {"<r><s><a><code>9</code></a><code> 3 </code></s></r>", " 3 "},  // only direct children count
        {"<r><s><code>  a\tb  </code></s></r>", "  a\tb  "},
        {"<r><s><code>x>y</code><deep><a><b><c/></b></a></deep></s><list/></r>", "x>y"},
        {"<r><s><code>\xE2\x82\xAC\xF0\x9F\x98\x80</code></s></r>", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Full(c.bytes), c.code) << c.bytes;  // the fixture itself reads so
        EXPECT_EQ(Quick(c.bytes), c.code) << c.bytes;
    }
}

TEST(XmlQuickRead, LeavesAnythingOutsideThePlainFormToTheFullParse) {
    const std::optional<std::string> none;
    const struct {
        std::string bytes;
        std::optional<std::string> full;  // what the full parse reads
    } cases[] = {
        // read by the full parse, some of them otherwise than their bytes say
        {"<r><s><code>a&amp;b</code></s></r>", "a&b"},
        {"<r><s><code><![CDATA[1]]></code></s></r>", "1"},
        {"<?xml version=\"1.0\"?><?pi x?><r><s><code>1</code></s></r>", "1"},
        {"<!DOCTYPE r [<!ENTITY e \"9\">]><r><s><code>1</code></s></r>", "1"},
        {"<r><s a=\"1\"><code>1</code></s></r>", "1"},
        {"<r xmlns:q=\"urn:q\"><q:s><code>1</code></q:s></r>", "1"},
        {"\xEF\xBB\xBF<r><s><code>1</code></s></r>", "1"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><r><s><code>1</code></s></r>", "1"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><s><code>1</code></s></r>", "1"},
        {"<?xml version=\"1.0\" encoding=\"GB18030\"?><r><s><code>1</code></s></r>", "1"},
        {"<r><s><code>  </code></s></r>", "  "},
        {"<r><s><code>1\r\n</code></s></r>", "1\n"},
        {"<r><s><code>1<b>2</b></code></s></r>", "12"},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r><s><code>\xB3\xC9</code></s></r>", "成"},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r><s><code>1</code><m>\x81\x30\x81\x30</m></s></r>", "1"},
        // without a code for the full parse
        {"<r><!-- c --><s><code>1</code></s></r>", none},
        {"<r>text<s><code>1</code></s></r>", none},
        {"<r><s/><t><code>1</code></t></r>", none},
        {"<r><s><id>1</id></s></r>", none},
        {"<r/>", none},
        // rejected by the full parse
        {"", none},
        {"<r><s><code>1</code></s></r>trailing", none},
        {"<r><s><code>1</code></s></r><r/>", none},
        {"<r><s><code>1</code></t></r>", none},
        {"<r><s><code>1</code></s>", none},
        {"<r><s><code>\xD6\xD0</code></s></r>", none},
        {"<r><s><code>\xEF\xBF\xBF</code></s></r>", none},
        {"<r><s><code>\xED\xA0\x80</code></s></r>", none},
        {"<r><s><code>a]]>b</code></s></r>", none},
        {"<r><s><code>\x01</code></s></r>", none},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r><s><code>1</code><m>\x80\xFF</m></s></r>", none},
        {" <?xml version=\"1.0\"?><r><s><code>1</code></s></r>", none},
        {"<?xml version=\"1.0\"encoding=\"UTF-8\"?><r><s><code>1</code></s></r>", none},
        {"<?xml version=\"2.0\"?><r><s><code>1</code></s></r>", none},
        {"<html><body><p>Server Error</body></html>", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Full(c.bytes), c.full) << c.bytes;
        EXPECT_EQ(Quick(c.bytes), std::nullopt) << c.bytes;
    }

    std::string deep = "<r><s><code>1</code></s>";
    for (int i = 0; i < 100; ++i) deep += "<d>";
    for (int i = 0; i < 100; ++i) deep += "</d>";
    EXPECT_EQ(Full(deep + "</r>"), "1");
    EXPECT_EQ(Quick(deep + "</r>"), std::nullopt);
    const std::string large = "<r><s><code>1</code></s><m>" + std::string(1u << 20, 'x') + "</m></r>";
    EXPECT_EQ(Full(large), "1");
    EXPECT_EQ(Quick(large), std::nullopt);
}

// Every cut-off answer and every answer with one byte changed: the quick read
// gives nothing the full parse would not give.
TEST(XmlQuickRead, NeverAcceptsWhatTheFullParseRejectsOrReadsOtherwise) {
    const char replacements[] = {'<', '>', '/', '&', ']', ' ', 'x', '"', '?', '\0', '\x80', '\xFF', '\xB3'};
    for (const std::string& answer : {kUtf8Answer, kGbAnswer}) {
        const std::size_t end = answer.find_last_not_of('\n') + 1;
        for (std::size_t cut = 0; cut < end; ++cut) {
            const std::string part = answer.substr(0, cut);
            ASSERT_EQ(Full(part), std::nullopt) << cut;
            EXPECT_EQ(Quick(part), std::nullopt) << cut;
        }
        int decided = 0;
        for (std::size_t at = 0; at < answer.size(); ++at) {
            for (const char c : replacements) {
                std::string changed = answer;
                changed[at] = c;
                const std::optional<std::string> quick = Quick(changed);
                if (!quick) continue;
                ++decided;
                EXPECT_EQ(Full(changed), quick) << at << " " << static_cast<int>(c);
            }
        }
        EXPECT_GT(decided, 0);  // changes inside texts keep the answer plain
    }
}

// The quick read takes every double-byte GB18030 character as one the full
// parse reads; that holds as long as iconv maps them all to characters of XML.
TEST(XmlQuickRead, EveryDoubleByteCharacterIsOneTheFullParseReads) {
    std::string text;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) text += {static_cast<char>(lead), static_cast<char>(trail)};
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><r><s><code>1</code><m>" + text + "</m></s></r>";
    EXPECT_EQ(Full(answer), "1");
    EXPECT_EQ(Quick(answer), "1");
}

}  // namespace
}  // namespace halvorn

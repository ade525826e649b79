/*
 * Holds XmlListReader, which takes a list answer piece by piece, to the results of the tree.
 * AsTree reads a document whole and AsStream feeds the same bytes in pieces of a given size; both
 * give a ListReading, and comparing the two replaces written-out expected results, for refused
 * documents too. The later table stays close to the service's own layout and runs each document
 * with the quick read on and off. One test drives the reader directly, with Feed for each piece,
 * then Finish, then Status, to see when the items are handed over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/XmlDocument.h"
#include "support/list_reading.h"

namespace halvorn {
namespace {

using Reading = test::ListReading;
using test::AsStream;
using test::AsTree;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kGbDecl = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";
// This and kItem are plain ASCII, so the same bytes can stand under either declaration, or under
// none.
const std::string kStatus = "<status><code>1</code></status>";
const std::string kItem = "<r><id>1</id><name>a</name><value>v</value></r>";

// The streaming reader reads and refuses what the tree reads and refuses,
// wherever the pieces fall: each document is fed whole and in pieces down
// to single bytes, so that every boundary of a token or of a character of
// GB18030 is met.
TEST(XmlListReader, ReadsAndRefusesWhatTheTreeDoes) {
    const std::string longText(70000, 'x');  // longer than a piece of the parse
    // Each round adds 1008 bytes, so the loop stops after 1041 rounds with 1,049,328 bytes, just
    // over a mebibyte of comments before the document element.
    std::string longProlog;
    while (longProlog.size() < (1u << 20) + 100) longProlog += "<!--" + std::string(1000, '.') + "-->\n";
    // No expected result stands beside a document, since the tree supplies it; the first member
    // only names the case in a failure message. NUL bytes are added as std::string(1, '\0'),
    // because a literal joined to a string ends at its first NUL and the bytes behind it would be
    // lost.
    const struct {
        const char* what;
        std::string doc;
    } cases[] = {
        {"plain", kDecl + "<a>\n  " + kStatus + "\n  <list>\n    " + kItem + "\n    " + kItem + "\n  </list>\n</a>"},
        {"no declaration", "<a>" + kStatus + "<list>" + kItem + "</list></a>"},
        {"byte-order mark", "\xEF\xBB\xBF" + kDecl + "<a>" + kStatus + "<list>" + kItem + "</list></a>"},
        {"GB2312 texts", kGbDecl + "<a>" + kStatus + "<l><r><id>7</id><name>\xCA\xBE\xC0\xFD.cn</name></r></l></a>"},
        {"GB2312 bytes that are no character", kGbDecl + "<a>" + kStatus + "<l><r><id>\x81\x20</id></r></l></a>"},
        {"GB2312 four-byte character", kGbDecl + "<a>" + kStatus + "<l><r><id>\x81\x30\x81\x30</id></r></l></a>"},
        {"no list node", kDecl + "<a>" + kStatus + "</a>"},
        {"empty list", "<a>" + kStatus + "<list/></a>"},
        {"no status code", "<a><status><msg>x</msg></status><list>" + kItem + "</list></a>"},
        {"status code deeper down", "<a><status><x><code>1</code></x></status><list/></a>"},
        {"status is text", "<a>text<list>" + kItem + "</list></a>"},
        {"missing and repeated fields",
         "<a>" + kStatus + "<l><r><id>1</id></r><r><id>2</id><id>3</id><name/><value></value></r></l></a>"},
        {"field deeper down", "<a>" + kStatus + "<l><r><x><id>1</id></x></r></l></a>"},
        {"nested markup in a field", "<a>" + kStatus + "<l><r><id>1<b>2</b><!--c-->3<?p q?>4</id></r></l></a>"},
        {"entities and character references",
         "<a>" + kStatus + "<l><r><id>&amp;&lt;&#x4E2D;&#20013;&quot;</id></r></l></a>"},
        {"CDATA", "<a>" + kStatus + "<l><r><id><![CDATA[<x>]]><![CDATA[y]]>z</id></r><![CDATA[item]]></l></a>"},
        {"items that are not elements", "<a>" + kStatus + "<l>text" + kItem + "<!--c--><?pi x?>  " + kItem + "</l></a>"},
        {"whitespace kept by xml:space",
         "<a>" + kStatus + "<l xml:space=\"preserve\">\n  " + kItem + "\n  </l></a>"},
        {"whitespace after text", "<a>" + kStatus + "<l>x\n  " + kItem + "\n  " + kItem + "\n</l></a>"},
        {"whitespace with CR", "<a>" + kStatus + "<l>\r\n  " + kItem + "\r\n</l></a>"},
        {"whitespace of a field", "<a>" + kStatus + "<l><r><id>  </id><name>\n</name></r></l></a>"},
        {"namespaces and attributes",
         "<a xmlns:p=\"urn:x\">" + kStatus + "<l><p:r k=\"v\"><p:id>1</p:id><name a=\"b\">n</name></p:r></l></a>"},
        {"a third child and after the root", "<a>" + kStatus + "<l>" + kItem + "</l><more/></a><!--after-->"},
        {"long text", "<a>" + kStatus + "<l><r><id>" + longText + "</id></r></l></a>"},
        {"long prolog", kDecl + longProlog + "<a>" + kStatus + "<l>" + kItem + "</l></a>"},
        {"DOCTYPE with an entity",
         "<!DOCTYPE a [<!ENTITY e \"E\">]><a>" + kStatus + "<l><r><id>&e;</id></r>" + kItem + "</l></a>"},
        {"DOCTYPE with a default xml:space",
         "<!DOCTYPE a [<!ATTLIST l xml:space (preserve) \"preserve\">]><a>" + kStatus + "<l> " + kItem + " </l></a>"},
        {"the list node an entity reference",
         "<!DOCTYPE a [<!ENTITY e \"<r><id>1</id></r>x<r><id>2</id></r>\">]><a>" + kStatus + "&e;</a>"},
        {"DOCTYPE, the list node a text with more after it",
         "<!DOCTYPE a [<!ENTITY e \"E\">]><a>" + kStatus + "$<d><i>x</i></d>1<e/>2</a>"},
        {"undefined entity", "<a>" + kStatus + "<l><r><id>&nope;</id></r></l></a>"},
        {"cut off", "<a>" + kStatus + "<l>" + kItem + kItem},
        {"wrong end tag late", "<a>" + kStatus + "<l>" + kItem + kItem + "</x></a>"},
        {"two roots", "<a>" + kStatus + "<l/></a><b/>"},
        {"a character set the parser does not have",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<a>" + kStatus + "<l>" + kItem + "</l></a>"},
        {"a character set the parser does not have, cut off",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<a>\n  <N7h\xB2\x89tWe<?de>1</code>\n <m>\nx m"},
        {"a NUL byte after the document element", "<a>" + kStatus + "<l/></a>\n" + std::string(1, '\0') + "<x>junk"},
        {"GB2312 bytes that are no character after the document element",
         kGbDecl + "<a>" + kStatus + "<l/></a>\n \x96" + std::string(1, '\0') + "junk"},
        {"GB2312 bytes that are no character right after the document element",
         kGbDecl + "<a>" + kStatus + "<l/></a>\xF7\xFF\xFF\n"},
        {"GB2312 bytes that are no character after it, in a comment", kGbDecl + "<a>" + kStatus + "<l/></a><!-- \x81\x20 -->"},
        {"a NUL byte within it", "<a>" + kStatus + "<l>" + std::string(1, '\0') + "</l></a>"},
        {"a NUL byte in a comment after it", "<a>" + kStatus + "<l/></a><!--" + std::string(1, '\0') + "-->"},
        {"not XML", "<html>oops</html"},
        {"nothing", ""},
        {"whitespace only", "  \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read once per document and compared with each piece size, so a case holds only if the
        // result does not depend on where the cuts fall. A document that the tree refuses must be
        // refused by the stream as well.
        const Reading expected = AsTree(c.doc);
        // The size plus one lets the whole document go in one piece, and it keeps the piece size
        // above zero for the empty document.
        for (const std::size_t piece : {c.doc.size() + 1, std::size_t{4096}, std::size_t{7}, std::size_t{1}}) {
            // The document with the 70,000 character text stays below this limit and is still fed
            // byte by byte; the one with the long prolog, over a million bytes, is not.
            if (piece == 1 && c.doc.size() > 200000) continue;  // the long ones: their boundaries are met at 7
            EXPECT_EQ(AsStream(c.doc, piece), expected) << "in pieces of " << piece;
        }
    }
}

// The items are handed over while the bytes still arrive, not at the end:
// what is held does not grow with the list.
TEST(XmlListReader, HandsOverEachItemOnceItIsWhole) {
    // Serves both as the count and as the next expected id, so the check in the callback fails if
    // an item is lost, repeated or out of order. The callback holds a reference to it, so it is
    // declared before the reader and outlives it.
    std::size_t seen = 0;
    XmlListReader reader("code", test::kListFields, [&seen](const XmlListItem& item) {
        EXPECT_EQ(item.ChildText("id"), std::to_string(seen));
        ++seen;
    });
    // The list is left open here, so whatever arrives before the closing tags below was handed
    // over without the end being known.
    ASSERT_TRUE(reader.Feed("<a>" + kStatus + "<l>"));
    // Each call feeds exactly one whole item, from id 0 to id 999.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(reader.Feed("<r><id>" + std::to_string(i) + "</id></r>"));
    // Up to ten items may still be waiting inside the reader at this point. A reader that kept the
    // list until its end would have handed over none.
    EXPECT_GE(seen, 990u);
    ASSERT_TRUE(reader.Feed("</l></a>"));
    ASSERT_TRUE(reader.Finish());
    // After Finish nothing may be held back any longer, so the few items still waiting must have
    // arrived too.
    EXPECT_EQ(seen, 1000u);
    EXPECT_EQ(reader.Status(), "1");
}

}  // namespace
}  // namespace halvorn

namespace halvorn {
namespace {

// An answer as the service lays it out, its status message and record line
// in GB2312 (or UTF-8 when the declaration says so).
std::string Answer(const std::string& decl, const std::string& records, const std::string& message,
                   const std::string& after = "") {
    // The line breaks and indents belong to the form under test: they are the whitespace between
    // elements, which the reader has to pass over as the tree does. Whatever is given in after
    // follows the closing tag of the document element.
    return decl + "<qelvio>\n  <status>\n    <code>1</code>\n    <message>" + message +
           "</message>\n  </status>\n  <records>\n" + records + "  </records>\n</qelvio>\n" + after;
}
std::string Record(int id, const std::string& line, const std::string& inside = "") {
    // The remainder keeps the last number of the address within 0 to 255 for large ids: id 300
    // gives 192.0.2.44.
    return "    <record>\n      <id>" + std::to_string(id) + "</id>\n      <name>www</name>\n      <line>" + line +
           "</line>\n      <value>192.0.2." + std::to_string(id % 256) + "</value>\n      <mx/>\n" + inside +
           "    </record>\n";
}

std::string Nested(int depth) {
    // Nested(2) gives <n><n>x</n></n>. With one name for all levels, the end tags can be added in
    // the same order as the start tags and still match.
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<n>";
        close += "</n>";
    }
    return open + "x" + close;
}

// The reader's own read of the plain form and libxml2's come to the same,
// the tree's, on the plain form and on each of its near misses, wherever
// the pieces fall (single bytes meet every boundary inside a name, a tag
// and a character): what the quick read does not take, libxml2 reads on
// from where it stopped.
TEST(XmlListReader, ReadsThePlainFormItselfAsLibxml2ReadsItAndLeavesTheRest) {
    const std::string gb = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n";
    const std::string u8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string okGb = "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6";  // 操作成功
    const std::string lineGb = "\xC4\xAC\xC8\xCF";                // 默认
    // The same two characters as in lineGb, here three bytes each instead of two, so single-byte
    // pieces cut inside a character in both encodings.
    const std::string lineU8 = "\xE9\xBB\x98\xE8\xAE\xA4";
    // One record with two-byte characters and one in ASCII only, so that both kinds of text stand
    // in the same list.
    const std::string two = Record(1, lineGb) + Record(2, "x");
    // Two thousand records to stand before a comment in one of the cases. By the time the quick
    // read stops at that comment, many items are behind it, and libxml2 has to go on from there
    // without repeating or dropping one.
    std::string many;
    for (int i = 0; i < 2000; ++i) many += Record(i, lineGb);
    // Most entries change one detail of the plain form. Where a NUL is inside a literal, its
    // length is passed along, as in std::string("a\0b", 3), since the string would otherwise end
    // before it. The cut at 300 bytes falls inside the second record: the head takes 135 bytes and
    // the first record 134, so the first is whole at byte 269, and the text breaks off one blank
    // after the line with the second id.
    const struct {
        const char* what;
        std::string doc;
    } cases[] = {
        {"the plain form", Answer(gb, two, okGb)},
        {"the plain form in UTF-8, with a four-byte character",
         Answer(u8, Record(1, lineU8 + "\xF0\x9F\x98\x80") + Record(2, " x "), "ok")},
        {"no declaration", Answer("", two, "ok")},
        {"an empty list", Answer(gb, "", okGb)},
        {"fields empty, blank and repeated",
         Answer(gb, "<record><id></id><name>  </name><name>2</name><value/></record>", okGb)},
        {"an attribute", Answer(gb, Record(1, "x") + "<record a=\"b\"><id>2</id></record>" + Record(3, "y"), okGb)},
        {"xml:space", Answer(gb, Record(1, "x") + "<record xml:space=\"preserve\">\n<id>2</id> </record>", okGb)},
        {"a namespace", Answer(gb, Record(1, "x") + "<p:record xmlns:p=\"urn:x\"><p:id>2</p:id></p:record>", okGb)},
        {"a name from xml on", Answer(gb, Record(1, "x") + "<xmlrecord><id>2</id></xmlrecord>", okGb)},
        {"a comment between items", Answer(gb, Record(1, "x") + "<!-- c -->" + Record(2, "y"), okGb)},
        {"a comment in a field", Answer(gb, Record(1, "x<!-- c -->y"), okGb)},
        {"a processing instruction", Answer(gb, Record(1, "x") + "<?p q?>" + Record(2, "y"), okGb)},
        {"CDATA", Answer(gb, Record(1, "<![CDATA[a<b]]>"), okGb)},
        {"\"]]>\" in a field", Answer(gb, Record(1, "a]]>b"), okGb)},
        {"\"]]\" and \">\" apart", Answer(gb, Record(1, "a]]b>c]"), okGb)},
        {"a reference", Answer(gb, Record(1, "a&amp;b&#x4E2D;"), okGb)},
        {"an undefined entity", Answer(gb, Record(1, "&nope;"), okGb)},
        {"a CR in the layout", Answer(gb, "<record>\r\n<id>1</id></record>", okGb)},
        {"a CR in a field", Answer(gb, Record(1, "a\rb"), okGb)},
        {"a byte that is no GB18030 character in the unread message", Answer(gb, two, "\x81\x20")},
        {"GB18030 U+FFFF in the unread message", Answer(gb, two, "\x84\x31\xA4\x39")},
        {"invalid UTF-8 in the unread message", Answer(u8, two, "\xC0\x80")},
        {"a surrogate in the unread message", Answer(u8, two, "\xED\xA0\x80")},
        {"U+FFFE in the unread message", Answer(u8, two, "\xEF\xBF\xBE")},
        {"a control character in the unread message", Answer(u8, two, "a\x01")},
        {"a NUL in a field", Answer(gb, Record(1, std::string("a\0b", 3)), okGb)},
        {"a NUL after the document element", Answer(gb, two, okGb, std::string("\0junk", 5))},
        {"no GB18030 character, then a NUL, after the document element",
         gb + "<qelvio/>\n \xE0\xFF" + std::string(1, '\0') + "\n<x>"},
        {"a GB18030 character, then bytes that make none, after the document element",
         gb + "<qelvio/>\n \xE0\xEF\xFF\xFF\n"},
        {"a mismatched end tag", Answer(gb, Record(1, "x") + "<record><id>2</idd></record>", okGb)},
        {"a mismatched end tag of the list", gb + "<qelvio><status><code>1</code></status><records></recordz></qelvio>"},
        {"text between items", Answer(gb, Record(1, "x") + "text" + Record(2, "y"), okGb)},
        {"text and elements in a field", Answer(gb, "<record><id>1<b>2</b> </id></record>", okGb)},
        {"blanks and elements in a field", Answer(gb, "<record><id> <b>2</b> </id></record>", okGb)},
        {"text after the document element", Answer(gb, two, okGb, "junk")},
        {"a comment after the document element", Answer(gb, two, okGb, "<!-- c -->\n")},
        {"a second document element", Answer(gb, two, okGb, "<qelvio/>")},
        {"a declaration in single quotes", Answer("<?xml version='1.0' encoding='gb2312' ?>\n", two, okGb)},
        {"a declaration with standalone",
         Answer("<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\"?>\n", two, okGb)},
        {"a declaration of version 1.1", Answer("<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n", two, "ok")},
        {"a declaration of UTF8", Answer("<?xml version=\"1.0\" encoding=\"UTF8\"?>\n", two, "ok")},
        {"a declaration after a blank", Answer(" " + gb, two, okGb)},
        {"a declaration after a byte-order mark", Answer("\xEF\xBB\xBF" + u8, two, "ok")},
        {"a DOCTYPE", Answer(gb + "<!DOCTYPE qelvio>\n", two, okGb)},
        {"a character set libxml2 converts itself (UTF-8 under another name), its characters cut by the pieces",
         Answer("<?xml version=\"1.0\" encoding=\"UTF8-\"?>\n", Record(1, lineU8), lineU8)},
        {"nested 80 deep", Answer(gb, "<record><id>" + Nested(80) + "</id></record>", okGb)},
        {"a field longer than the quick read holds", Answer(gb, Record(1, std::string(70000, 'x')), okGb)},
        {"a decline after many items", Answer(gb, many + "<!-- c -->" + two, okGb)},
        {"cut off in an item", Answer(gb, two, okGb).substr(0, 300)},
        {"cut off after the document element's start", gb + "<qelvio>"},
        {"a tag cut off at the end", gb + "<qelvio><status/></qelvio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree's reading is the one reference for both ways of streaming, so the two are held
        // to each other as well.
        const Reading expected = AsTree(c.doc);
        // Whole, in sevens and in single bytes. A handover from the quick read to libxml2 thus
        // happens with the rest of the document already there, and also with hardly anything after
        // the stopping point yet.
        for (const std::size_t piece : {c.doc.size() + 1, std::size_t{7}, std::size_t{1}}) {
            // The 2000 records take at least 268,000 bytes and skip this size, while the document
            // with the 70,000 character field stays under the limit and is fed byte by byte.
            if (piece == 1 && c.doc.size() > 100000) continue;  // its boundaries are met at 7
            // The last argument switches the quick read on or off. Running both tells a fault in
            // the quick read or its handover, where only this line fails, from one in the reading
            // by libxml2, where the next line fails too.
            EXPECT_EQ(AsStream(c.doc, piece, true), expected) << "read quick, in pieces of " << piece;
            EXPECT_EQ(AsStream(c.doc, piece, false), expected) << "read by libxml2, in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace halvorn

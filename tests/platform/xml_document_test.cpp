/*
 * Pins down how XmlDocument turns the bytes of a whole document into a tree. The constructor
 * parses at once and throws XmlNotWellFormed on bad input; from DocumentElement the tests go down
 * by position with Child, or by element name with ChildText, and a step to something absent throws
 * XmlMissingNode. Texts come back in UTF-8 whatever character set was declared. The last tests
 * make sure that entities pull nothing in and that parse errors reach the caller only as
 * exceptions.
 */
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AnsiCodec.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

TEST(XmlDocument, ReadsChildrenByPositionAndElementsByName) {
    const XmlDocument doc(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<dnspod>\n"
        "  <status>\n    <code>-1</code>\n    <message>x</message>\n  </status>\n"
        "  <domains>\n"
        "    <domain><id>7</id><name>a &amp; b</name></domain>\n"
        "    <!-- a comment is a node -->\n"
        "    <domain><id>8</id><name><![CDATA[<c>]]></name><empty></empty><blank>  </blank></domain>\n"
        "  </domains>\n"
        "</dnspod>\n");
    const XmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.Name(), "dnspod");
    EXPECT_EQ(root.ChildCount(), 2u);  // whitespace between elements is not a child
    EXPECT_EQ(root.Child(0).ChildText("code"), "-1");
    const XmlNode list = root.Child(1);
    // Two domain elements and the comment between them, so the second domain sits at position 2,
    // not 1.
    ASSERT_EQ(list.ChildCount(), 3u);
    EXPECT_EQ(list.Child(0).ChildText("name"), "a & b");
    EXPECT_EQ(list.Child(1).Name(), "");  // the comment
    EXPECT_EQ(list.Child(2).ChildText("id"), "8");
    EXPECT_EQ(list.Child(2).ChildText("name"), "<c>");
    // An element that is there but empty gives an empty string and does not throw. Blanks that are
    // the whole text of an element are kept, as the next check shows, unlike the blanks between
    // elements.
    EXPECT_EQ(list.Child(2).ChildText("empty"), "");
    EXPECT_EQ(list.Child(2).ChildText("blank"), "  ");

    // The one-walk list holds the same nodes in the same order.
    const std::vector<XmlNode> children = list.Children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].ChildText("id"), "7");
    EXPECT_EQ(children[1].Name(), "");
    EXPECT_EQ(children[1].Text(), " a comment is a node ");
    EXPECT_EQ(children[2].ChildText("id"), "8");
}

TEST(XmlDocument, EmptyListNodeHasNoChildren) {
    const XmlDocument doc("<r><s><code>1</code></s><list>\n   \n</list><list2/></r>");
    // Child 1 holds only whitespace and child 2 is self-closing; both must count as empty.
    EXPECT_EQ(doc.DocumentElement().Child(1).ChildCount(), 0u);
    EXPECT_EQ(doc.DocumentElement().Child(2).ChildCount(), 0u);
    EXPECT_TRUE(doc.DocumentElement().Child(1).Children().empty());
}

TEST(XmlDocument, TakesTheDeclaredCharacterSet) {
    const std::string name = "示例.cn";
    const struct {
        std::string declaration;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"encoding=\"gb2312\"", ToAnsi(name), name},
        {"encoding=\"GBK\"", ToAnsi(name), name},
        {"encoding=\"GB18030\"", ToAnsi("示例€.cn"), "示例€.cn"},
        {"encoding=\"utf-8\"", name, name},
        {"", name, name},  // no declaration: UTF-8
        // Characters GB2312 lacks, sent as GBK bytes under a GB2312 or GBK declaration.
        {"encoding=\"GB2312\"", "\xE9\x46.cn", "镕.cn"},
        {"encoding='gb2312' standalone='yes'", "\xE9\x46\x85\x40", "镕匑"},
        {"encoding = \"GBK\"", "\xF3\x77", "體"},
        {"encoding=\"x-gbk\"", "\xE9\x46", "镕"},
        {"encoding=\"GB2312\"", "\x81\x30\x81\x30", "\xC2\x80"},  // a four-byte GB18030 form
    };
    for (const auto& c : cases) {
        // An empty entry leaves out the whole XML declaration, not just its encoding.
        const std::string head = c.declaration.empty() ? "" : "<?xml version=\"1.0\" " + c.declaration + "?>";
        const XmlDocument doc(head + "<r><name>" + c.bytes + "</name></r>");
        EXPECT_EQ(doc.DocumentElement().ChildText("name"), c.expected) << c.declaration;
    }
}

TEST(XmlDocument, ChildrenWalkListsWhatChildCountsInOrder) {
    std::string xml = "<r>";
    // Positions 3, 10, 17, 24, 31, 38 and 45 become comments and the other 43 become elements. The
    // blanks after each one must not count, which leaves exactly 50 children.
    for (int i = 0; i < 50; ++i) xml += (i % 7 == 3 ? "<!-- c -->" : "<i>" + std::to_string(i) + "</i>") + std::string("\n ");
    const XmlDocument doc(xml + "</r>");
    const XmlNode root = doc.DocumentElement();
    const std::vector<XmlNode> children = root.Children();
    ASSERT_EQ(children.size(), root.ChildCount());
    ASSERT_EQ(children.size(), 50u);
    for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i].Name(), root.Child(i).Name()) << i;
        EXPECT_EQ(children[i].Text(), root.Child(i).Text()) << i;
    }
    EXPECT_TRUE(XmlDocument("<r>\n  </r>").DocumentElement().Children().empty());
}

TEST(XmlDocument, NotWellFormedRaises) {
    // Empty input is refused like any other malformed text and does not give an empty document.
    const char* cases[] = {
        "",
        "<html><body><p>Server Error</body></html>",
        "<?xml version=\"1.0\"?><r><status><code>1</code></status><list><item>",
        "just text",
        "<r>\xD6\xD0</r>",  // GB18030 bytes where UTF-8 is declared by default
        "<r/><r/>",
    };
    // The braces matter: with parentheses, XmlDocument(bytes) as a statement would declare a
    // variable named bytes instead of parsing the text.
    for (const char* bytes : cases) EXPECT_THROW(XmlDocument{bytes}, XmlNotWellFormed) << bytes;
}

TEST(XmlDocument, MissingChildOrElementRaises) {
    const XmlDocument doc("<r><s><code>1</code></s></r>");
    const XmlNode root = doc.DocumentElement();
    // The root has one child, at position 0, so 1 is the first position past the end.
    EXPECT_THROW(root.Child(1), XmlMissingNode);
    EXPECT_THROW(root.Child(0).ChildText("message"), XmlMissingNode);
    // The steps go from the root to s, to code, to its text "1", and then one further down.
    EXPECT_THROW(root.Child(0).Child(0).Child(0).Child(0), XmlMissingNode);  // below the text node
    EXPECT_THROW(root.ChildText("code"), XmlMissingNode);  // only direct children count
}

TEST(XmlDocument, NeverExpandsEntitiesOrLoadsExternalOnes) {
    test::TempDir dir;
    const auto secret = dir / "secret.txt";
    test::WriteFile(secret, "TOP-SECRET");
    // One entity names a real file, one a network address and one is plain inline text. The
    // brackets in the elements show that the text around a reference survives while nothing is put
    // in its place.
    const std::string doctype = "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + secret.string() +
                                "\"><!ENTITY net SYSTEM \"http://127.0.0.1:9/x\"><!ENTITY in \"inner\">]>";
    const XmlDocument doc(doctype + "<r><a>[&ext;]</a><b>[&net;]</b><c>[&in;]</c></r>");
    const XmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.ChildText("a"), "[]");
    EXPECT_EQ(root.ChildText("b"), "[]");
    EXPECT_EQ(root.ChildText("c"), "[]");

    // Here the entity is declared only in the external DTD. The file exists, so loading it would
    // make FROM-DTD appear between the brackets.
    const std::string external = "<!DOCTYPE r SYSTEM \"file://" + (dir / "r.dtd").string() + "\">";
    test::WriteFile(dir / "r.dtd", "<!ENTITY def \"FROM-DTD\">");
    const XmlDocument withDtd(external + "<r><a>[&def;]</a></r>");
    EXPECT_EQ(withDtd.DocumentElement().ChildText("a"), "[]");
}

TEST(XmlDocument, ParseErrorsAreNotPrintedToStderr) {
    // libxml2 reports errors on stderr by default. The capture runs until GetCapturedStderr is
    // called, and the EXPECT checks between do not return early, so it is always ended.
    testing::internal::CaptureStderr();
    EXPECT_THROW(XmlDocument("<html><p>Server Error</html>"), XmlNotWellFormed);
    // Fails on bytes that are no GB2312 character, where the document above fails on its markup.
    EXPECT_THROW(XmlDocument("<?xml version=\"1.0\" encoding=\"gb2312\"?><r>\xFF\xFF</r>"), XmlNotWellFormed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace halvorn

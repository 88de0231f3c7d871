// The XML result document and the element tree it is built from.
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "foundation/NUXmlResult.h"

namespace {

const std::string kHeader = "Content-Type: text/xml\n\n";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The response as a string: the header block as the CGI output writes it, then the bytes.
class StringOutput : public NUResponseOutput {
  public:
    void WriteHeader(const char* contentType) override {
        text += std::string("Content-Type: ") + contentType + "\n\n";
    }
    void Write(const char* bytes, size_t length) override { text.append(bytes, length); }
    std::string text;
};

TEST(XmlResult, FailureDocument) {
    StringOutput out;
    NUXmlResult xml(out);
    ASSERT_EQ(xml.WriteResult("utf-8", "ng", -10028, "E:card <db> & 'carddb'"), 0);
    EXPECT_EQ(out.text,
              kHeader + kDeclaration +
                  "<result>\n<status>ng</status>\n<errorno>-10028</errorno>\n"
                  "<errormessage>E:card &lt;db&gt; &amp; &apos;carddb&apos;</errormessage>\n"
                  "</result>\n");
}

TEST(XmlResult, StatusEncodingAndMessageRules) {
    struct Case {
        const char* label;
        const char* encoding;
        const char* status;
        int32_t number;
        const char* message;
        std::string want;
    };
    const Case cases[] = {
        {"status ignoring case is ok", "utf-8", "OK", 5, "ignored",
         kDeclaration + "<result>\n<status>OK</status>\n</result>\n"},
        {"NG is a failure", "utf-8", "NG", 1, nullptr,
         kDeclaration + "<result>\n<status>NG</status>\n<errorno>1</errorno>\n</result>\n"},
        {"Ok is no failure", "utf-8", "Ok", 1, nullptr,
         kDeclaration + "<result>\n<status>Ok</status>\n</result>\n"},
        {"empty message, number 0", "utf-8", "ng", 0, "",
         kDeclaration + "<result>\n<status>ng</status>\n<errorno>0</errorno>\n</result>\n"},
        {"null encoding", nullptr, "ng", -1, nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n<status>ng</status>\n"
         "<errorno>-1</errorno>\n</result>\n"},
        {"empty encoding", "", "ok", 0, nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n<status>ok</status>\n"
         "</result>\n"},
        {"message lines kept, CR dropped", "utf-8", "ng", -10011, "E:line1\r\nline2\n\"x\"",
         kDeclaration + "<result>\n<status>ng</status>\n<errorno>-10011</errorno>\n"
                        "<errormessage>E:line1\nline2\n&quot;x&quot;</errormessage>\n</result>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StringOutput out;
        NUXmlResult xml(out);
        EXPECT_EQ(xml.WriteResult(c.encoding, c.status, c.number, c.message), 0);
        EXPECT_EQ(out.text, kHeader + c.want);
    }
}

TEST(XmlResult, NullStatusWritesNothing) {
    StringOutput out;
    NUXmlResult xml(out);
    EXPECT_EQ(xml.WriteResult("utf-8", nullptr, -1, "x"), XML_ERR_NO_STATUS);
    EXPECT_EQ(out.text, "");
}

TEST(XmlResult, TextAndCDataGoToTheOutput) {
    StringOutput out;
    NUXmlResult xml(out);
    xml.WriteText("a<b> & \"c\" 'd'\r\n\xe5\x90\x8d");
    xml.WriteCData("x<y>");
    EXPECT_EQ(out.text,
              "a&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\n\xe5\x90\x8d<![CDATA[x<y>]]>");
}

TEST(XmlResult, CDataNeverClosesEarly) {
    // What is written is checked, after the CRs are left out: no CR hides a "]]>".
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"a]]>b\r\nc]]]>", "<![CDATA[a]]&gt;b\nc]]]&gt;]]>"},
        {"a]]\r>b", "<![CDATA[a]]&gt;b]]>"},
        {"a]\r]>b", "<![CDATA[a]]&gt;b]]>"},
        {"a\r]]>b", "<![CDATA[a]]&gt;b]]>"},
        {"]\r\r]\r>", "<![CDATA[]]&gt;]]>"},
        {"a] ]>b]", "<![CDATA[a] ]>b]]]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringOutput out;
        NUXmlResult xml(out);
        xml.WriteCData(c.text);
        EXPECT_EQ(out.text, c.want);
    }
}

TEST(XmlResult, SuccessDocumentWritesTheElementTree) {
    StringOutput emptyOut;
    NUXmlResult empty(emptyOut);
    ASSERT_EQ(empty.WriteOk(), 0);
    EXPECT_EQ(emptyOut.text, kHeader + kDeclaration + "<result>\n<status>ok</status>\n</result>\n");

    StringOutput out;
    NUXmlResult xml(out);
    ASSERT_EQ(xml.AddElement("name", "Taro & Hanako"), 0);
    ASSERT_EQ(xml.AddElement("empty", ""), 0);
    ASSERT_EQ(xml.AddElement("list", nullptr), 0);
    xml.SetCurrentParent(xml.LastElement());
    ASSERT_EQ(xml.AddElement("item", "a<b"), 0);
    ASSERT_EQ(xml.AddElement("item", "2"), 0);
    xml.SetCurrentParent(nullptr);
    ASSERT_EQ(xml.AddElement("last", "z"), 0);
    ASSERT_EQ(xml.WriteOk(), 0);
    EXPECT_EQ(out.text, kHeader + kDeclaration +
                            "<result>\n<status>ok</status>\n"
                            "<name>Taro &amp; Hanako</name>\n"
                            "<empty/>\n"
                            "<list><item>a&lt;b</item>\n<item>2</item>\n</list>\n"
                            "<last>z</last>\n"
                            "</result>\n");
}

TEST(XmlResult, AttributesAndCDataFromTheTree) {
    StringOutput out;
    NUXmlResult xml(out);
    ASSERT_EQ(xml.AddElement("a", nullptr), 0);
    // The element's attribute list, filled the way the tree stores attributes.
    NUParamList* attributes = xml.LastElement()->OwnedAt(0);
    ASSERT_NE(attributes, nullptr);
    ASSERT_EQ(attributes->AddText("id", "7\"8"), 0);
    ASSERT_EQ(attributes->AddText("xmlcdata", "x]]\r>y"), 0);
    ASSERT_EQ(xml.AddElement("b", nullptr), 0);
    ASSERT_EQ(xml.LastElement()->OwnedAt(0)->AddText("k", "v"), 0);
    ASSERT_EQ(xml.WriteOk(), 0);
    EXPECT_EQ(out.text, kHeader + kDeclaration +
                            "<result>\n<status>ok</status>\n"
                            "<a id=\"7&quot;8\"><![CDATA[x]]&gt;y]]></a>\n"
                            "<b k=\"v\"/>\n"
                            "</result>\n");
}

TEST(XmlResult, BadTagIsRefusedAndLeavesNoElement) {
    StringOutput out;
    NUXmlResult xml(out);
    EXPECT_EQ(xml.AddElement(nullptr, "x"), NU_ERR_BAD_ARGUMENT);
    EXPECT_EQ(xml.Root().Count(), 0);
    EXPECT_EQ(xml.LastElement(), nullptr);
}

// Counts the lists destroyed, to see who owns what.
int g_destroyed = 0;
class CountedList : public NUParamList {
  public:
    ~CountedList() override { ++g_destroyed; }
};

TEST(XmlList, OwnedObjectsDieWithTheirEntries) {
    g_destroyed = 0;
    {
        NUXmlList list;
        ASSERT_EQ(list.AddOwned("a", new CountedList), 0);
        ASSERT_EQ(list.AddOwned("b", new CountedList), 0);
        ASSERT_EQ(list.AddOwned("c", new CountedList), 0);
        ASSERT_EQ(list.AddText("plain", "text"), 0);  // an ordinary value beside them
        EXPECT_NE(list.OwnedAt(0), nullptr);
        EXPECT_EQ(list.OwnedAt(3), nullptr);
        EXPECT_EQ(list.OwnedAt(9), nullptr);
        ASSERT_EQ(list.RemoveAt(1), 0);
        EXPECT_EQ(g_destroyed, 1);
        ASSERT_EQ(list.SetAt("x", 2, 0), 0);  // replacing an owning value releases its object
        EXPECT_EQ(g_destroyed, 2);
    }
    EXPECT_EQ(g_destroyed, 3);
}

TEST(XmlList, AttributesComeFirstOrNotAtAll) {
    g_destroyed = 0;
    NUXmlList element;
    ASSERT_EQ(element.SetAttributes(new CountedList), 0);
    EXPECT_EQ(element.SetAttributes(new CountedList), XML_ERR_ATTR_AFTER_ENTRY);
    EXPECT_EQ(g_destroyed, 1);  // the refused list is not leaked
    EXPECT_EQ(element.Count(), 1);
}

TEST(XmlList, DestroyingTheRootDestroysTheTree) {
    g_destroyed = 0;
    {
        NUXmlList root;
        auto* element = new NUXmlList;
        ASSERT_EQ(element->SetAttributes(new CountedList), 0);
        auto* child = new NUXmlList;
        ASSERT_EQ(child->SetAttributes(new CountedList), 0);
        ASSERT_EQ(element->AddOwned("child", child), 0);
        ASSERT_EQ(root.AddOwned("element", element), 0);
    }
    EXPECT_EQ(g_destroyed, 2);
}

}  // namespace

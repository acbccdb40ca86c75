/*
 * Checks the reader by parsing short documents and comparing the tree, or the reason and offset of
 * the failure. Small helpers wrap a body in a plist element, build nested arrays and pass text to
 * the parser. The longer lists of accepted and refused input are tables walked in a loop, with
 * SCOPED_TRACE naming the document that failed.
 */
#include "core/plist/property_list_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace pelko::plist {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = PropertyListValue::Kind;

// The declaration and comment in front send each case built this way through the prolog as well.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

// The innermost array is empty, so the depth equals the number of values on the path: nested(2) is
// <array><array></array></array>.
std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</array>";
    return text;
}

std::optional<PropertyListValue> read(const std::string& text, PropertyListError* error = nullptr) {
    return parsePropertyList(asBytes(text), error);
}

TEST(PropertyListReader, ReadsValuesAndRefusesDeepNesting) {
    // The string joins plain text, a hexadecimal reference (0x41 is A), a decimal one (66 is B)
    // and a CDATA section whose brackets must stay text. Key t appears twice with different
    // values, so the lookup shows which one wins.
    auto root = read("<plist><dict><key>t</key><true/><key>n</key><integer>7</integer>"
                     "<key>s</key><string>a&#x41;&#66;<![CDATA[<c>]]></string><key>t</key><false/>"
                     "</dict></plist>");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root->find("s")->text(), "aAB<c>");
    EXPECT_EQ(*root->find("t"), PropertyListValue::makeBoolean(true))
        << "the first of a repeated key";
    EXPECT_EQ(*root->find("n"), PropertyListValue::makeOther("integer", "7"));
    EXPECT_THAT(root->keys, ElementsAre("t", "n", "s", "t")) << "repeated keys are all kept";

    EXPECT_FALSE(read("<plist>" + nested(kPropertyListMaxDepth + 1) + "</plist>"));
}

TEST(PropertyListReader, ReadsTheValueTypesOfAJob) {
    // Covers each kind of value once, with all five predefined entities in one string, an empty
    // string written as a single tag, and booleans in both the short and the paired form.
    auto root = read(
        plist("<dict><key>Label</key><string>sh.pelko.host</string>"
              "<key>ProgramArguments</key><array><string>/bin/x</string>"
              "<string>&amp;&lt;&gt;&quot;&apos;&#65;&#x263A;</string><string/></array>"
              "<key>Umask</key><integer>63</integer><key>R</key><real>1.5</real>"
              "<key>D</key><data>AA==</data><key>W</key><date>2026-01-01T00:00:00Z</date>"
              "<key>RunAtLoad</key><true/><key>AbandonProcessGroup</key><false></false></dict>"));
    // ASSERT ends the test here, since going on would dereference an empty optional.
    ASSERT_TRUE(root);
    const auto* arguments = root->find("ProgramArguments")->array();
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 3u);
    EXPECT_EQ(*(*arguments)[0].text(), "/bin/x");
    EXPECT_EQ(*(*arguments)[1].text(), "&<>\"'A\u263A");
    // A self-closed string is a text of no length, not a missing value, so text() still gives a
    // pointer.
    EXPECT_EQ(*(*arguments)[2].text(), "");
    // Numbers, data and dates stay unconverted; the comparison covers the element name as well as
    // the text.
    EXPECT_EQ(*root->find("Umask"), PropertyListValue::makeOther("integer", "63"));
    EXPECT_EQ(*root->find("R"), PropertyListValue::makeOther("real", "1.5"));
    EXPECT_EQ(*root->find("D"), PropertyListValue::makeOther("data", "AA=="));
    EXPECT_EQ(*root->find("W"), PropertyListValue::makeOther("date", "2026-01-01T00:00:00Z"));
    EXPECT_EQ(*root->find("RunAtLoad"), PropertyListValue::makeBoolean(true));
    EXPECT_EQ(*root->find("AbandonProcessGroup"), PropertyListValue::makeBoolean(false));
}

TEST(PropertyListReader, ReadsWhatXmlAllowsAroundTheValues) {
    // Each pair holds a document and the text its root must give. In the CDATA case the first
    // section ends in "]]" and the second holds ">", because one section cannot contain its own
    // terminator; the &amp; inside stays as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xEF\xBB\xBF<plist><string>x</string></plist>", "x"},
        {"<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist><string>x</string></plist>",
         "x"},
        {"<!DOCTYPE plist SYSTEM \"a[b>c\"><plist><string>x</string></plist>", "x"},
        {"<plist version=\"1.0\" note='a>b'><string>x</string></plist>", "x"},
        {"<plist><!-- c --><?pi data?><string>a<!-- c -->b<?pi?>c</string></plist> <!-- end -->",
         "abc"},
        {"<plist><string>a<![CDATA[&amp;]]]]><![CDATA[>]]></string></plist>", "a&amp;]]>"},
        {"<plist><string>&#x10FFFF;&#9;</string></plist>", "\U0010FFFF\t"},
        {"<plist><string>a > b</string ></plist>", "a > b"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Declared inside the loop so that no reason is carried over from an earlier case.
        PropertyListError error;
        auto root = read(text, &error);
        ASSERT_TRUE(root) << error.reason;
        ASSERT_TRUE(root->text());
        EXPECT_EQ(*root->text(), expected);
    }
}

TEST(PropertyListReader, RefusesWhatItCannotReadFaithfully) {
    // Each pair holds a document and a part of the reason expected. The character references sit
    // at the edges of what is allowed: D800 is the first surrogate and 110000 is one past the last
    // code point. A document type after </plist> counts as leftover text, since only the prolog
    // reads one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><dict/></plist>",
         "a document type with declarations"},
        {"<!DOCTYPE plist SYSTEM \"p.dtd\" [ ]><plist><dict/></plist>",
         "a document type with declarations"},
        {"<plist><dict/></plist><!DOCTYPE plist>", "text after </plist>"},
        {plist("<dict><key>A</key><string>&x;</string></dict>"), "unknown entity &x;"},
        {plist("<dict><key>A</key><string>&#0;</string></dict>"), "bad character reference"},
        {plist("<string>&#x1;</string>"), "bad character reference"},
        {plist("<string>&#xD800;</string>"), "bad character reference"},
        {plist("<string>&#x110000;</string>"), "bad character reference"},
        {plist("<string>&#X41;</string>"), "bad character reference"},
        {plist("<string>&#;</string>"), "bad character reference"},
        {plist("<string>&amp</string>"), "unterminated reference"},
        {plist("<string><![CDATA[x</string>"), "unterminated markup"},
        {plist("<string>a]]>b</string>"), "]]> outside a CDATA section"},
        {plist("<dict><string>x</string></dict>"), "must begin with <key>"},
        {plist("<dict><key>A</key></dict>"), "an element was expected"},
        {"<plist><dict/></plist><extra/>", "text after </plist>"},
        {plist("<array>" + std::string(40, '[') + "</array>"), "an element was expected"},
        {plist("<array><![CDATA[x]]></array>"), "an element was expected"},
        {plist("<true>x</true>"), "</true> was expected"},
        {plist("<string>x</strings>"), "</string> was expected"},
        {plist("<array></dict>"), "</array> was expected"},
        {plist("<set/>"), "unsupported value type <set>"},
        {plist("<string x>y</string>"), "a malformed attribute"},
        {"<plist/>", "the document must be one <plist> element"},
        {"<dict/>", "the document must be one <plist> element"},
        {"<plist><?xml version=\"1.0\"?><dict/></plist>", "an XML declaration after the start"},
        {"<plist><dict/>", "</plist> was expected"},
        {"<plist><string", "unterminated tag"},
        {"<plist><!-- x", "unterminated markup"},
        {"", "an element was expected"},
        {plist(nested(40)), "nested too deeply"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        PropertyListError error;
        EXPECT_FALSE(read(text, &error));
        // Only a part is compared, as some reasons also carry the name of the tag.
        EXPECT_THAT(error.reason, HasSubstr(reason));
        // The offset may equal the size, because input that ends too early fails at its very end;
        // for the empty document both are 0.
        EXPECT_LE(error.offset, text.size());
    }
}

// The 32 arrays take depths 0 to 31, and a 33rd would start at depth 32, which value() refuses.
// Testing both sides pins the limit exactly.
TEST(PropertyListReader, NestingIsBoundedAtTheMaximumDepth) {
    auto root = read(plist(nested(kPropertyListMaxDepth)));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, Kind::array);
    EXPECT_FALSE(read(plist(nested(kPropertyListMaxDepth + 1))));
}

TEST(PropertyListReader, ReportsWhereReadingStopped) {
    const std::string text = "<plist><string>&x;</string></plist>";
    PropertyListError error;
    EXPECT_FALSE(read(text, &error));
    // The two opening tags take 15 bytes, so the expected offset is 15: the reference itself, not
    // the end of it.
    EXPECT_EQ(error.offset, text.find('&'));
    EXPECT_FALSE(read(text)) << "the error is optional";
}

} // namespace
} // namespace pelko::plist

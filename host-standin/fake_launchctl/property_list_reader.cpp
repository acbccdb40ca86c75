/*
 * Parses XML property-list text into a tree of PropertyListValue by recursive descent, in one pass
 * and without backtracking. The methods share one cursor, `at_`: each starts there and leaves it
 * just past what it consumed. document() handles the prolog and the outer element, while value()
 * chooses by tag name and calls itself for arrays and dictionaries. The first problem throws from
 * fail() with the cursor's offset, so no partial tree is returned.
 */
#include "host-standin/fake_launchctl/property_list_reader.h"

#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <charconv>

namespace pelko::standin {

namespace {

// Bounds the recursion and with it the stack. The root value has depth 0, so depth 32 is still
// read and depth 33 is refused.
constexpr std::size_t kMaxDepth = 32;

// Good for one document() call, since the cursor is not reset. It holds only a view, so the text
// must outlive the reader.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    PropertyListValue document() {
        skipProlog();
        const Tag plist = openTag();
        // The self-closing form <plist/> holds no value and is refused too.
        if (plist.name != "plist" || plist.empty)
            fail("the document must be one <plist> element");
        // Exactly one root value is read; a second one makes expectClose fail.
        PropertyListValue root = value(0);
        skipMisc();
        expectClose("plist");
        skipMisc();
        if (at_ != text_.size())
            fail("text after </plist>");
        return root;
    }

  private:
    // `empty` marks a self-closing tag such as <array/>, after which no closing tag may be
    // expected.
    struct Tag {
        std::string name;
        bool empty = false;
    };

    // The offset is the cursor's place at the time of the call. Some checks run after the cursor
    // has moved on: a repeated key is reported just past its </key>.
    [[noreturn]] void fail(const std::string& what) const {
        throw FakeCommandFailure(1, "Property list at byte " + std::to_string(at_) + ": " + what +
                                        ".");
    }

    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // The text skipped over is not checked, only its end marker is looked for.
    void skipPast(std::string_view end) {
        const auto found = text_.find(end, at_);
        if (found == std::string_view::npos)
            fail("unterminated markup");
        at_ = found + end.size();
    }

    // Space and comments between elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (!startsWith("<!--"))
                return;
            skipPast("-->");
        }
    }

    void skipProlog() {
        // The three bytes of a UTF-8 byte order mark.
        if (startsWith("\xEF\xBB\xBF"))
            at_ += 3;
        skipMisc();
        // The encoding named in the declaration is not consulted; the text is taken as UTF-8
        // bytes.
        if (startsWith("<?xml"))
            skipPast("?>");
        skipMisc();
        if (startsWith("<!DOCTYPE")) {
            const auto close = text_.find('>', at_);
            const auto subset = text_.find('[', at_);
            // A '[' before the first '>' opens an internal subset, where entities could be
            // declared. With no '[' at all, `subset` is npos, the largest value, and the
            // comparison is false.
            if (close == std::string_view::npos || subset < close)
                fail("a document type with declarations of its own");
            at_ = close + 1;
        }
        skipMisc();
    }

    // Attributes are dropped: <plist version="1.0"> gives the name "plist".
    Tag openTag() {
        if (at_ >= text_.size() || text_[at_] != '<' || startsWith("</"))
            fail("an element was expected");
        // Tested before the general case, which would take the marker for a tag with an odd name.
        if (startsWith("<![CDATA["))
            fail("CDATA sections are not read");
        const auto close = text_.find('>', at_);
        if (close == std::string_view::npos)
            fail("unterminated tag");
        std::string_view inside = text_.substr(at_ + 1, close - at_ - 1);
        Tag tag;
        // The slash goes before the name is cut at the first space, so <true/> and <true /> both
        // give "true".
        if (!inside.empty() && inside.back() == '/') {
            tag.empty = true;
            inside.remove_suffix(1);
        }
        const auto space = inside.find_first_of(" \t\r\n");
        tag.name = std::string(inside.substr(0, space));
        if (tag.name.empty())
            fail("a tag without a name");
        at_ = close + 1;
        return tag;
    }

    // The '>' is matched separately because XML allows space before it, as in </dict >. That step
    // also rejects longer names: </strings> passes the prefix test for "string" but then meets an
    // 's'.
    void expectClose(std::string_view name) {
        const std::string close = "</" + std::string(name);
        if (!startsWith(close))
            fail("</" + std::string(name) + "> was expected");
        at_ += close.size();
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '>')
            fail("unterminated closing tag");
        ++at_;
    }

    // Expects a valid code point, which characterData checks. For example, 0x20AC takes the
    // three-byte branch and gives E2 82 AC.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Character data up to the next tag, with references resolved.
    std::string characterData() {
        // Nothing is trimmed, so <integer> 5 </integer> is refused later because of its spaces.
        std::string out;
        while (at_ < text_.size() && text_[at_] != '<') {
            if (text_[at_] != '&') {
                out.push_back(text_[at_++]);
                continue;
            }
            const auto semicolon = text_.find(';', at_);
            if (semicolon == std::string_view::npos)
                fail("unterminated reference");
            const std::string_view name = text_.substr(at_ + 1, semicolon - at_ - 1);
            if (name == "amp")
                out.push_back('&');
            else if (name == "lt")
                out.push_back('<');
            else if (name == "gt")
                out.push_back('>');
            else if (name == "quot")
                out.push_back('"');
            else if (name == "apos")
                out.push_back('\'');
            else if (name.starts_with("#")) {
                // Both &#65; and &#x41; give 'A'. Only a lowercase x marks hexadecimal; &#X41; is
                // read as decimal and fails.
                const bool hex = name.starts_with("#x");
                const std::string_view digits = name.substr(hex ? 2 : 1);
                std::uint32_t code = 0;
                const auto [end, error] = std::from_chars(
                    digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // Zero and the surrogate range are not characters XML allows. The test of `end`
                // catches trailing rubbish such as &#65z;.
                if (digits.empty() || error != std::errc() ||
                    end != digits.data() + digits.size() || code == 0 || code > 0x10FFFF ||
                    (code >= 0xD800 && code <= 0xDFFF))
                    fail("a bad character reference");
                appendUtf8(out, code);
            } else {
                fail("an unknown entity &" + std::string(name) + ";");
            }
            at_ = semicolon + 1;
        }
        // The loop stops at any '<'. A comment inside a string is therefore refused as well, by
        // the expectClose in textElement.
        if (startsWith("<![CDATA["))
            fail("CDATA sections are not read");
        return out;
    }

    std::string textElement(const Tag& tag) {
        if (tag.empty)
            return {};
        std::string text = characterData();
        expectClose(tag.name);
        return text;
    }

    // Skips space and comments before the value and leaves those after it to the caller.
    PropertyListValue value(std::size_t depth) {
        if (depth > kMaxDepth)
            fail("nested too deeply");
        skipMisc();
        const Tag tag = openTag();
        if (tag.name == "string")
            return {textElement(tag)};
        if (tag.name == "true" || tag.name == "false") {
            // <true></true> is accepted, but with nothing between the tags, not even a space.
            if (!tag.empty)
                expectClose(tag.name);
            return {tag.name == "true"};
        }
        if (tag.name == "integer") {
            const std::string text = textElement(tag);
            std::int64_t number = 0;
            // References are already resolved here, so &#52;2 reads as 42. Empty text, from
            // <integer/> for instance, is refused.
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || error != std::errc() || end != text.data() + text.size())
                fail("not an integer: " + text);
            return {number};
        }
        if (tag.name == "array") {
            PropertyListValue::Array items;
            if (!tag.empty) {
                // Any closing tag ends the loop, and expectClose then checks that it is the right
                // one. At the end of the text, value() throws, so the loop cannot run on.
                for (skipMisc(); !startsWith("</"); skipMisc())
                    items.push_back(value(depth + 1));
                expectClose("array");
            }
            return {std::move(items)};
        }
        if (tag.name == "dict") {
            PropertyListValue::Dictionary entries;
            if (!tag.empty) {
                for (skipMisc(); !startsWith("</"); skipMisc()) {
                    const Tag key = openTag();
                    if (key.name != "key")
                        fail("a dictionary entry must begin with <key>");
                    std::string name = textElement(key);
                    for (const auto& entry : entries)
                        if (entry.first == name)
                            fail("the key " + name + " appears twice");
                    // std::move is only a cast, so `name` stays intact while value() parses the
                    // entry.
                    entries.emplace_back(std::move(name), value(depth + 1));
                }
                expectClose("dict");
            }
            return {std::move(entries)};
        }
        fail("unsupported value type <" + tag.name + ">");
    }

    std::string_view text_;
    // Never exceeds text_.size(), which the substr in startsWith relies on.
    std::size_t at_ = 0;
};

} // namespace

PropertyListValue parsePropertyList(std::string_view xml) {
    return Reader(xml).document();
}

} // namespace pelko::standin

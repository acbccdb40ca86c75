/*
 * Parses an XML property list into a tree of values by recursive descent over the bytes.
 * parsePropertyList starts a Reader, whose document() checks the prolog and the outer plist
 * element, and value() calls itself for the members of arrays and dictionaries. The methods share
 * one cursor, pos_, which moves forward past whatever has been read. A mistake throws Malformed
 * from wherever it is found, and the entry point turns that into an empty result with an offset
 * and a reason. The tree owns its strings, so the input need not outlive the call.
 */
#include "core/plist/property_list_reader.h"

#include "core/base/hex.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace pelko::plist {

const PropertyListValue* PropertyListValue::find(std::string_view key) const {
    if (kind != Kind::dictionary)
        return nullptr;
    // The fields are public, so a value built by hand may have more keys than items; the walk
    // stops at the shorter list.
    for (std::size_t i = 0; i < keys.size() && i < items.size(); ++i) {
        if (keys[i] == key)
            return &items[i];
    }
    return nullptr;
}

namespace {

// Carries a failure from any depth of the recursion up to parsePropertyList, which catches it, so
// it never reaches callers.
struct Malformed {
    std::size_t offset;
    std::string reason;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c) {
    // Bytes from 0x80 up count as name characters without being decoded, which lets UTF-8 names
    // through. The cast matters where char is signed, since those bytes would compare as negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The characters XML allows at all; a reference to any other would smuggle in what raw text
// cannot hold.
bool isXmlCharacter(std::uint32_t code) {
    // Zero, most control characters, the surrogates D800 to DFFF, and FFFE and FFFF fall in the
    // gaps between these ranges.
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Expects a code that codePoint has already checked. The first byte's high bits give the sequence
// length and each later byte carries six bits: 0x263A becomes E2 98 BA.
void appendUtf8(std::string& out, std::uint32_t code) {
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

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    PropertyListValue document() {
        prolog();
        const Tag plist = openTag();
        if (plist.name != "plist" || plist.selfClosing)
            fail("the document must be one <plist> element");
        // Exactly one value is read, so a second one beside it fails at the next step as a missing
        // </plist>.
        PropertyListValue root = value(0);
        skipMisc();
        expectClose("plist");
        skipMisc();
        if (pos_ != text_.size())
            fail("text after </plist>");
        return root;
    }

  private:
    struct Tag {
        std::string name;
        bool selfClosing = false;
    };

    // The cursor at the moment of the throw becomes the reported offset, so where a method fails
    // before moving, the error points at the start of the faulty piece.
    [[noreturn]] void fail(std::string reason) const { throw Malformed{pos_, std::move(reason)}; }

    bool startsWith(std::string_view prefix) const {
        // substr throws if pos_ is past the end, so the cursor must never exceed the text's size.
        // Exactly at the end it gives an empty view, which matches no prefix used here.
        return text_.substr(pos_).starts_with(prefix);
    }

    bool skipSpace() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isSpace(text_[pos_]))
            ++pos_;
        return pos_ != start;
    }

    void skipPast(std::string_view end) {
        // On failure the cursor stays at the start of the markup that was never closed.
        const auto found = text_.find(end, pos_);
        if (found == std::string_view::npos)
            fail("unterminated markup");
        pos_ = found + end.size();
    }

    // Gives an empty view and leaves the cursor alone when no name starts here; the callers treat
    // that as an error.
    std::string_view name() {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && isNameStart(text_[pos_])) {
            while (pos_ < text_.size() && isNameChar(text_[pos_]))
                ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    void skipProcessingInstruction() {
        pos_ += 2;
        const std::string_view target = name();
        if (target.empty())
            fail("a processing instruction without a target");
        // The XML declaration is only allowed first, where `prolog` reads it.
        if (target == "xml")
            fail("an XML declaration after the start");
        skipPast("?>");
    }

    // Space, comments and processing instructions, which may come between elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--"))
                skipPast("-->");
            else if (startsWith("<?"))
                skipProcessingInstruction();
            else
                return;
        }
    }

    void prolog() {
        if (startsWith("\xEF\xBB\xBF"))
            pos_ += 3;
        // The character after "<?xml" is tested so that an instruction such as <?xml-stylesheet?>
        // is not taken for the declaration; skipMisc reads that one instead.
        if (startsWith("<?xml") && pos_ + 5 < text_.size() &&
            (isSpace(text_[pos_ + 5]) || text_[pos_ + 5] == '?'))
            skipPast("?>");
        skipMisc();
        if (startsWith("<!DOCTYPE")) {
            documentType();
            skipMisc();
        }
    }

    // Only a document type without an internal subset is allowed: declarations there could
    // define entities, and skipping them would misread the text that uses them.
    void documentType() {
        pos_ += 9;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // Quoted identifiers are jumped over whole, so the brackets in SYSTEM "a[b>c" neither
            // end the declaration nor look like an internal subset.
            if (c == '"' || c == '\'') {
                const auto close = text_.find(c, pos_ + 1);
                if (close == std::string_view::npos)
                    break;
                pos_ = close + 1;
            } else if (c == '[') {
                fail("a document type with declarations of its own");
            } else if (c == '>') {
                ++pos_;
                return;
            } else {
                ++pos_;
            }
        }
        fail("unterminated markup");
    }

    Tag openTag() {
        // The end of the text is tested first because the index after it would be out of range
        // there.
        if (pos_ >= text_.size() || text_[pos_] != '<' || startsWith("</") || startsWith("<!") ||
            startsWith("<?"))
            fail("an element was expected");
        ++pos_;
        Tag tag;
        tag.name = std::string(name());
        if (tag.name.empty())
            fail("a tag without a name");
        // Attributes (the plist's version) carry nothing the values need, but are read as
        // attributes so that a '>' inside a quoted value cannot end the tag.
        for (;;) {
            // Space is optional before the end of the tag but required before an attribute, so
            // a="1"b="2" is refused.
            const bool spaced = skipSpace();
            if (startsWith("/>")) {
                pos_ += 2;
                tag.selfClosing = true;
                return tag;
            }
            if (startsWith(">")) {
                ++pos_;
                return tag;
            }
            if (pos_ >= text_.size())
                fail("unterminated tag");
            // name() is called for its effect as well as its result: it moves the cursor past the
            // attribute's name.
            if (!spaced || name().empty())
                fail("a malformed attribute in <" + tag.name + ">");
            skipSpace();
            if (!startsWith("="))
                fail("a malformed attribute in <" + tag.name + ">");
            ++pos_;
            skipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
                fail("a malformed attribute in <" + tag.name + ">");
            // Searching for the same quote that opened the value lets the other kind appear inside
            // it.
            const auto close = text_.find(text_[pos_], pos_ + 1);
            if (close == std::string_view::npos)
                fail("unterminated tag");
            if (text_.substr(pos_, close - pos_).find('<') != std::string_view::npos)
                fail("a malformed attribute in <" + tag.name + ">");
            pos_ = close + 1;
        }
    }

    // Matching the prefix alone is not enough: </strings> begins with "</string", and is refused
    // because the next character is neither space nor '>'.
    void expectClose(std::string_view element) {
        const std::string close = "</" + std::string(element);
        if (!startsWith(close))
            fail(close + "> was expected");
        pos_ += close.size();
        skipSpace();
        if (!startsWith(">"))
            fail(close + "> was expected");
        ++pos_;
    }

    void reference(std::string& out) {
        // The next semicolon may lie far away when the '&' is a stray one, which is why an unknown
        // entity is quoted in the message only up to 32 bytes.
        const auto semicolon = text_.find(';', pos_);
        if (semicolon == std::string_view::npos)
            fail("unterminated reference");
        const std::string_view entity = text_.substr(pos_ + 1, semicolon - pos_ - 1);
        if (entity == "amp")
            out.push_back('&');
        else if (entity == "lt")
            out.push_back('<');
        else if (entity == "gt")
            out.push_back('>');
        else if (entity == "quot")
            out.push_back('"');
        else if (entity == "apos")
            out.push_back('\'');
        else if (entity.starts_with('#'))
            appendUtf8(out, codePoint(entity.substr(1)));
        else if (entity.size() <= 32)
            fail("an unknown entity &" + std::string(entity) + ";");
        else
            fail("an unknown entity");
        // Moved only now, so that a failure above reports the position of the '&'.
        pos_ = semicolon + 1;
    }

    std::uint32_t codePoint(std::string_view digits) const {
        // Only a lower-case x marks hexadecimal. In &#X41; the X is read as a decimal digit and
        // refused.
        const bool hex = digits.starts_with('x');
        if (hex)
            digits.remove_prefix(1);
        if (digits.empty())
            fail("a bad character reference");
        std::uint32_t code = 0;
        for (char c : digits) {
            const int digit = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0)
                fail("a bad character reference");
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            // Checked after each digit, so the next multiplication starts from at most 0x10FFFF
            // and cannot overflow 32 bits however many digits follow.
            if (code > 0x10FFFF)
                fail("a bad character reference");
        }
        if (!isXmlCharacter(code))
            fail("a bad character reference");
        return code;
    }

    // The character data of a text element up to its closing tag: references resolved, CDATA
    // sections taken as written, comments and processing instructions left out.
    std::string characters() {
        std::string out;
        for (;;) {
            while (pos_ < text_.size() && text_[pos_] != '<') {
                // Resolved characters go straight to the output and are not scanned again: &lt;
                // cannot open a tag, and &amp;lt; yields the text &lt;.
                if (text_[pos_] == '&') {
                    reference(out);
                } else if (startsWith("]]>")) {
                    fail("]]> outside a CDATA section");
                } else {
                    out.push_back(text_[pos_++]);
                }
            }
            if (startsWith("<![CDATA[")) {
                pos_ += 9;
                const auto end = text_.find("]]>", pos_);
                if (end == std::string_view::npos)
                    fail("unterminated markup");
                out.append(text_.substr(pos_, end - pos_));
                pos_ = end + 3;
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<?")) {
                skipProcessingInstruction();
            } else {
                // Reached at any other tag and also at the end of the text; the expectClose that
                // follows in textOf tells the right closing tag from the rest.
                return out;
            }
        }
    }

    std::string textOf(const Tag& open) {
        if (open.selfClosing)
            return {};
        std::string out = characters();
        expectClose(open.name);
        return out;
    }

    PropertyListValue value(std::size_t depth) {
        // The depth counts every value, not just containers. With a limit of 32, depths 0 to 31
        // are read, so 32 nested arrays fit only if the innermost is empty.
        if (depth >= kPropertyListMaxDepth)
            fail("nested too deeply");
        skipMisc();
        const Tag open = openTag();
        if (open.name == "string")
            return PropertyListValue::makeText(textOf(open));
        if (open.name == "true" || open.name == "false") {
            // <true></true> is accepted like <true/>, but nothing may stand between the tags, not
            // even space.
            if (!open.selfClosing)
                expectClose(open.name);
            return PropertyListValue::makeBoolean(open.name == "true");
        }
        if (open.name == "integer" || open.name == "real" || open.name == "data" ||
            open.name == "date")
            return PropertyListValue::makeOther(open.name, textOf(open));
        if (open.name == "array") {
            auto array = PropertyListValue::make(PropertyListValue::Kind::array);
            if (!open.selfClosing) {
                // skipMisc runs before each test because space or a comment may precede the
                // closing tag. At the end of the text "</" is not found either, and value() then
                // fails, which ends the loop.
                for (skipMisc(); !startsWith("</"); skipMisc())
                    array.items.push_back(value(depth + 1));
                expectClose("array");
            }
            return array;
        }
        if (open.name == "dict") {
            auto dictionary = PropertyListValue::make(PropertyListValue::Kind::dictionary);
            if (!open.selfClosing) {
                for (skipMisc(); !startsWith("</"); skipMisc()) {
                    const Tag key = openTag();
                    if (key.name != "key")
                        fail("a dictionary entry must begin with <key>");
                    // A key and its value are added as a pair, keeping both lists the same length
                    // and in document order; repeated keys are kept. If value() throws, the
                    // half-filled dictionary is discarded with the rest of the tree.
                    dictionary.keys.push_back(textOf(key));
                    dictionary.items.push_back(value(depth + 1));
                }
                expectClose("dict");
            }
            return dictionary;
        }
        fail("unsupported value type <" + open.name + ">");
    }

    // A view of the caller's bytes, which must stay alive while the Reader works.
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

// Only Malformed is caught, so running out of memory still throws. On success the error is left
// untouched.
std::optional<PropertyListValue> parsePropertyList(ByteView bytes, PropertyListError* error) {
    try {
        return Reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
            .document();
    } catch (Malformed& malformed) {
        if (error)
            *error = {malformed.offset, std::move(malformed.reason)};
        return std::nullopt;
    }
}

} // namespace pelko::plist

#include "core-client/install_prompt/property_list_reader.h"

#include <string_view>

namespace pelko {

const PropertyListValue* PropertyListValue::find(std::string_view key) const {
    if (kind != Kind::dictionary)
        return nullptr;
    for (std::size_t i = 0; i < keys.size() && i < items.size(); ++i) {
        if (keys[i] == key)
            return &items[i];
    }
    return nullptr;
}

namespace {

struct Malformed {};

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    PropertyListValue document() {
        skipProlog();
        Tag open = tag();
        if (open.closing || open.name != "plist")
            throw Malformed{};
        PropertyListValue root;
        if (open.selfClosing)
            throw Malformed{};
        root = value(0);
        Tag close = tag();
        if (!close.closing || close.name != "plist")
            throw Malformed{};
        skipMisc();
        if (pos_ != text_.size())
            throw Malformed{};
        return root;
    }

  private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool selfClosing = false;
    };

    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool startsWith(std::string_view prefix) const {
        return text_.substr(pos_).starts_with(prefix);
    }

    void skipPast(std::string_view end) {
        auto found = text_.find(end, pos_);
        if (found == std::string_view::npos)
            throw Malformed{};
        pos_ = found + end.size();
    }

    // Spaces, comments and processing instructions.
    void skipMisc() {
        while (true) {
            skipSpace();
            if (startsWith("<!--"))
                skipPast("-->");
            else if (startsWith("<?"))
                skipPast("?>");
            else
                return;
        }
    }

    void skipProlog() {
        if (startsWith("\xEF\xBB\xBF"))
            pos_ += 3;
        while (true) {
            skipMisc();
            if (startsWith("<!DOCTYPE"))
                skipPast(">");
            else
                return;
        }
    }

    Tag tag() {
        skipMisc();
        if (pos_ >= text_.size() || text_[pos_] != '<')
            throw Malformed{};
        ++pos_;
        Tag t;
        if (pos_ < text_.size() && text_[pos_] == '/') {
            t.closing = true;
            ++pos_;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && ((text_[pos_] >= 'a' && text_[pos_] <= 'z') ||
                                       (text_[pos_] >= 'A' && text_[pos_] <= 'Z')))
            ++pos_;
        t.name = std::string(text_.substr(start, pos_ - start));
        if (t.name.empty())
            throw Malformed{};
        // Attributes (the plist's version) are skipped.
        auto end = text_.find('>', pos_);
        if (end == std::string_view::npos)
            throw Malformed{};
        t.selfClosing = end > pos_ && text_[end - 1] == '/';
        if (t.closing && t.selfClosing)
            throw Malformed{};
        pos_ = end + 1;
        return t;
    }

    std::string characters() {
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '<') {
            if (text_[pos_] != '&') {
                out.push_back(text_[pos_++]);
                continue;
            }
            auto end = text_.find(';', pos_);
            if (end == std::string_view::npos || end - pos_ > 12)
                throw Malformed{};
            std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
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
            else if (entity.size() > 1 && entity[0] == '#')
                appendCodePoint(out, entity.substr(1));
            else
                throw Malformed{};
        }
        if (startsWith("<![CDATA[")) {
            pos_ += 9;
            auto end = text_.find("]]>", pos_);
            if (end == std::string_view::npos)
                throw Malformed{};
            out.append(text_.substr(pos_, end - pos_));
            pos_ = end + 3;
            out += characters();
        }
        return out;
    }

    static void appendCodePoint(std::string& out, std::string_view digits) {
        const bool hex = digits[0] == 'x';
        if (hex)
            digits.remove_prefix(1);
        if (digits.empty())
            throw Malformed{};
        std::uint32_t code = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                throw Malformed{};
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (code > 0x10FFFF)
                throw Malformed{};
        }
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
            throw Malformed{};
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

    // The text of a simple element whose opening tag was read.
    std::string textOf(const Tag& open) {
        if (open.selfClosing)
            return {};
        std::string out = characters();
        Tag close = tag();
        if (!close.closing || close.name != open.name)
            throw Malformed{};
        return out;
    }

    PropertyListValue value(std::size_t depth) {
        if (depth >= kPropertyListMaxDepth)
            throw Malformed{};
        Tag open = tag();
        if (open.closing)
            throw Malformed{};
        if (open.name == "string")
            return PropertyListValue::makeText(textOf(open));
        if (open.name == "true" || open.name == "false") {
            if (!open.selfClosing)
                textOf(open);
            return PropertyListValue::makeBoolean(open.name == "true");
        }
        if (open.name == "integer" || open.name == "real" || open.name == "data" ||
            open.name == "date")
            return PropertyListValue::makeOther(open.name, textOf(open));
        if (open.name == "array") {
            auto array = PropertyListValue::make(PropertyListValue::Kind::array);
            if (!open.selfClosing) {
                while (!closesNext("array"))
                    array.items.push_back(value(depth + 1));
            }
            return array;
        }
        if (open.name == "dict") {
            auto dictionary = PropertyListValue::make(PropertyListValue::Kind::dictionary);
            if (!open.selfClosing) {
                while (!closesNext("dict")) {
                    Tag key = tag();
                    if (key.closing || key.name != "key")
                        throw Malformed{};
                    dictionary.keys.push_back(textOf(key));
                    dictionary.items.push_back(value(depth + 1));
                }
            }
            return dictionary;
        }
        throw Malformed{};
    }

    // Consumes the closing tag `name` when it comes next.
    bool closesNext(std::string_view name) {
        skipMisc();
        const std::size_t saved = pos_;
        if (!startsWith("</"))
            return false;
        Tag close = tag();
        if (close.name != name) {
            pos_ = saved;
            throw Malformed{};
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<PropertyListValue> parsePropertyList(ByteView bytes) {
    try {
        return Reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
            .document();
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

} // namespace pelko

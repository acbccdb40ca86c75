/*
 * Builds an XML property list in memory by walking a value tree and appending to one string. Each
 * nested value is written one tab deeper than its container and ends its own line. Text and
 * dictionary keys pass through the same escaping, which throws on text XML cannot hold; the partly
 * built string is then dropped, so a caller gets a whole document or none.
 */
#include "host-installation/service/property_list_writer.h"

#include "core/base/utf8.h"

#include <stdexcept>

namespace pelko {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
    if (!isValidUTF8(text))
        throw std::invalid_argument("property list text is not UTF-8");
    for (char c : text) {
        switch (c) {
        // Quotes need no escape because text is written only between tags, never inside an
        // attribute.
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                throw std::invalid_argument("property list text holds a control character");
            out.push_back(c);
        }
    }
}

void appendValue(std::string& out, const PropertyListValue& node, std::size_t depth) {
    const std::string indent(depth, '\t');
    if (const auto* text = std::get_if<std::string>(&node.value)) {
        out += indent + "<string>";
        appendEscaped(out, *text);
        out += "</string>\n";
    } else if (const auto* number = std::get_if<std::int64_t>(&node.value)) {
        out += indent + "<integer>" + std::to_string(*number) + "</integer>\n";
    } else if (const auto* flag = std::get_if<bool>(&node.value)) {
        out += indent + (*flag ? "<true/>\n" : "<false/>\n");
    } else if (const auto* items = std::get_if<PropertyListArray>(&node.value)) {
        // Empty containers use the short tag, and returning here skips the closing tag below.
        if (items->empty()) {
            out += indent + "<array/>\n";
            return;
        }
        out += indent + "<array>\n";
        for (const auto& item : *items)
            appendValue(out, item, depth + 1);
        out += indent + "</array>\n";
    } else {
        const auto& entries = std::get<PropertyListDictionary>(node.value);
        if (entries.empty()) {
            out += indent + "<dict/>\n";
            return;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, item] : entries) { // std::map keeps the keys sorted
            // The extra tab lines the key up with its value at depth + 1: a root entry Label = a
            // gives "\t<key>Label</key>" and then "\t<string>a</string>".
            out += indent + "\t<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            appendValue(out, item, depth + 1);
        }
        out += indent + "</dict>\n";
    }
}

} // namespace

std::string writePropertyList(const PropertyListValue& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    appendValue(out, root, 0);
    out += "</plist>\n";
    return out;
}

} // namespace pelko

/*
 * Renames keys by rebuilding a JSON value recursively, passing each object key through a
 * word-by-word conversion and copying scalars as they are.
 */
#include "core/json/json_key_case.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cctype>

namespace pelko::json {

std::string camelCaseKey(std::string_view key, FirstWord firstWordCase) {
    if (key.find('_') == std::string_view::npos)
        return std::string(key);
    // The bounds of the words without the outer underscores: "__a_b_" has first 2 and last 4, and
    // comes out as "__aB_".
    std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos)
        return std::string(key);
    std::size_t last = key.find_last_not_of('_');
    std::string out(key.substr(0, first));
    bool firstWord = true;
    std::size_t at = first;
    while (at <= last) {
        std::size_t end = key.find('_', at);
        if (end == std::string_view::npos || end > last)
            end = last + 1;
        std::string_view word = key.substr(at, end - at);
        // Doubled underscores give an empty word, which has no word[0] to read; "a__b" becomes
        // "aB".
        if (!word.empty()) {
            if (!firstWord) {
                // toupper is undefined for a negative char, so bytes above 127 go through unsigned
                // char.
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                out += word.substr(1);
            } else if (firstWordCase == FirstWord::lowered) {
                for (char c : word)
                    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else {
                out += word;
            }
            firstWord = false;
        }
        at = end + 1;
    }
    out += key.substr(last + 1);
    return out;
}

boost::json::value camelCaseKeys(const boost::json::value& value, FirstWord firstWord) {
    if (value.is_object()) {
        boost::json::object out;
        // Assigning through operator[] overwrites an earlier member of the same new name:
        // {"a_b":1,"aB":2} becomes {"aB":2}.
        for (const auto& member : value.get_object())
            out[camelCaseKey(member.key(), firstWord)] = camelCaseKeys(member.value(), firstWord);
        return out;
    }
    if (value.is_array()) {
        boost::json::array out;
        out.reserve(value.get_array().size());
        for (const auto& item : value.get_array())
            out.push_back(camelCaseKeys(item, firstWord));
        return out;
    }
    return value;
}

} // namespace pelko::json

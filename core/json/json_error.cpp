/*
 * Derives the last key from a JsonError's path and builds its message. The message is one sentence
 * chosen by the error case, with the detail, if there is one, after a colon.
 */
#include "core/json/json_error.h"

namespace pelko::json {

std::string JsonError::key() const {
    if (path_.empty() || path_.back() == ']')
        return {};
    auto dot = path_.rfind('.');
    auto bracket = path_.rfind(']');
    std::size_t start = 0;
    if (dot != std::string::npos)
        start = dot + 1;
    // The key starts after the last '.' or the last ']', whichever comes later: in "items[2].name"
    // the dot at 8 wins and the key is "name".
    if (bracket != std::string::npos && bracket + 1 > start)
        start = bracket + 1;
    return path_.substr(start);
}

std::string JsonError::description() const {
    // The root has an empty path, so it is named in words instead of as empty quotes.
    std::string where = path_.empty() ? std::string("the document") : "\"" + path_ + "\"";
    std::string text;
    switch (errorCase()) {
    case JsonErrorCase::malformed:
        text = "The data is not valid JSON";
        break;
    case JsonErrorCase::missingKey:
        text = "The key " + where + " is missing";
        break;
    case JsonErrorCase::wrongType:
        text = "The value of " + where + " has the wrong type";
        break;
    case JsonErrorCase::outOfRange:
        text = "The number at " + where + " is out of range";
        break;
    case JsonErrorCase::invalidValue:
        text = "The value of " + where + " is not valid";
        break;
    case JsonErrorCase::unencodable:
        text = "The value of " + where + " cannot be written";
        break;
    }
    if (!detail_.empty())
        text += ": " + detail_;
    return text + ".";
}

} // namespace pelko::json

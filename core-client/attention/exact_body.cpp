/*
 * Parses a JSON body, then carries the elements of its arrays out and back into text without
 * losing digits. The `exact` flag set while parsing decides how elements are built later, so
 * `elements` must run on the object that parsed the array.
 */
#include "core-client/attention/exact_body.h"

#include "core/json/json_reader.h"

namespace pelko {

ExactBody ExactBody::parse(ByteView body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    ExactBody out;
    // The number texts are kept only when a value's numbers could lose digits as doubles.
    out.exact = json::mayRoundNumbers(text);
    if (out.exact)
        out.document = json::parseKeepingNumberText(text);
    else
        out.document.value = json::parse(text);
    return out;
}

// `array` must be the top-level array under `key`: when number texts are kept, element 2 of
// "cards" is named by the pointer "/cards/2".
std::vector<CoreVoiceJSON> ExactBody::elements(const boost::json::array& array,
                                               std::string_view key) const {
    std::vector<CoreVoiceJSON> values;
    values.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        values.push_back(
            exact ? CoreVoiceJSON::fromJSON(document, array[i],
                                            "/" + std::string(key) + "/" + std::to_string(i))
                  : CoreVoiceJSON::fromJSON(array[i], json::joinIndex(key, i)));
    }
    return values;
}

void ExactBody::appendArray(std::string& out, const std::vector<CoreVoiceJSON>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        values[i].appendSortedKeys(out);
    }
    out += ']';
}

} // namespace pelko

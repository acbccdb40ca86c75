/*
 * Parses a page body, keeping number texts where doubles could lose digits, then extracts array
 * elements as ExactValue and writes them back. The parse sets the exact flag, which elements()
 * later reads to choose its source of numbers.
 */
#include "core/json/json_exact_body.h"

#include "core/json/json_reader.h"

namespace pelko::json {

ExactBody ExactBody::parse(ByteView body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    ExactBody out;
    // The number texts are kept only when a value's numbers could lose digits as doubles.
    out.exact = mayRoundNumbers(text);
    if (out.exact)
        out.document = parseKeepingNumberText(text);
    else
        out.document.value = json::parse(text);
    return out;
}

std::vector<ExactValue> ExactBody::elements(const boost::json::array& array,
                                            std::string_view key) const {
    std::vector<ExactValue> values;
    values.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        // The exact branch passes a JSON pointer such as "/cards/0", by which number texts are
        // looked up; the other passes a path that serves error messages.
        values.push_back(
            exact ? ExactValue::fromJSON(document, array[i],
                                         "/" + std::string(key) + "/" + std::to_string(i))
                  : ExactValue::fromJSON(array[i], joinIndex(key, i)));
    }
    return values;
}

void ExactBody::appendArray(std::string& out, const std::vector<ExactValue>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        values[i].appendSortedKeys(out);
    }
    out += ']';
}

} // namespace pelko::json

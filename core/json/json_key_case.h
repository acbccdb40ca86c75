#pragma once

// The daemon's answers for the reviewed host operations use snake_case keys; the records that
// read them name their fields in lower camel case. These rename the keys, so one reader serves
// both the daemon's form and the saved form of a record.
//
//   camelCaseKey("enrollment_command_id");          // "enrollmentCommandId"
//   auto record = Record::fromJSON(camelCaseKeys(json::parse(answer)));

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace pelko::json {

// What becomes of a key's first word: kept as it is, or lower-cased, for the forms whose
// readers ask for lower camel case whatever the writer did.
enum class FirstWord { kept, lowered };

// "operation_id" -> "operationId": the underscores between words go and the letter after each
// is upper-cased; the rest of every word keeps its case ("operation_ID" -> "operationID"), and
// so does the first word unless `firstWord` lowers it. Leading and trailing underscores stay; a
// key without an underscore is unchanged, so a key already in the field's own form still
// matches.
std::string camelCaseKey(std::string_view snakeCase, FirstWord firstWord = FirstWord::kept);

// `value` with every key of every nested object renamed by camelCaseKey. When two keys of one
// object rename to the same key, the later one wins.
boost::json::value camelCaseKeys(const boost::json::value& value,
                                 FirstWord firstWord = FirstWord::kept);

} // namespace pelko::json

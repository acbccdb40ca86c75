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

// "operation_id" -> "operationId": the underscores between words go, each later word starts
// with an upper-case letter and goes on in lower case, the first word is kept. Leading and
// trailing underscores stay; a key without an underscore is unchanged, so a key already in the
// field's own form still matches.
std::string camelCaseKey(std::string_view snakeCase);

// `value` with every key of every nested object renamed by camelCaseKey. When two keys of one
// object rename to the same key, the later one wins.
boost::json::value camelCaseKeys(const boost::json::value& value);

} // namespace pelko::json

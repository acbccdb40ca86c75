#pragma once

// One member of a document's top-level object, found in a single pass without building the
// document: for a large document read elsewhere of which one small member is wanted.
//
//   auto queued = pelko::json::topLevelMember(body, "auto_failover_queued");
//   // nullopt when absent; null, booleans, numbers and texts as themselves

#include <boost/json/value.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelko::json {

// The member's value; an object or array comes back empty (only its kind is kept). When the key
// appears twice the last one counts, as for a parsed document. Text that is not JSON throws
// JsonError(malformed), a top level that is not an object JsonError(wrongType).
std::optional<boost::json::value> topLevelMember(std::string_view text, std::string_view key);
// Several members in the same single pass, in the order of `keys`.
std::vector<std::optional<boost::json::value>>
topLevelMembers(std::string_view text, std::span<const std::string_view> keys);

// The same answer for a document that a strict reader has already accepted whole (well-formed
// JSON in valid UTF-8): only its structure is followed, strings passed over a word at a time,
// and only the member's own value is parsed, so the pass costs a fraction of a full parse; a
// document without a backslash and without the quoted key anywhere is not walked at all. On
// text that is not JSON it never reads outside the text and either throws JsonError or answers
// as if the structure it followed were right.
std::optional<boost::json::value> acceptedTopLevelMember(std::string_view text,
                                                         std::string_view key);

} // namespace pelko::json

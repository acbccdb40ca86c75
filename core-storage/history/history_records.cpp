/*
 * Turns the history records into JSON and back, and looks for the query inside one text page. A
 * search cursor holds the whole state of a search: it goes out through its toJSON and returns
 * through fromJSON, nesting the snapshot's own pair, so a later call can go on from it. The
 * matching step reads the cursor's offset and tail and changes only the tail; moving the offset is
 * left to its caller. Each toJSON and its fromJSON must agree key for key.
 */
#include "core-storage/history/history_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cctype>
#include <cstring>
#include <limits>

namespace pelko::storage {

namespace {

using platform::LocalizedText;

constexpr const char* kComment = "CoreHistoryStorageTypes: errorDescription.";

// Indexed by raw value.
constexpr std::array<LocalizedText, 4> kTexts{{
    {"g.1bb5a32b8878289c7fea",
     "History changed while it was being prepared. Refresh to read the saved version.", kComment},
    {"g.a386d36422993469510a",
     "This item is not available in the retained history for this conversation.", kComment},
    {"g.ba5047c268b2a9fcf437",
     "Saved history could not be validated. The original saved events remain on this device.",
     kComment},
    {"g.241291f12725865c0ba1",
     "History could not be saved reliably. Reopen it to check the saved copy.", kComment},
}};

// The case's number is the index, so the table must keep the order of the enum's values, 0 to 3. A
// number past the end gets the first text instead of reading outside the array.
const LocalizedText& textOf(CoreHistoryStorageErrorCase c) {
    const auto raw = static_cast<std::size_t>(c);
    return raw < kTexts.size() ? kTexts[raw] : kTexts[0];
}

constexpr std::size_t kContext = 128;

// Used for writing and for reading, so a changed name here makes cursors already handed out as
// JSON unreadable.
constexpr EnumNames<CoreHistorySearchField, 3> kFields{{
    {CoreHistorySearchField::text, "text"},
    {CoreHistorySearchField::name, "name"},
    {CoreHistorySearchField::detail, "detail"},
}};

boost::json::value positionJSON(const CoreHistoryPosition& position) {
    boost::json::object o;
    o["sequence"] = position.sequence;
    o["line"] = position.line;
    return o;
}

CoreHistoryPosition positionFromJSON(const json::ObjectReader& reader) {
    return {reader.integer<std::uint64_t>("sequence"), reader.integer<std::uint32_t>("line")};
}

} // namespace

std::string CoreHistoryStorageError::description() const {
    return platform::localized(textOf(errorCase()));
}

std::string_view CoreHistoryStorageError::descriptionKey() const {
    return textOf(errorCase()).key;
}

boost::json::value CoreHistorySnapshot::toJSON() const {
    boost::json::object o;
    o["target"] = target.toJSON();
    o["generation"] = json::fromUuid(generation);
    o["upperCursor"] = upperCursor;
    o["hasPartialRecord"] = hasPartialRecord;
    return o;
}

CoreHistorySnapshot CoreHistorySnapshot::fromJSON(const boost::json::value& value,
                                                  std::string_view path) {
    json::ObjectReader reader(value, path);
    // The braces fill the members in the order the struct declares them; moving a member there
    // means moving its value here.
    return {CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target")),
            reader.uuid("generation"), reader.integer<std::uint64_t>("upperCursor"),
            reader.boolean("hasPartialRecord")};
}

boost::json::value CoreHistoryLabels::toJSON() const {
    boost::json::object o;
    o["provider"] = provider;
    o["kind"] = kind;
    auto text = [](const std::string& t) { return boost::json::value(t); };
    json::setIfPresent(o, "role", role, text);
    json::setIfPresent(o, "phase", phase, text);
    json::setIfPresent(o, "toolStatus", toolStatus, text);
    json::setIfPresent(o, "providerNotice", providerNotice);
    return o;
}

CoreHistoryLabels CoreHistoryLabels::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader reader(value, path);
    CoreHistoryLabels labels;
    labels.provider = reader.string("provider");
    labels.kind = reader.integer<std::uint32_t>("kind");
    auto optionalText = [&](std::string_view key) -> std::optional<std::string> {
        return reader.has(key) ? std::optional(reader.string(key)) : std::nullopt;
    };
    labels.role = optionalText("role");
    labels.phase = optionalText("phase");
    labels.toolStatus = optionalText("toolStatus");
    if (reader.has("providerNotice")) {
        labels.providerNotice = CoreProviderNotice::fromJSON(reader.value("providerNotice"),
                                                             reader.pathOf("providerNotice"));
    }
    return labels;
}

std::string_view historySearchFieldText(CoreHistorySearchField field) {
    return enumName(field, kFields);
}

std::optional<CoreHistorySearchField> historySearchField(std::string_view text) {
    return enumFromName(text, kFields);
}

// The tail is cut at any byte, even inside a character, so it goes out as base64 where the query
// can be a plain string.
boost::json::value CoreHistorySearchCursor::toJSON() const {
    boost::json::object o;
    o["snapshot"] = snapshot.toJSON();
    o["query"] = query;
    json::setIfPresent(o, "before", before, positionJSON);
    json::setIfPresent(o, "item", item, [](const Bytes& id) { return json::fromBytes(id); });
    o["field"] = historySearchFieldText(field);
    o["offset"] = offset;
    o["tail"] = json::fromBytes(tail);
    o["scannedBytes"] = scannedBytes;
    o["complete"] = complete;
    return o;
}

// Restores the values without checking how they fit together; the search itself checks the query's
// length, the tail against the query and the offset against the tail.
CoreHistorySearchCursor CoreHistorySearchCursor::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader reader(value, path);
    CoreHistorySearchCursor cursor;
    cursor.snapshot =
        CoreHistorySnapshot::fromJSON(reader.value("snapshot"), reader.pathOf("snapshot"));
    cursor.query = reader.string("query");
    if (const auto before = reader.optionalObject("before"))
        cursor.before = positionFromJSON(*before);
    cursor.item = reader.optionalBytes("item");
    cursor.field = reader.raw("field", kFields);
    cursor.offset = reader.integer<std::uint64_t>("offset");
    cursor.tail = reader.bytes("tail");
    cursor.scannedBytes = reader.integer<std::uint64_t>("scannedBytes");
    cursor.complete = reader.boolean("complete");
    return cursor;
}

std::optional<CoreHistoryGapReason> historyGapReason(std::uint32_t raw) {
    // One upper bound is enough because the value is unsigned and the reasons run from 0 to 2
    // without holes: 2 is converted, 3 gives none. A new reason must become the last one and move
    // this bound.
    if (raw > static_cast<std::uint32_t>(CoreHistoryGapReason::incompleteRecord))
        return std::nullopt;
    return static_cast<CoreHistoryGapReason>(raw);
}

Bytes historyGenerationKey(const Uuid& generation) {
    std::string text = generation.string();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return Bytes(text.begin(), text.end());
}

// Cuts the page into runs at its gaps and searches each run with the tail in front of it,
// returning the first match. The gaps must come in ascending order, since the start of a run only
// moves forward. On a match the tail is left as it stood before that run, so the caller has to
// reset it.
std::optional<CoreHistorySearchCursor::Match> historySearchMatch(const CoreHistoryTextPage& page,
                                                                 CoreHistorySearchCursor& cursor,
                                                                 ByteView query) {
    Bytes& tail = cursor.tail;
    const std::uint64_t start = cursor.offset;
    const std::uint64_t size = page.data.size();
    // Written as a subtraction because the sum itself could wrap; past this check, start + size is
    // a valid end for the page.
    if (size > std::numeric_limits<std::uint64_t>::max() - start)
        throw CoreHistoryStorageError(CoreHistoryStorageError::Case::invalid);
    struct Boundary {
        std::uint64_t at;
        bool gap;
    };
    std::vector<Boundary> boundaries;
    boundaries.reserve(page.gaps.size() + 1);
    for (const std::uint64_t gap : page.gaps)
        boundaries.push_back({gap, true});
    // The page's end closes the last run but is no gap, so the tail survives into the next page. A
    // page at 100 with 50 bytes and a gap at 120 gives the runs 100 to 120 and 120 to 150.
    boundaries.push_back({start + size, false});

    std::uint64_t from = start;
    Bytes joined;
    for (const auto& [to, gap] : boundaries) {
        if (to > from) {
            // A gap outside the page cannot cut it further than its end.
            const std::uint64_t until = std::min(to, start + size);
            // The tail holds the bytes just before this run, so a match that began on the page
            // before is found whole.
            joined.assign(tail.begin(), tail.end());
            joined.insert(joined.end(),
                          page.data.begin() + static_cast<std::ptrdiff_t>(from - start),
                          page.data.begin() + static_cast<std::ptrdiff_t>(until - start));
            // The C library's substring search reads whole words at a time; the query is never
            // empty (the search refuses one).
            const void* found =
                joined.empty() ? nullptr
                               : ::memmem(joined.data(), joined.size(), query.data(), query.size());
            if (found != nullptr) {
                const auto i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) -
                                                        joined.data());
                const std::size_t j = i + query.size();
                // Both ends are clamped to the joined bytes: a match at index 200 takes its
                // context from 72, one at index 50 from 0. Context before a match near the run's
                // start therefore reaches back no further than the tail.
                const std::size_t low = i > kContext ? i - kContext : 0;
                const std::size_t high = std::min(j + kContext, joined.size());
                // The first joined byte lies the tail's length before the run. With a run at 100,
                // a tail of 3 bytes and a match at index 1, the match starts at 98.
                return CoreHistorySearchCursor::Match{
                    from + i - tail.size(),
                    history_content_view::rendered(ByteView(joined).subspan(low, high - low))};
            }
            // One byte less than the query is the longest piece that can begin a match without
            // being one; for 5 bytes, 4 are kept. When tail and run together are shorter, all of
            // it stays, so a match can build up over several small pages.
            const std::size_t keep = std::min(joined.size(), query.size() - 1);
            tail.assign(joined.end() - static_cast<std::ptrdiff_t>(keep), joined.end());
            from = until;
        }
        // Stands outside the length check so that a gap right at the page's start, which has no
        // run to search, still drops the tail of the page before.
        if (gap)
            tail.clear();
    }
    return std::nullopt;
}

} // namespace pelko::storage

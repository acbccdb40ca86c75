// Every line of a conversation is normalised once on its way into the projection; large tool
// results make lines of megabytes. The baseline does the same essential work with Boost.JSON:
// parse into a value in a monotonic resource, look up each of the 48 keys and check its type,
// and walk every object once for repeated names.
#include "bench/support/goal_summary.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <cstdint>
#include <pelko/event_line.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One tool call line of about `size` bytes: the schema's common keys, then a change list in
// "data" with paths, kinds, numbers and escaped diff texts.
std::string lineOfSize(std::size_t size) {
    // The raw strings keep their backslashes, so the escapes in the diff texts reach the parser as
    // escapes and have to be decoded. The line has no newline at its end.
    std::string text =
        R"({"version":1,"provider":"codex","kind":"tool_call","scope":"turn",)"
        R"("session_id":"sess-42","turn_id":"turn-7","event_id":"evt-1234","tool_id":"call_9",)"
        R"("request_number":17,"at":1700000000123,"role":"assistant","tool_status":"running",)"
        R"("mode":"complete","server_side":false,"name":"apply_patch","path":"src/main.cpp",)"
        R"("token_usage":{"native_session":"ns-1","native_id":"rec-1","basis":"message",)"
        R"("model":"gpt-5","day":"2024-02-29","counts":{"input":1200,"output":340,)"
        R"("reasoning":null,"cache_read":800,"cache_write":0,"total":2340}},)"
        R"("cost_microusd":1234,"data":{"changes":[)";
    // Closes the change list, "data" and the line's outer object, in that order.
    const std::string tail = R"(]}})";
    // Only the size test ends this loop. The index makes entries differ: entry 2 has the path
    // src/module_2.cpp and 14 for its "lines".
    for (std::size_t i = 0;; ++i) {
        const std::string entry =
            (i != 0 ? "," : "") + std::string(R"({"path":"src/module_)") + std::to_string(i) +
            R"(.cpp","kind":{"type":"update","move_path":null},"lines":)" + std::to_string(i * 7) +
            R"(,"diff":"@@ -1,3 +1,3 @@\n context\n-old \"line\"\n+new line\t\u00e9\n"})";
        // The tail is counted in, so the finished line never exceeds `size` as long as the fixed
        // head fits. It falls short by less than one entry, which is why the benchmarks count
        // bytes from the real length.
        if (text.size() + entry.size() + tail.size() > size)
            break;
        text += entry;
    }
    return text + tail;
}

// One key that may stand at the top level of a line, with the type its value must have.
struct KeyType {
    const char* name;
    boost::json::kind kind; // null for a key of any value
};

// The order is of no importance, as each key is looked up by name. A key missing from this table
// makes baselineCheck refuse any line that uses it.
const KeyType kSchema[] = {
    {"version", boost::json::kind::uint64},
    {"provider", boost::json::kind::string},
    {"kind", boost::json::kind::string},
    {"scope", boost::json::kind::string},
    {"session_id", boost::json::kind::string},
    {"turn_id", boost::json::kind::string},
    {"event_id", boost::json::kind::string},
    {"message_id", boost::json::kind::string},
    {"parent_tool_id", boost::json::kind::string},
    {"tool_id", boost::json::kind::string},
    {"request_id", boost::json::kind::string},
    {"content_id", boost::json::kind::string},
    {"request_number", boost::json::kind::int64},
    {"block_index", boost::json::kind::uint64},
    {"exit_status", boost::json::kind::int64},
    {"provider_record_bytes", boost::json::kind::uint64},
    {"at", boost::json::kind::int64},
    {"role", boost::json::kind::string},
    {"phase", boost::json::kind::string},
    {"tool_status", boost::json::kind::string},
    {"control_status", boost::json::kind::string},
    {"origin", boost::json::kind::string},
    {"mode", boost::json::kind::string},
    {"server_side", boost::json::kind::bool_},
    {"outcome", boost::json::kind::string},
    {"decided_locally", boost::json::kind::bool_},
    {"can_approve", boost::json::kind::bool_},
    {"risk", boost::json::kind::string},
    {"name", boost::json::kind::string},
    {"text", boost::json::kind::string},
    {"decided_by", boost::json::kind::string},
    {"answer", boost::json::kind::string},
    {"review_reason", boost::json::kind::string},
    {"risk_reason", boost::json::kind::string},
    {"risk_action", boost::json::kind::string},
    {"path", boost::json::kind::string},
    {"data", boost::json::kind::null},
    {"notice", boost::json::kind::object},
    {"token_usage", boost::json::kind::object},
    {"token_models", boost::json::kind::array},
    {"truncated_values", boost::json::kind::array},
    {"cost_microusd", boost::json::kind::null},
    {"cost_basis", boost::json::kind::null},
    {"token_usage_error", boost::json::kind::null},
    {"lifecycle_digest", boost::json::kind::null},
    {"native_thread", boost::json::kind::null},
    {"native_turn", boost::json::kind::null},
    {"output", boost::json::kind::null},
};
// Keeps the baseline at the 48 lookups it is meant to make when someone edits the table.
static_assert(sizeof kSchema / sizeof kSchema[0] == 48);

// Boost.JSON parses an integer as int64 when it fits and as uint64 only above that range, so
// "version":1 arrives as int64 although the table says uint64. Either kind is therefore accepted
// for either entry.
bool numberKind(boost::json::kind k) {
    return k == boost::json::kind::int64 || k == boost::json::kind::uint64;
}

// Every object once: pairwise for small ones, sorted names for large ones.
bool repeats(const boost::json::value& value, std::vector<std::string_view>& names) {
    // Answers whether any object in the tree has the same name twice, looking at an object's own
    // names before going down into its members.
    if (const auto* object = value.if_object()) {
        // At 16 members the pairwise way costs at most 120 comparisons and needs no list. A change
        // entry with its 4 names takes 6, while the outer object of the generated line, with 19
        // names, is sorted.
        if (object->size() <= 16) {
            for (auto a = object->begin(); a != object->end(); ++a) {
                for (auto b = std::next(a); b != object->end(); ++b) {
                    if (a->key() == b->key())
                        return true;
                }
            }
        } else {
            // One list serves the whole walk, to save allocations. That works because an object
            // has finished with it before the recursion below, where a nested large object may
            // overwrite it. The views point into the parsed value's keys.
            names.clear();
            for (const auto& member : *object)
                names.push_back(member.key());
            std::sort(names.begin(), names.end());
            // After sorting, equal names stand next to each other, so one pass over neighbours
            // finds them.
            if (std::adjacent_find(names.begin(), names.end()) != names.end())
                return true;
        }
        for (const auto& member : *object) {
            if (repeats(member.value(), names))
                return true;
        }
    } else if (const auto* array = value.if_array()) {
        // An array has no names of its own, but its elements may be objects, as in the change
        // list.
        for (const auto& element : *array) {
            if (repeats(element, names))
                return true;
        }
    }
    return false;
}

// Accepts a line only if its root is an object, its known keys have the right types, no other key
// is present and no object repeats a name.
bool baselineCheck(const boost::json::value& root, std::vector<std::string_view>& names) {
    const auto* object = root.if_object();
    if (object == nullptr)
        return false;
    std::size_t known = 0;
    for (const KeyType& key : kSchema) {
        const boost::json::value* member = object->if_contains(key.name);
        if (member == nullptr || member->is_null())
            continue;
        ++known;
        // A null kind in the table means that any value will do, so the key counts as known
        // without a type check.
        if (key.kind == boost::json::kind::null)
            continue;
        const bool fits =
            numberKind(key.kind) ? numberKind(member->kind()) : member->kind() == key.kind;
        if (!fits)
            return false;
    }
    // The table is walked rather than the object, so an unknown key shows only as a difference in
    // counts. The generated line has 19 top-level keys, all in the table; one more under another
    // name would give 19 against 20.
    if (known != object->size())
        return false;
    return !repeats(root, names);
}

void BM_Normalize(benchmark::State& state) {
    const std::string line = lineOfSize(static_cast<std::size_t>(state.range(0)));
    // Allocated once, outside the loop, and sized as the baseline's buffer is: a line of 1,024
    // bytes gets 8,192 + 65,536 = 73,728.
    std::vector<std::uint8_t> memory(line.size() * 8 + 65536);
    for (auto _ : state) {
        // Each iteration starts a new arena over the same memory, so nothing adds up from one to
        // the next.
        pelko_line_arena arena{memory.data(), memory.size(), 0};
        pelko_normalized_event event;
        const pelko_status status = pelko_projection_normalize_line(
            &event, &arena, reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
        if (status != PELKO_OK) {
            state.SkipWithError("the line was refused");
            break;
        }
        // Keeps the compiler from dropping work whose result is otherwise unused.
        benchmark::DoNotOptimize(event.data);
    }
    // Counts the line's real length, which can be a little below the benchmark's argument.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.SetComplexityN(static_cast<std::int64_t>(line.size()));
}

void BM_BoostBaseline(benchmark::State& state) {
    const std::string line = lineOfSize(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> buffer(line.size() * 8 + 65536);
    std::vector<std::string_view> names;
    for (auto _ : state) {
        // Made anew in every iteration, so parsing starts again at the front of the buffer. It is
        // declared before the value, which is therefore destroyed first.
        boost::json::monotonic_resource resource(buffer.data(), buffer.size());
        boost::json::error_code error;
        const boost::json::value root = boost::json::parse(line, error, &resource);
        // The error is tested first, so the checks see only a value that was parsed completely.
        if (error || !baselineCheck(root, names)) {
            state.SkipWithError("the baseline refused the line");
            break;
        }
        benchmark::DoNotOptimize(&root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.SetComplexityN(static_cast<std::int64_t>(line.size()));
}

// Lines of 1 KiB, 64 KiB and 2 MiB. The goals in main name these arguments, so change both
// together.
BENCHMARK(BM_Normalize)->Arg(1024)->Arg(65536)->Arg(2097152);
BENCHMARK(BM_BoostBaseline)->Arg(1024)->Arg(65536)->Arg(2097152);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // The last entry gives the baseline's own cost per byte over the same two sizes, without a
    // limit, to compare with the flatness goal above it.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::atLeast("BM_Normalize/1024", "BM_BoostBaseline/1024", 0.8),
         Goal::atLeast("BM_Normalize/65536", "BM_BoostBaseline/65536", 0.8),
         Goal::atLeast("BM_Normalize/2097152", "BM_BoostBaseline/2097152", 0.8),
         // A line is read once, so its cost per byte stays flat from 1 KiB to 2 MiB.
         Goal::flatPerItem("BM_Normalize/1024", "BM_Normalize/2097152", 1.3),
         Goal::perItem("BM_BoostBaseline/1024", "BM_BoostBaseline/2097152")});
}

// Reading repository status replies of 10, 100 and 500 files with a 64 KiB diff, beside a
// baseline doing the same essential work: Boost.JSON parses the same bytes into a reused arena,
// then the tree is walked to read every member the native reader reads, with the same type
// checks, the path and branch checks as plain loops and every length copied. The reader should
// stay within 1.3 times its baseline, and its cost per byte should stay flat (within 1.3 times)
// from the smallest reply to the largest: each iteration reads about the same number of bytes,
// repeating a smaller reply as often as needed.
#include "bench/support/goal_summary.h"
#include "native/testing/repo_reply_builder.h"

#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <pelko/repo.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pelko::test_support;

// The baseline's walk() refuses a diff text above 65536 bytes, so this value sits exactly at its
// limit; a larger one would make BM_BoostStatusRead stop with an error.
constexpr std::size_t kDiffBytes = 65536;
// Keep these in rising order, because fixtures() takes the last one as the largest. None may
// exceed 500, the room in Status::files. The Arg lists below repeat the same numbers, and main
// builds its goal names from this array.
const std::size_t kFileCounts[] = {10, 100, 500};

std::string statusReply(std::size_t files) {
    return repoBusyStatus(files, kDiffBytes).json();
}

struct Fixture {
    std::string reply;
    std::size_t files;
    std::size_t repeats; // so that every size reads about as many bytes per iteration
};

// Built on the first call and kept for the whole run, so both benchmarks read the very same bytes
// and the references handed out stay valid.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> out;
        for (const std::size_t files : kFileCounts)
            out.push_back({statusReply(files), files, 1});
        const std::size_t largest = out.back().reply.size();
        // Adding half the reply's size before dividing rounds to the nearest whole count. With a
        // largest reply of 100,000 bytes, one of 30,000 gets 115,000 / 30,000 = 3 repeats, and the
        // largest itself gets 1.
        for (Fixture& f : out)
            f.repeats = (largest + f.reply.size() / 2) / f.reply.size();
        return out;
    }();
    return all;
}

// A count that is not in kFileCounts falls back to the smallest fixture. The benchmarks compare
// against f.files and not against their argument, so such an argument would run under its own name
// while measuring the 10-file reply.
const Fixture& fixtureFor(std::size_t files) {
    for (const Fixture& f : fixtures()) {
        if (f.files == files)
            return f;
    }
    return fixtures().front();
}

void BM_NativeStatusRead(benchmark::State& state) {
    const Fixture& f = fixtureFor(static_cast<std::size_t>(state.range(0)));
    const pelko_target target = repoFixtureTarget();
    // Allocated and zero-filled before the loop, so neither cost is timed. The Boost baseline's
    // arena has the same size and is reused in the same way.
    std::vector<std::uint8_t> scratch(6291456);
    const auto* reply = reinterpret_cast<const std::uint8_t*>(f.reply.data());
    const auto* id = reinterpret_cast<const std::uint8_t*>(kRepoRequestId);
    const std::size_t id_len = std::strlen(kRepoRequestId);
    for (auto _ : state) {
        for (std::size_t r = 0; r < f.repeats; ++r) {
            // Left uninitialised on purpose of order: the condition below tests the return code
            // first, and the fields are looked at only after PELKO_OK.
            pelko_repo_status_reply out;
            if (pelko_repo_status_read(&target, id, id_len, reply, f.reply.size(), scratch.data(),
                                       scratch.size(), &out) != PELKO_OK ||
                out.file_count != f.files || out.diff_text.length != kDiffBytes) {
                state.SkipWithError("the reply was refused");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * f.repeats * f.reply.size()));
    // The repeats only round the bytes of each size to the largest's, so the goal between sizes
    // is judged per byte.
    state.SetComplexityN(static_cast<std::int64_t>(f.repeats * f.reply.size()));
}

// What the baseline copies out: the same fields the native record holds.
struct Text {
    // Null means the member was absent or JSON null; an empty string that was present has a
    // non-null pointer and length 0. The pointer leads into the parsed document, so it is valid
    // only while that document and its arena live.
    const char* data = nullptr;
    std::size_t length = 0;
};
struct File {
    Text path;
    std::uint32_t status = 0;
    // -1 stands for a count the reply did not give. It cannot be mistaken for a real one, since
    // count() refuses negative numbers.
    std::int64_t added = -1, removed = -1;
    bool binary = false, uncommitted = false;
};
struct Status {
    Text branch, head, upstream, base, base_branch, merge_base, revision;
    Text push_remote, push_branch, push_url, risk_action, risk_reason;
    Text diff_path, diff_text, draft_subject, draft_body;
    std::int64_t ahead = -1, behind = -1, upstream_ahead = -1, upstream_behind = -1;
    std::uint64_t files_omitted = 0, uncommitted = 0;
    std::uint32_t mergeable = 0;
    // Fixed room, so the walk allocates nothing for files. walk() checks the array's size against
    // the same 500 before it writes the first entry; change both together.
    File files[500];
    std::size_t file_count = 0;
    // The same 16 is checked in walk() before any conflict is stored.
    Text conflict_paths[16], conflict_hunks[16];
    std::size_t conflict_count = 0;
    bool draft_from_agent = false, diff_binary = false, diff_untracked = false,
         diff_truncated = false, destructive = false;
};

namespace json = boost::json;

// Reads an optional string. An absent or null member succeeds and leaves *out as it was, so a
// caller that requires the member has to check for itself. A wrong type, a NUL byte or more than
// `max` bytes fails; exactly `max` passes.
bool text(const json::object& o, std::string_view name, std::size_t max, Text* out) {
    const json::value* v = o.if_contains(name);
    if (v == nullptr || v->is_null())
        return true;
    const json::string* s = v->if_string();
    if (s == nullptr || s->size() > max || std::memchr(s->data(), 0, s->size()) != nullptr)
        return false;
    *out = {s->data(), s->size()};
    return true;
}

// Reads an optional count under the same absent-or-null rule as text(). Boost.JSON holds an
// integer as int64 only when it fits, so 9223372036854775808 is refused, and so is 1.0, which
// parses as a double.
bool count(const json::object& o, std::string_view name, std::int64_t* out) {
    const json::value* v = o.if_contains(name);
    if (v == nullptr || v->is_null())
        return true;
    if (v->is_int64() && v->get_int64() >= 0) {
        *out = v->get_int64();
        return true;
    }
    return false;
}

// Stricter than text() and count(): only an absent member is skipped, while an explicit null fails
// the type check.
bool flag(const json::object& o, std::string_view name, bool* out) {
    const json::value* v = o.if_contains(name);
    if (v == nullptr)
        return true;
    if (!v->is_bool())
        return false;
    *out = v->get_bool();
    return true;
}

bool pathOk(std::string_view p) {
    if (p.empty() || p.size() > 4096)
        return false;
    std::size_t start = 0;
    // Runs one step past the last character so the final component goes through the same check as
    // the others. In "a/../b" the slash at index 4 closes the component "..", which is refused.
    // "/a" and "a/" fail on an empty first or last component.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '/') {
            if (p[i] == 0)
                return false;
            continue;
        }
        const std::string_view c = p.substr(start, i - start);
        if (c.empty() || c == "." || c == "..")
            return false;
        // After a trailing slash this equals p.size(), which substr still accepts, giving the
        // empty component that is then refused.
        start = i + 1;
    }
    return true;
}

bool branchOk(std::string_view b) {
    // The empty test has to come first, because front() and back() are undefined on an empty view.
    if (b.empty() || b.size() > 255 || b.front() == '-' || b.front() == '/' || b.back() == '/' ||
        b.ends_with(".lock") || b.find("..") != b.npos || b.find("@{") != b.npos ||
        b.find("//") != b.npos) {
        return false;
    }
    for (const char ch : b) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // fall under the 0x21 limit, refusing UTF-8 names. The limit itself covers the control
        // characters and the space.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c == 0x7f || std::strchr("*:?[\\^~", c) != nullptr)
            return false;
    }
    return true;
}

// Accepts both letter cases and passes empty text, so an absent head or merge base is not an
// error.
bool hexOnly(const Text& t) {
    for (std::size_t i = 0; i < t.length; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(t.data[i])))
            return false;
    }
    return true;
}

// Gives the position of the match, so the order of each caller's list sets the stored number. No
// match gives UINT32_MAX, which the callers catch by testing for a value above their last index.
std::uint32_t indexOf(std::string_view text, std::initializer_list<std::string_view> names) {
    std::uint32_t i = 0;
    for (const std::string_view name : names) {
        if (text == name)
            return i;
        ++i;
    }
    return UINT32_MAX;
}

bool targetOk(const json::object& root) {
    const json::value* t = root.if_contains("target");
    if (t == nullptr || !t->is_object())
        return false;
    // Only the low four bits are compared, with every character: host must be 32 times '1',
    // session 32 times '2' and incarnation 32 times '3'.
    const unsigned char expected[3] = {0x11, 0x22, 0x33};
    int k = 0;
    for (const char* name : {"host", "session", "incarnation"}) {
        const json::value* v = t->as_object().if_contains(name);
        if (v == nullptr || !v->is_string() || v->as_string().size() != 32)
            return false;
        for (const char c : v->as_string()) {
            // Turns a lowercase hex digit into its value, 'c' into 12 for instance, and anything
            // else, uppercase included, into -1.
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0 || d != (expected[k] & 0xf))
                return false;
        }
        ++k;
    }
    return true;
}

// Stops at the first member that breaks a rule, leaving *s partly filled, so its content counts
// only when this returns true. The text is not copied: the record points into `doc`.
bool walk(const json::value& doc, Status* s) {
    const json::object* root = doc.if_object();
    if (root == nullptr)
        return false;
    const json::value* id = root->if_contains("id");
    const json::value* ok = root->if_contains("ok");
    if (id == nullptr || !id->is_string() || id->as_string() != kRepoRequestId || ok == nullptr ||
        !ok->is_bool() || !ok->get_bool() || !targetOk(*root)) {
        return false;
    }
    const json::value* repo_value = root->if_contains("repo");
    if (repo_value == nullptr || !repo_value->is_object())
        return false;
    const json::object& repo = repo_value->as_object();
    const json::value* mergeable = repo.if_contains("mergeable");
    // Signed locals, because count() writes int64 and the record's two fields are unsigned. One
    // left at -1 becomes 0 below.
    std::int64_t omitted = -1, uncommitted = -1;
    // Order matters: hexOnly() comes last because it reads what text() has just stored, and
    // mergeable is tested for null and type before its name is looked up. Unlike the optional
    // texts and counts, mergeable must be present.
    if (!text(repo, "branch", 255, &s->branch) || !text(repo, "head", 64, &s->head) ||
        !text(repo, "upstream", 512, &s->upstream) ||
        !count(repo, "upstream_ahead", &s->upstream_ahead) ||
        !count(repo, "upstream_behind", &s->upstream_behind) ||
        !text(repo, "base", 512, &s->base) || !text(repo, "base_branch", 255, &s->base_branch) ||
        !text(repo, "merge_base", 64, &s->merge_base) || !count(repo, "ahead", &s->ahead) ||
        !count(repo, "behind", &s->behind) || mergeable == nullptr || !mergeable->is_string() ||
        (s->mergeable = indexOf(mergeable->as_string(),
                                {"unknown", "clean", "conflicts", "up_to_date"})) > 3 ||
        !count(repo, "files_omitted", &omitted) || !count(repo, "uncommitted", &uncommitted) ||
        !hexOnly(s->head) || !hexOnly(s->merge_base)) {
        return false;
    }
    s->files_omitted = omitted < 0 ? 0 : static_cast<std::uint64_t>(omitted);
    s->uncommitted = uncommitted < 0 ? 0 : static_cast<std::uint64_t>(uncommitted);
    const json::value* files = repo.if_contains("files");
    if (files == nullptr || !files->is_array() || files->as_array().size() > 500)
        return false;
    s->file_count = 0;
    for (const json::value& entry : files->as_array()) {
        File& f = s->files[s->file_count++];
        // The record is reused between reads, and count() and flag() leave absent members alone,
        // so without this reset an entry could keep values from an earlier read.
        f = File{};
        const json::object* o = entry.if_object();
        // An entry that is not an object gives a null path here, and the condition below tests
        // path first, so *o is reached only for a real object.
        const json::value* path = o == nullptr ? nullptr : o->if_contains("path");
        const json::value* st = o == nullptr ? nullptr : o->if_contains("status");
        if (path == nullptr || !path->is_string() || !pathOk(path->as_string()) || st == nullptr ||
            !st->is_string() ||
            (f.status = indexOf(st->as_string(), {"modified", "added", "deleted", "type_changed",
                                                  "untracked", "conflicted"})) > 5 ||
            !count(*o, "added", &f.added) || !count(*o, "removed", &f.removed) ||
            !flag(*o, "binary", &f.binary) || !flag(*o, "uncommitted", &f.uncommitted)) {
            return false;
        }
        f.path = {path->as_string().data(), path->as_string().size()};
    }
    if (const json::value* conflicts = repo.if_contains("conflicts")) {
        if (!conflicts->is_array() || conflicts->as_array().size() > 16)
            return false;
        s->conflict_count = 0;
        for (const json::value& entry : conflicts->as_array()) {
            const json::object* o = entry.if_object();
            const json::value* path = o == nullptr ? nullptr : o->if_contains("path");
            const std::size_t k = s->conflict_count++;
            // The null test on path also guards *o, as it does for the files.
            if (path == nullptr || !path->is_string() ||
                !text(*o, "hunks", 8192, &s->conflict_hunks[k]) || !pathOk(path->as_string()))
                return false;
            s->conflict_paths[k] = {path->as_string().data(), path->as_string().size()};
        }
    }
    if (const json::value* push = repo.if_contains("push")) {
        const json::object* o = push->if_object();
        const json::value* remote = o == nullptr ? nullptr : o->if_contains("remote");
        const json::value* branch = o == nullptr ? nullptr : o->if_contains("branch");
        if (remote == nullptr || !remote->is_string() || branch == nullptr ||
            !branch->is_string() || !branchOk(branch->as_string()) || remote->as_string().empty() ||
            remote->as_string().size() > 255 || !text(*o, "url", 2048, &s->push_url)) {
            return false;
        }
        s->push_remote = {remote->as_string().data(), remote->as_string().size()};
        s->push_branch = {branch->as_string().data(), branch->as_string().size()};
        // An absent risk is accepted. When present, its level must be "destructive" or "normal",
        // and only the first has further members read.
        if (const json::value* risk = o->if_contains("risk")) {
            const json::object* r = risk->if_object();
            const json::value* level = r == nullptr ? nullptr : r->if_contains("level");
            if (level == nullptr || !level->is_string())
                return false;
            if (level->as_string() == "destructive") {
                s->destructive = true;
                // text() lets a missing member pass, so the null test is what makes the action
                // required; the reason stays optional. The draft's subject below is handled the
                // same way.
                if (!text(*r, "action", 64, &s->risk_action) || s->risk_action.data == nullptr ||
                    !text(*r, "reason", 256, &s->risk_reason))
                    return false;
            } else if (level->as_string() != "normal") {
                return false;
            }
        }
    }
    // text() refuses more than 64 bytes and the second test refuses 1 to 63, which leaves absent,
    // empty or exactly 64.
    if (!text(repo, "revision", 64, &s->revision) ||
        (s->revision.length != 0 && s->revision.length != 64)) {
        return false;
    }
    if (const json::value* draft = repo.if_contains("draft")) {
        const json::object* o = draft->if_object();
        if (o == nullptr || !text(*o, "subject", 72, &s->draft_subject) ||
            s->draft_subject.data == nullptr || !text(*o, "body", 2048, &s->draft_body) ||
            !flag(*o, "from_agent", &s->draft_from_agent))
            return false;
    }
    if (const json::value* diff = root->if_contains("diff")) {
        const json::object* o = diff->if_object();
        const json::value* t = o == nullptr ? nullptr : o->if_contains("text");
        const json::value* p = o == nullptr ? nullptr : o->if_contains("path");
        // Both strings are required here, so they are tested directly and not through text(),
        // which would accept their absence.
        if (t == nullptr || !t->is_string() || t->as_string().size() > 65536 || p == nullptr ||
            !p->is_string() || !flag(*o, "binary", &s->diff_binary) ||
            !flag(*o, "untracked", &s->diff_untracked) ||
            !flag(*o, "truncated", &s->diff_truncated))
            return false;
        s->diff_text = {t->as_string().data(), t->as_string().size()};
        s->diff_path = {p->as_string().data(), p->as_string().size()};
    }
    return true;
}

void BM_BoostStatusRead(benchmark::State& state) {
    const Fixture& f = fixtureFor(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> arena(6291456);
    // One record on the heap, made before the loop: with its 500 file slots it is large, and
    // allocating it is not part of the measured work.
    auto status = std::make_unique<Status>();
    for (auto _ : state) {
        for (std::size_t r = 0; r < f.repeats; ++r) {
            // A new resource for each read starts again at the front of the arena, which is how
            // the memory gets reused. It must be declared before `doc`, so that the document is
            // destroyed first.
            json::monotonic_resource resource(arena.data(), arena.size());
            boost::system::error_code ec;
            // With the error code passed in, a malformed reply is reported through `ec` instead of
            // an exception, and the check below tests it before walking the document.
            const json::value doc = json::parse(f.reply, ec, &resource);
            // The baseline must have done the reader's work: every file and the whole diff.
            if (ec || !walk(doc, status.get()) || status->file_count != f.files ||
                status->diff_text.length != kDiffBytes) {
                state.SkipWithError("the baseline did not read the reply");
                return;
            }
            benchmark::DoNotOptimize(status.get());
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * f.repeats * f.reply.size()));
    // The repeats only round the bytes of each size to the largest's, so the goal between sizes
    // is judged per byte.
    state.SetComplexityN(static_cast<std::int64_t>(f.repeats * f.reply.size()));
}

// The arguments must match kFileCounts: main refers to these runs by name, such as
// "BM_NativeStatusRead/10".
BENCHMARK(BM_NativeStatusRead)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostStatusRead)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const std::size_t files : kFileCounts) {
        const std::string arg = "/" + std::to_string(files);
        goals.push_back(Goal::within("BM_NativeStatusRead" + arg, "BM_BoostStatusRead" + arg, 1.3));
    }
    // Compares the two ends of the size range, using the amount each benchmark gave to
    // SetComplexityN as its item count. The names are written out, so they must change along with
    // the smallest and largest file counts.
    goals.push_back(Goal::flatPerItem("BM_NativeStatusRead/10", "BM_NativeStatusRead/500", 1.3));
    // Takes no limit, unlike the goal above; it covers the baseline over the same two sizes.
    goals.push_back(Goal::perItem("BM_BoostStatusRead/10", "BM_BoostStatusRead/500"));
    return pelko::bench::runWithGoals(argc, argv, goals);
}

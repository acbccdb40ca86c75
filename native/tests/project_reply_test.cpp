/*
 * Checks how host replies about a project are decoded: directory listings, searches, file pages
 * and Git pages. The tests build a request and a JSON reply, often with one detail broken, run
 * them through a shared helper and look at the status and the decoded fields. Requests for later
 * pages carry state from earlier ones, such as a position, a revision, digests of paths already
 * seen and search counts, and many tests check that a reply agrees with that state. Limits are
 * tested on both sides of their edge where the sums allow it. The last test calls the decoder
 * directly with bad arguments and overlapping memory.
 */
#include "native/testing/project_reply_builder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/digest.h>
#include <pelko/project.h>
#include <string>
#include <vector>

namespace {

using namespace pelko::test_support;

// Git replies carry a revision of 64 lower-case hex digits; the same length in upper case is
// refused further down.
const std::string kRevision64 = std::string(64, 'a');

// Once a decode has run, scratch must not be resized or changed, or the ranges and entries in
// reply would point at stale memory.
struct Decoded {
    pelko_status status = 0;
    pelko_project_reply reply{};
    std::vector<uint8_t> scratch;

    // Copies by length, so no terminating zero is needed and the string outlives the scratch.
    std::string text(const pelko_native_bytes& b) const {
        return std::string(reinterpret_cast<const char*>(b.data), static_cast<size_t>(b.length));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (uint64_t i = 0; i < reply.entry_count; ++i)
            out.push_back(text(reply.entries[i].name));
        return out;
    }
};

// Decoded owns the scratch the reply points into.
std::unique_ptr<Decoded> decode(const ProjectRequestFixture& request, const std::string& body,
                                size_t scratch_size = 0) {
    auto d = std::make_unique<Decoded>();
    // A scratch_size of 0 selects the roomy default, so a test for a small scratch has to name its
    // size. The resize must come before the call, which takes the buffer's address.
    d->scratch.resize(scratch_size != 0 ? scratch_size : 2 * body.size() + 262144);
    const pelko_project_request record = request.record();
    d->status = pelko_project_reply_decode(&record, reinterpret_cast<const uint8_t*>(body.data()),
                                           static_cast<ptrdiff_t>(body.size()), d->scratch.data(),
                                           d->scratch.size(), &d->reply);
    return d;
}

// The names run f0.c, f1.c and so on. They are distinct, so a page made from them does not trip
// the check for repeated names.
std::vector<ProjectEntryFixture> files(int count, const std::string& stem = "f") {
    std::vector<ProjectEntryFixture> out;
    for (int i = 0; i < count; ++i)
        out.push_back({stem + std::to_string(i) + ".c", "file"});
    return out;
}

// Callers pass the joined path, such as "src/a.c", because the decoder works with the digest of
// that and not of the bare name.
std::vector<uint8_t> digestOf(const std::string& path) {
    std::vector<uint8_t> out(32);
    pelko_digest_sha256(reinterpret_cast<const uint8_t*>(path.data()),
                        static_cast<ptrdiff_t>(path.size()), out.data());
    return out;
}

// A refusal by the host is still a well-formed reply, so decoding succeeds and the reason is found
// in the failure field, with no entries and no revision.
TEST(ProjectReply, RefusalsGiveTheirFailureClass) {
    const ProjectRequestFixture request;
    // Codes are matched exactly: "projectchanged" differs from the first row in case alone, yet
    // lands in class 1 together with the unknown "NoSuchProject".
    const std::pair<const char*, uint32_t> rows[] = {
        {"ProjectChanged", 2},       {"GitChanged", 2},     {"InvalidGitCursor", 2},
        {"InvalidProjectCursor", 2}, {"GitOutputLimit", 3}, {"ProjectDirectoryLimit", 3},
        {"GitNonUTF8", 4},           {"NoSuchProject", 1},  {"projectchanged", 1},
    };
    for (const auto& [code, failure] : rows) {
        SCOPED_TRACE(code);
        const auto d = decode(request, refusalReply(request, code));
        ASSERT_EQ(d->status, PELKO_OK);
        EXPECT_EQ(d->reply.failure, failure);
        EXPECT_EQ(d->reply.entry_count, 0u);
        EXPECT_EQ(d->reply.revision.length, 0);
    }
    // A refusal must name its error, so leaving the key out makes the reply malformed.
    const std::string no_error = R"({"id":")" + request.id + R"(","ok":false})";
    EXPECT_EQ(decode(request, no_error)->status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectReply, CommonPartStatuses) {
    ProjectRequestFixture request;
    // The revision held from earlier pages is what the reply's own revision is compared with; a
    // valid but different one means the project changed.
    request.revision = "rev-1";
    request.after = 5;
    const std::string page = listReply(request, files(1), 0, std::nullopt);
    std::string upper_id = page;
    // The id is compared byte for byte, so the same hex digits in upper case do not match.
    upper_id.replace(upper_id.find("5f0c"), 4, "5F0C");
    std::string other_target = page;
    other_target.replace(other_target.find("\"host\":\"1"), 9, "\"host\":\"4");
    std::string no_target = page;
    // This leaves the target missing and an unknown key in its place. The missing target decides
    // the status, although an unknown key alone gives PELKO_BAD_ARGUMENT.
    no_target.replace(no_target.find("\"target\""), 8, "\"tarjet\"");
    std::string extra_key = page;
    // Position 1 is just behind the opening brace, so the reply stays valid JSON with one key too
    // many.
    extra_key.insert(1, R"("extra":1,)");
    // Some rows show which check wins. The revision of 161 bytes also differs from "rev-1", but
    // its length makes it a bad argument and not a change. An empty body counts as a breach of the
    // size limit, not as malformed JSON.
    const struct {
        const char* name;
        std::string body;
        pelko_status status;
    } rows[] = {
        {"page", page, PELKO_OK},
        {"id differing in case", upper_id, PELKO_BAD_ARGUMENT},
        {"another target", other_target, PELKO_WRONG_TARGET},
        {"another revision", listReply(request, files(1), 0, std::nullopt, "rev-2"), PELKO_CHANGED},
        {"revision of 161 bytes",
         listReply(request, files(1), 0, std::nullopt, std::string(161, 'r')), PELKO_BAD_ARGUMENT},
        {"missing target", no_target, PELKO_WRONG_TARGET},
        {"unknown key", extra_key, PELKO_BAD_ARGUMENT},
        {"empty", "", PELKO_OVER_LIMIT},
        {"over 1 MiB", "{\"a\":\"" + std::string(1048576, 'x') + "\"}", PELKO_OVER_LIMIT},
        {"not an object", "[1]", PELKO_BAD_ARGUMENT},
        {"not UTF-8", "{\"id\":\"\xff\"}", PELKO_BAD_ARGUMENT},
        {"repeated key", R"({"id":"x","id":"x","ok":false,"error":"E"})", PELKO_BAD_ARGUMENT},
        {"ok as text", R"({"id":")" + request.id + R"(","ok":"true"})", PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode(request, row.body)->status, row.status);
    }
    // The page is the one accepted above, so the 64-byte scratch alone causes this status.
    EXPECT_EQ(decode(request, page, 64)->status, PELKO_OUTPUT_TOO_SMALL);
}

TEST(ProjectReply, ListingJoinsPathsAndRefusesBadNames) {
    ProjectRequestFixture request;
    request.path = "src";
    const auto d = decode(
        request,
        listReply(request,
                  {{"a.c", "file"}, {"lib", "directory"}, {"ln", "symlink"}, {"fifo", "other"}}));
    ASSERT_EQ(d->status, PELKO_OK);
    ASSERT_EQ(d->reply.entry_count, 4u);
    // The name is joined to the request path with a slash, and the digest covers the joined path.
    EXPECT_EQ(d->text(d->reply.entries[0].path), "src/a.c");
    EXPECT_EQ(std::vector<uint8_t>(d->reply.entries[0].digest, d->reply.entries[0].digest + 32),
              digestOf("src/a.c"));
    EXPECT_EQ(d->reply.entries[1].kind, PELKO_PROJECT_DIRECTORY);
    EXPECT_EQ(d->reply.entries[3].kind, PELKO_PROJECT_OTHER);
    EXPECT_EQ(d->reply.partial, 0u);
    EXPECT_EQ(d->reply.has_next_after, 0u);

    // A name must stand for one direct child. With "..", for example, the joined path would be
    // "src/..", which leaves the listed directory.
    for (const char* name : {"a/b", "..", ".", ""}) {
        EXPECT_EQ(decode(request, listReply(request, {{name, "file"}}))->status, PELKO_BAD_ARGUMENT)
            << name;
    }
    // The word passes as a file name above, but it is not one of the known kinds.
    EXPECT_EQ(decode(request, listReply(request, {{"a", "fifo"}}))->status, PELKO_BAD_ARGUMENT);
    // Names must be unique within a page even when their kinds differ.
    EXPECT_EQ(decode(request, listReply(request, {{"a", "file"}, {"a", "directory"}}))->status,
              PELKO_BAD_ARGUMENT);
    // A name an earlier page of the walk returned.
    ProjectRequestFixture later = request;
    later.after = 1;
    later.revision = "rev-1";
    // The digest covers the joined path, so "b.c" listed under "src" counts as a repeat and "c.c"
    // does not.
    later.seen = digestOf("src/b.c");
    EXPECT_EQ(decode(later, listReply(later, {{"b.c", "file"}}))->status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(decode(later, listReply(later, {{"c.c", "file"}}))->status, PELKO_OK);
    // A first page cannot come with digests, and a later one needs the revision.
    ProjectRequestFixture first_with_seen = later;
    first_with_seen.after = 0;
    EXPECT_EQ(decode(first_with_seen, listReply(first_with_seen, files(1)))->status,
              PELKO_BAD_ARGUMENT);
    ProjectRequestFixture no_revision = later;
    no_revision.revision.clear();
    EXPECT_EQ(decode(no_revision, listReply(no_revision, files(1)))->status, PELKO_BAD_ARGUMENT);
    // Request paths are checked like names.
    ProjectRequestFixture bad_path;
    bad_path.path = "src/../etc";
    EXPECT_EQ(decode(bad_path, listReply(bad_path, files(1)))->status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectReply, NextAfterMustCountEntriesAndOmittedNames) {
    ProjectRequestFixture request;
    // The next position must be the old one plus the entries and the omitted names: 20 + 10 + 3 =
    // 33. The rows one below and one above fail, and so does 20, which would ask for the same page
    // again. Having no next position is fine and marks the last page.
    request.after = 20;
    request.revision = "rev-1";
    const struct {
        std::optional<uint64_t> next;
        pelko_status status;
    } rows[] = {{33, PELKO_OK},
                {std::nullopt, PELKO_OK},
                {32, PELKO_BAD_ARGUMENT},
                {34, PELKO_BAD_ARGUMENT},
                {20, PELKO_BAD_ARGUMENT}};
    for (const auto& row : rows) {
        const auto d = decode(request, listReply(request, files(10), 3, row.next));
        // The trace prints 0 for the row without a next position.
        EXPECT_EQ(d->status, row.status) << (row.next ? *row.next : 0);
        if (d->status == PELKO_OK) {
            EXPECT_EQ(d->reply.has_next_after, row.next ? 1u : 0u);
            EXPECT_EQ(d->reply.next_after, row.next.value_or(0));
            EXPECT_EQ(d->reply.omitted, 3u);
        }
    }
    // An explicit null means the same as leaving the key out. The entries key, in contrast, is
    // required even when there is nothing to list, as the next check shows.
    const std::string null_next = okReply(request, "rev-1", R"(,"entries":[],"next_after":null)");
    EXPECT_EQ(decode(request, null_next)->status, PELKO_OK);
    EXPECT_EQ(decode(request, okReply(request, "rev-1", ""))->status, PELKO_BAD_ARGUMENT);
    // A count of 129 is too many for omitted names and, in the next check, for entries.
    EXPECT_EQ(decode(request, listReply(request, files(1), 129))->status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(decode(request, listReply(request, files(129)))->status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectReply, PlainWalkStopsAtTheWalkLimit) {
    ProjectRequestFixture request;
    request.after = 4090;
    request.revision = "rev-1";
    // One digest for each of the 4,090 entries already walked, laid end to end at 32 bytes apiece.
    // Their paths differ from the listed names, so no entry is taken for a repeat.
    for (int i = 0; i < 4090; ++i) {
        const std::vector<uint8_t> d = digestOf("held" + std::to_string(i));
        request.seen.insert(request.seen.end(), d.begin(), d.end());
    }
    // The walk holds 4,096 entries, so 4096 - 4090 = 6 of these ten fit, f0.c to f5.c. The rest
    // are dropped, the reply is marked partial and the next position is withheld, although 4100
    // itself adds up.
    const auto over = decode(request, listReply(request, files(10), 0, 4100));
    ASSERT_EQ(over->status, PELKO_OK);
    EXPECT_EQ(over->reply.entry_count, 6u);
    EXPECT_EQ(over->names().back(), "f5.c");
    EXPECT_EQ(over->reply.partial, 1u);
    EXPECT_EQ(over->reply.has_next_after, 0u);
    // Nothing is dropped here, but the walk is full while the host still has more, so the result
    // is partial all the same.
    const auto filled = decode(request, listReply(request, files(6), 0, 4096));
    EXPECT_EQ(filled->reply.entry_count, 6u);
    EXPECT_EQ(filled->reply.partial, 1u);
    EXPECT_EQ(filled->reply.has_next_after, 0u);
    // The walk is just as full, but the host has nothing further, so the listing is complete.
    const auto last = decode(request, listReply(request, files(6)));
    EXPECT_EQ(last->reply.partial, 0u);
    // At 4,095 there is room for one more, so the next position is kept.
    const auto under = decode(request, listReply(request, files(5), 0, 4095));
    EXPECT_EQ(under->reply.partial, 0u);
    EXPECT_EQ(under->reply.has_next_after, 1u);
    // More than a walk holds can only be a search's.
    ProjectRequestFixture too_many = request;
    // Grows the list to 4,097 digests, one more than a plain walk can hold; this request has no
    // search.
    too_many.seen.resize(4097 * 32, 0x5a);
    EXPECT_EQ(decode(too_many, listReply(too_many, files(1)))->status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectReply, SearchFlagsMatchesAndStopsAtItsLimits) {
    ProjectRequestFixture request;
    // Upper case on purpose: it must match "main.c" and also the middle of "domain.h", so the
    // search ignores case and looks for a substring.
    request.search = "MAIN";
    request.path = "src";
    const auto d = decode(request, listReply(request, {{"main.c", "file"},
                                                       {"lib", "directory"},
                                                       {"domain.h", "file"},
                                                       {"x.c", "file"},
                                                       {"main", "symlink"}}));
    ASSERT_EQ(d->status, PELKO_OK);
    ASSERT_EQ(d->reply.entry_count, 5u);
    EXPECT_EQ(d->reply.entries[0].matches, 1u);
    // A directory is flagged for the search to go into, and counted under directories in the
    // progress.
    EXPECT_EQ(d->reply.entries[1].descend, 1u);
    EXPECT_EQ(d->reply.entries[2].matches, 1u);
    EXPECT_EQ(d->reply.entries[3].matches, 0u);
    // A symbolic link neither matches, though its name fits, nor is descended into. It still
    // counts as scanned.
    EXPECT_EQ(d->reply.entries[4].matches + d->reply.entries[4].descend, 0u);
    EXPECT_EQ(d->reply.progress.scanned, 5u);
    EXPECT_EQ(d->reply.progress.directories, 1u);
    EXPECT_EQ(d->reply.progress.matched, 2u);
    EXPECT_EQ(d->reply.partial, 0u);

    // The 256th match ends the search; later entries do not count.
    ProjectRequestFixture near = request;
    near.after = 10;
    near.revision = "rev-1";
    // The counts are scanned, directories and matched, carried over from earlier pages.
    near.progress = {100, 3, 254};
    const auto full = decode(near, listReply(near, files(4, "main"), 0, 14));
    ASSERT_EQ(full->status, PELKO_OK);
    // 254 + 2 = 256, so main0.c and main1.c complete the search. The third entry is not flagged
    // although its name fits, and scanned stops at 100 + 2 = 102. All four entries stay in the
    // reply.
    EXPECT_EQ(full->reply.progress.matched, 256u);
    EXPECT_EQ(full->reply.entries[2].matches, 0u);
    EXPECT_EQ(full->reply.progress.scanned, 102u);
    EXPECT_EQ(full->reply.partial, 1u);
    EXPECT_EQ(full->reply.has_next_after, 0u);
    EXPECT_EQ(full->reply.entry_count, 4u);

    // Omitted names alone carry the scan past 8,191.
    ProjectRequestFixture scanned = near;
    // 8100 + 100 omitted names would be 8200, but the count is capped at 8,192 and the search ends
    // as partial. From 8000 the sum is 8100, which is under the cap, so the next position
    // survives.
    scanned.progress = {8100, 3, 1};
    const auto omitted = decode(scanned, listReply(scanned, {}, 100, 110));
    ASSERT_EQ(omitted->status, PELKO_OK);
    EXPECT_EQ(omitted->reply.progress.scanned, 8192u);
    EXPECT_EQ(omitted->reply.partial, 1u);
    EXPECT_EQ(omitted->reply.has_next_after, 0u);
    scanned.progress = {8000, 3, 1};
    const auto below = decode(scanned, listReply(scanned, {}, 100, 110));
    EXPECT_EQ(below->reply.partial, 0u);
    EXPECT_EQ(below->reply.has_next_after, 1u);

    ProjectRequestFixture over = near;
    // Progress above the cap cannot come from an earlier page, so it is refused in the request
    // itself.
    over.progress = {8193, 0, 0};
    EXPECT_EQ(decode(over, listReply(over, files(1)))->status, PELKO_BAD_ARGUMENT);
    ProjectRequestFixture bad_query = request;
    bad_query.search = "\xff";
    EXPECT_EQ(decode(bad_query, listReply(bad_query, files(1)))->status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectReply, FilePages) {
    ProjectRequestFixture request;
    request.query = PELKO_PROJECT_READ;
    request.path = "a.txt";
    const struct {
        const char* name;
        std::string body;
        pelko_status status;
    } rows[] = {
        {"whole text file", fileReply(request, 10, 0, "0123456789"), PELKO_OK},
        {"one byte short", fileReply(request, 10, 0, "012345678"), PELKO_BAD_ARGUMENT},
        {"longer than the file", fileReply(request, 10, 0, "0123456789a"), PELKO_BAD_ARGUMENT},
        {"first window", fileReply(request, 10, 0, "01234", false, 5), PELKO_OK},
        {"next offset off by one", fileReply(request, 10, 0, "01234", false, 6),
         PELKO_BAD_ARGUMENT},
        {"next offset at the end", fileReply(request, 5, 0, "01234", false, 5), PELKO_BAD_ARGUMENT},
        {"binary", fileReply(request, 10, 0, "", true), PELKO_OK},
        {"binary with text", fileReply(request, 10, 0, "x", true), PELKO_BAD_ARGUMENT},
        {"binary with next offset", fileReply(request, 10, 0, "", true, 1), PELKO_BAD_ARGUMENT},
        {"offset past the size", fileReply(request, 10, 11, ""), PELKO_BAD_ARGUMENT},
        {"another offset", fileReply(request, 10, 5, "56789"), PELKO_BAD_ARGUMENT},
        {"empty file", fileReply(request, 0, 0, ""), PELKO_OK},
        {"escaped text", fileReply(request, 2, 0, "\\n\\u00e9"), PELKO_BAD_ARGUMENT},
        {"escaped text of its length", fileReply(request, 3, 0, "\\n\\u00e9"), PELKO_OK},
        {"size as text",
         okReply(request, "rev-1", R"(,"size":"1","offset":0,"text":"a","binary":false)"),
         PELKO_BAD_ARGUMENT},
        {"missing binary", okReply(request, "rev-1", R"(,"size":1,"offset":0,"text":"a")"),
         PELKO_BAD_ARGUMENT},
        {"negative size",
         okReply(request, "rev-1", R"(,"size":-1,"offset":0,"text":"","binary":false)"),
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode(request, row.body)->status, row.status);
    }
    const auto d = decode(request, fileReply(request, 10, 0, "01234", false, 5));
    EXPECT_EQ(d->text(d->reply.text), "01234");
    EXPECT_EQ(d->reply.size, 10u);
    EXPECT_EQ(d->reply.has_next_offset, 1u);
    EXPECT_EQ(d->reply.next_offset, 5u);

    ProjectRequestFixture later = request;
    later.offset = 5;
    // A request that starts at offset 5 has to name the revision of the earlier page; with it, 5 +
    // 5 = 10 completes the file.
    EXPECT_EQ(decode(later, fileReply(later, 10, 5, "56789"))->status, PELKO_BAD_ARGUMENT);
    later.revision = "rev-1";
    EXPECT_EQ(decode(later, fileReply(later, 10, 5, "56789"))->status, PELKO_OK);
    // An empty path is no file to read, so a reply that would suit an empty file is still refused.
    ProjectRequestFixture root = request;
    root.path.clear();
    EXPECT_EQ(decode(root, fileReply(root, 0, 0, ""))->status, PELKO_BAD_ARGUMENT);
}

std::string gitReply(const ProjectRequestFixture& request, const std::string& status,
                     const std::string& staged, const std::string& unstaged,
                     const std::string& next_cursor, const std::string& revision = kRevision64,
                     const std::string& head = std::string(40, 'b')) {
    std::string rest = R"(,"filters_disabled":true,"head":")" + head + R"(","status":")" + status +
                       R"(","staged":")" + staged + R"(","unstaged":")" + unstaged + "\"";
    if (!next_cursor.empty())
        rest += R"(,"next_cursor":")" + next_cursor + "\"";
    return okReply(request, revision, rest);
}

TEST(ProjectReply, GitPagesAdvanceTheirCursor) {
    ProjectRequestFixture request;
    request.query = PELKO_PROJECT_GIT;
    // A cursor is the revision followed by three offsets, for the status, staged and unstaged
    // texts in that order.
    const auto cursor = [](uint64_t a, uint64_t b, uint64_t c) {
        return kRevision64 + ":" + std::to_string(a) + ":" + std::to_string(b) + ":" +
               std::to_string(c);
    };
    // The offsets are the lengths sent so far: "M a" is 3, the staged text 0 and "xy" 2, hence
    // 3:0:2.
    const auto first = decode(request, gitReply(request, "M a", "", "xy", cursor(3, 0, 2)));
    ASSERT_EQ(first->status, PELKO_OK);
    EXPECT_EQ(first->text(first->reply.next_cursor), cursor(3, 0, 2));
    EXPECT_EQ(first->text(first->reply.status), "M a");
    EXPECT_EQ(decode(request, gitReply(request, "M a", "", "xy", ""))->status, PELKO_OK);

    ProjectRequestFixture next = request;
    // For a later Git page the revision field holds the whole cursor, not just the revision.
    next.revision = cursor(3, 0, 2);
    // From 3:0:2, the texts "ab", "c" and "" must lead to 5:1:2. A cursor that repeats 3:0:2 adds
    // up for empty texts but would never advance, so it is refused. An upper-case revision is a
    // bad argument and not a change, because its form is checked before it is compared.
    const struct {
        const char* name;
        std::string body;
        pelko_status status;
    } rows[] = {
        {"adds up", gitReply(next, "ab", "c", "", cursor(5, 1, 2)), PELKO_OK},
        {"last page", gitReply(next, "ab", "c", "", ""), PELKO_OK},
        {"repeats the cursor", gitReply(next, "", "", "", cursor(3, 0, 2)), PELKO_BAD_ARGUMENT},
        {"does not add up", gitReply(next, "ab", "c", "", cursor(5, 2, 2)), PELKO_BAD_ARGUMENT},
        {"cursor of another revision",
         gitReply(next, "ab", "c", "", std::string(64, 'c') + ":5:1:2"), PELKO_BAD_ARGUMENT},
        {"reply of another revision", gitReply(next, "ab", "c", "", "", std::string(64, 'c')),
         PELKO_CHANGED},
        {"upper-case revision", gitReply(request, "", "", "", "", std::string(64, 'A')),
         PELKO_BAD_ARGUMENT},
        {"short head", gitReply(next, "", "", "", "", kRevision64, "abc"), PELKO_BAD_ARGUMENT},
        {"empty head", gitReply(next, "", "", "", "", kRevision64, ""), PELKO_OK},
        {"head of 64", gitReply(next, "", "", "", "", kRevision64, std::string(64, 'f')), PELKO_OK},
        {"zero byte in a text", gitReply(next, "a\\u0000", "", "", ""), PELKO_BAD_ARGUMENT},
        {"filters on",
         okReply(next, kRevision64,
                 R"(,"filters_disabled":false,"head":"","status":"","staged":"","unstaged":"")"),
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode(next, row.body)->status, row.status);
    }
}

TEST(ProjectReply, GitCursorsReadAsDecimalText) {
    ProjectRequestFixture request;
    request.query = PELKO_PROJECT_GIT;
    // Each offset may have a sign and single underscores between digits, so "+1_0" and "-0" are
    // read as numbers, while "_1", "1_", a space, an empty part or a negative value is refused.
    // All zeros are refused because no text would have been sent yet. The largest offset taken is
    // 67108864, and a number beyond 64 bits is refused too.
    const struct {
        std::string offsets;
        bool accepted;
    } rows[] = {
        {"1:0:0", true},        {"+1_0:0:0", true},
        {"-0:1:0", true},       {"0:0:0", false},
        {"1:0", false},         {"1:0:0:0", false},
        {"_1:0:0", false},      {"1_:0:0", false},
        {"-1:0:0", false},      {":0:1", false},
        {"67108864:0:0", true}, {"67108865:0:0", false},
        {"1 :0:0", false},      {"18446744073709551616:0:0", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offsets);
        ProjectRequestFixture next = request;
        next.revision = kRevision64 + ":" + row.offsets;
        // The reply has empty texts and no cursor of its own, so the request's cursor alone
        // decides the outcome.
        EXPECT_EQ(decode(next, gitReply(next, "", "", "", ""))->status,
                  row.accepted ? PELKO_OK : PELKO_BAD_ARGUMENT);
    }
    // Either case in the cursor's digits, but the revision must be the reply's.
    ProjectRequestFixture upper = request;
    upper.revision = std::string(64, 'A') + ":1:0:0";
    // The status shows that the cursor was read: had its upper-case digits been rejected, this
    // would be PELKO_BAD_ARGUMENT.
    EXPECT_EQ(decode(upper, gitReply(upper, "", "", "", ""))->status, PELKO_CHANGED);
}

TEST(ProjectReply, ChecksItsArguments) {
    const ProjectRequestFixture fixture;
    const std::string body = listReply(fixture, files(1));
    const auto* reply = reinterpret_cast<const uint8_t*>(body.data());
    const auto length = static_cast<ptrdiff_t>(body.size());
    std::vector<uint8_t> scratch(300000);
    pelko_project_reply out{};
    // The record is taken afresh from the fixture before each new change, so one fault does not
    // carry over into the next check.
    pelko_project_request record = fixture.record();
    EXPECT_EQ(
        pelko_project_reply_decode(nullptr, reply, length, scratch.data(), scratch.size(), &out),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(
        pelko_project_reply_decode(&record, reply, length, scratch.data(), scratch.size(), nullptr),
        PELKO_BAD_ARGUMENT);
    record.query = 4;
    EXPECT_EQ(
        pelko_project_reply_decode(&record, reply, length, scratch.data(), scratch.size(), &out),
        PELKO_BAD_ARGUMENT);
    record = fixture.record();
    // Reserved bytes must be zero.
    record.reserved[0][3] = 1;
    EXPECT_EQ(
        pelko_project_reply_decode(&record, reply, length, scratch.data(), scratch.size(), &out),
        PELKO_BAD_ARGUMENT);
    record = fixture.record();
    // 8,193 digests of 32 bytes take 262,176 bytes. They end before the scratch used here, which
    // starts at 270,000, so the two ranges do not overlap.
    record.seen_count = 8193;
    record.seen = scratch.data();
    EXPECT_EQ(
        pelko_project_reply_decode(&record, reply, length, scratch.data() + 270000, 20000, &out),
        PELKO_BAD_ARGUMENT);
    record = fixture.record();
    // A null pointer with a length of 3 promises bytes that are not there.
    record.search = pelko_native_bytes{nullptr, 3};
    EXPECT_EQ(
        pelko_project_reply_decode(&record, reply, length, scratch.data(), scratch.size(), &out),
        PELKO_BAD_ARGUMENT);
    // The reply inside the scratch, and the out record inside the scratch.
    record = fixture.record();
    // Puts a complete reply into the scratch, so the call must refuse it for the overlap and not
    // for its content.
    std::memcpy(scratch.data(), body.data(), body.size());
    EXPECT_EQ(pelko_project_reply_decode(&record, scratch.data(), length, scratch.data(),
                                         scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_project_reply_decode(&record, reply, length, scratch.data(), scratch.size(),
                                         reinterpret_cast<pelko_project_reply*>(scratch.data())),
              PELKO_BAD_ARGUMENT);
    // The same buffers are accepted once nothing overlaps, which shows that the refusals above
    // came from the changed arguments.
    EXPECT_EQ(
        pelko_project_reply_decode(&record, reply, length, scratch.data(), scratch.size(), &out),
        PELKO_OK);
}

} // namespace

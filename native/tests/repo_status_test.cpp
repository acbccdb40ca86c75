// The reply envelope every repository reader shares, and the repository status reply, read from
// hand-built replies.
#include "native/tests/repo_reader_support.h"

#include <gtest/gtest.h>
#include <pelko/repo.h>
#include <pelko/repo_reply.h>
#include <string>

namespace {

using namespace pelko::test_support;

// The status reader takes no command id, so it goes to the shared helper without an adapter. The
// result owns the scratch in which the record's texts lie, so it has to outlive each use of them.
std::unique_ptr<RepoRead<pelko_repo_status_reply>>
readStatus(const std::string& reply, std::size_t scratch = kReaderScratch) {
    return readRepoReply<pelko_repo_status_reply>(pelko_repo_status_read, reply, scratch);
}

// A reply with ok false is read with status PELKO_OK when it is well formed, and its error code is
// sorted into a kind. Several codes may share one kind: RepoBusy, RepoFailed and GitUnavailable
// all give PELKO_REPO_UNAVAILABLE. Codes are matched with their case, so repobusy falls to
// PELKO_REPO_OTHER like an unknown code. A code may have 64 bytes; one of 65 makes the whole reply
// a bad argument.
TEST(RepoEnvelope, Refusals) {
    const struct {
        const char* name;
        std::string reply;
        pelko_status status;
        // Compared only in rows that expect PELKO_OK; the 0 in the others is a filler.
        std::uint32_t kind;
    } rows[] = {
        {"busy", repoRefusal("RepoBusy"), PELKO_OK, PELKO_REPO_UNAVAILABLE},
        {"failed", repoRefusal("RepoFailed"), PELKO_OK, PELKO_REPO_UNAVAILABLE},
        {"git unavailable", repoRefusal("GitUnavailable"), PELKO_OK, PELKO_REPO_UNAVAILABLE},
        {"git timeout", repoRefusal("GitTimeout"), PELKO_OK, PELKO_REPO_TIMEOUT},
        {"repo timeout", repoRefusal("RepoTimeout"), PELKO_OK, PELKO_REPO_TIMEOUT},
        {"not a repository", repoRefusal("NotGitRepository"), PELKO_OK,
         PELKO_REPO_NOT_GIT_REPOSITORY},
        {"no remote", repoRefusal("NoRemote"), PELKO_OK, PELKO_REPO_NO_REMOTE},
        {"path unchanged", repoRefusal("RepoPathUnchanged"), PELKO_OK, PELKO_REPO_PATH_UNCHANGED},
        {"case differs", repoRefusal("repobusy"), PELKO_OK, PELKO_REPO_OTHER},
        {"unknown code", repoRefusal("QuotaExceeded"), PELKO_OK, PELKO_REPO_OTHER},
        {"64-byte code", repoRefusal(std::string(64, 'E')), PELKO_OK, PELKO_REPO_OTHER},
        {"65-byte code", repoRefusal(std::string(65, 'E')), PELKO_BAD_ARGUMENT, 0},
        {"no error", R"({"id":"req-7f2a","ok":false})", PELKO_BAD_ARGUMENT, 0},
        {"error not a string", R"({"id":"req-7f2a","ok":false,"error":7})", PELKO_BAD_ARGUMENT, 0},
        {"ok not a boolean", R"({"id":"req-7f2a","ok":"false","error":"RepoBusy"})",
         PELKO_BAD_ARGUMENT, 0},
        {"another request", R"({"id":"req-0000","ok":false,"error":"RepoBusy"})",
         PELKO_BAD_ARGUMENT, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = readStatus(row.reply);
        // ASSERT_EQ leaves the whole test, not just this row, so the rows after a wrong status do
        // not run.
        ASSERT_EQ(read->status, row.status);
        // Where the reader rejects the reply there is no record to compare.
        if (row.status != PELKO_OK)
            continue;
        const pelko_repo_status_reply& r = read->record;
        EXPECT_EQ(r.kind, row.kind);
        // The marker "error":" is 9 characters long, so `at` is the index of the first character
        // of the code, and the next quote ends it. For RepoBusy the part taken is 8 characters.
        // This needs replies written without a space after the colon and codes without an escaped
        // quote.
        const std::size_t at = row.reply.find("\"error\":\"") + 9;
        // The message is the code as it was sent, also for kind PELKO_REPO_OTHER, so a caller can
        // still show a code that the reader does not know.
        EXPECT_EQ(textOf(r.message), row.reply.substr(at, row.reply.find('"', at) - at));
        // The message lies in the scratch, not in the reply.
        EXPECT_GE(r.message.data, read->scratch.data());
        EXPECT_LT(r.message.data, read->scratch.data() + read->scratch.size());
        // A refusal carries no target and nothing else.
        EXPECT_EQ(r.branch.data, nullptr);
        EXPECT_EQ(r.file_count, 0u);
        EXPECT_EQ(r.conflict_count, 0u);
        // An unknown count is -1, because 0 is a real answer: level with the other branch.
        EXPECT_EQ(r.ahead, -1);
        EXPECT_EQ(r.upstream_behind, -1);
        EXPECT_EQ(r.mergeable, 0u);
        EXPECT_EQ(r.has_push, 0u);
        EXPECT_EQ(r.has_diff, 0u);
    }
}

// These rules concern the reply as a whole: its size, depth, encoding, repeated names, request id
// and target. They are tested through the status reader, with replies made by small edits to one
// valid text.
TEST(RepoEnvelope, Framing) {
    RepoStatusReplyBuilder ok;
    // The edits below cut the last byte and write more members before a new closing brace, so the
    // builder's text has to end exactly at its closing brace.
    const std::string valid = ok.json();
    // Pads a valid reply to `size` bytes with a member no reader names.
    const auto padded = [&](std::size_t size) {
        // The head opens the pad text, and the 2 bytes subtracted are the closing quote and brace.
        // With a head of 500 bytes and a size of 4,194,304, 4,193,802 letters are added and the
        // total is exact. The size must be at least the head plus 2, or the unsigned subtraction
        // wraps.
        std::string head = valid.substr(0, valid.size() - 1) + ",\"pad\":\"";
        return head + std::string(size - head.size() - 2, 'p') + "\"}";
    };
    // Builds a reply of exactly `levels` levels: 32 gives 31 arrays inside the root and is
    // accepted, 33 gives 32 arrays and is refused. The argument must be at least 1.
    const auto nested = [&](std::size_t levels) {
        // The root is the first level.
        return valid.substr(0, valid.size() - 1) + ",\"deep\":" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    std::string repeated_root = valid;
    // Position 1 is just behind the opening brace, so the text stays valid JSON and only the
    // repeated name is wrong.
    repeated_root.insert(1, "\"ok\":true,");
    RepoStatusReplyBuilder repeated_nested;
    // Appended to the members directly, since set would replace the branch that is already there
    // and leave no repetition.
    repeated_nested.repo.members.emplace_back("branch", quotedText("other"));
    RepoStatusReplyBuilder repeated_deep;
    // Both values are the same, yet the reply is refused: a repeated name is wrong even where it
    // would make no difference, and also deep inside an array.
    repeated_deep.repo.set("files", "[{\"path\":\"a\",\"status\":\"added\",\"status\":\"added\"}]");
    RepoStatusReplyBuilder upper_target;
    // An upper-case letter makes the target malformed, which is a bad argument. The next builder
    // has a well-formed target that names another session, and only that gives PELKO_WRONG_TARGET.
    upper_target.root.set("target", repoTargetJson('1', 'A', '3'));
    RepoStatusReplyBuilder other_session;
    other_session.root.set("target", repoTargetJson('1', '4', '3'));
    RepoStatusReplyBuilder no_target;
    no_target.root.erase("target");
    RepoStatusReplyBuilder another_request;
    // A foreign request id is a bad argument, unlike a foreign session, so PELKO_WRONG_TARGET
    // speaks of the target alone.
    another_request.root.set("id", quotedText("req-0000"));
    // The row that is not UTF-8 relies on 0xC3 opening a two-byte sequence which 0x28 cannot
    // continue. The syntax row is the valid reply without its last brace.
    const struct {
        const char* name;
        std::string reply;
        pelko_status status;
    } rows[] = {
        {"valid", valid, PELKO_OK},
        {"0 bytes", "", PELKO_BAD_ARGUMENT},
        {"4,194,304 bytes", padded(PELKO_REPO_REPLY_MAX), PELKO_OK},
        {"4,194,305 bytes", padded(PELKO_REPO_REPLY_MAX + 1), PELKO_BAD_ARGUMENT},
        {"32 levels", nested(32), PELKO_OK},
        {"33 levels", nested(33), PELKO_BAD_ARGUMENT},
        {"a closing bracket first", "]" + valid, PELKO_BAD_ARGUMENT},
        {"not UTF-8", valid.substr(0, valid.size() - 1) + ",\"x\":\"\xc3\x28\"}",
         PELKO_BAD_ARGUMENT},
        {"an array at the root", "[" + valid + "]", PELKO_BAD_ARGUMENT},
        {"syntax", valid.substr(0, valid.size() - 1), PELKO_BAD_ARGUMENT},
        {"repeated at the root", repeated_root, PELKO_BAD_ARGUMENT},
        {"repeated inside repo", repeated_nested.json(), PELKO_BAD_ARGUMENT},
        {"repeated inside a file", repeated_deep.json(), PELKO_BAD_ARGUMENT},
        {"another request's id", another_request.json(), PELKO_BAD_ARGUMENT},
        {"upper-case target", upper_target.json(), PELKO_BAD_ARGUMENT},
        {"no target", no_target.json(), PELKO_BAD_ARGUMENT},
        {"another session", other_session.json(), PELKO_WRONG_TARGET},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readStatus(row.reply)->status, row.status);
    }
}

// The reader is called directly here because readStatus leaves no way to pass a null pointer or
// overlapping buffers. The first call succeeds, and each later one departs from it in one respect,
// so its refusal has a single cause.
TEST(RepoEnvelope, Arguments) {
    // The string must stay alive to the end of the test, as `bytes` points into it.
    const std::string reply = RepoStatusReplyBuilder{}.json();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
    const pelko_target target = repoFixtureTarget();
    const auto* id = reinterpret_cast<const std::uint8_t*>(kRepoRequestId);
    // The length leaves out the terminating zero byte, which is no part of the id.
    const std::size_t id_len = std::strlen(kRepoRequestId);
    // One mebibyte is ample for the reader, and also leaves room for the reply and the record that
    // are placed inside it further down.
    std::vector<std::uint8_t> scratch(1 << 20);
    // Left without a value, since this test compares statuses and never looks at the record.
    pelko_repo_status_reply out;
    EXPECT_EQ(pelko_repo_status_read(&target, id, id_len, bytes, reply.size(), scratch.data(),
                                     scratch.size(), &out),
              PELKO_OK);
    EXPECT_EQ(pelko_repo_status_read(nullptr, id, id_len, bytes, reply.size(), scratch.data(),
                                     scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    // Null with a length above 0 claims bytes that are not there. The last call of this test
    // passes null with length 0 instead.
    EXPECT_EQ(pelko_repo_status_read(&target, nullptr, id_len, bytes, reply.size(), scratch.data(),
                                     scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_repo_status_read(&target, id, id_len, nullptr, reply.size(), scratch.data(),
                                     scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    // The same holds for the scratch: null with 64 claimed bytes is refused.
    EXPECT_EQ(pelko_repo_status_read(&target, id, id_len, bytes, reply.size(), nullptr, 64, &out),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_repo_status_read(&target, id, id_len, bytes, reply.size(), scratch.data(),
                                     scratch.size(), nullptr),
              PELKO_BAD_ARGUMENT);
    // The reply inside the scratch, the record inside the scratch, a wrapping scratch.
    std::memcpy(scratch.data() + 1000, reply.data(), reply.size());
    // The copy at offset 1000 is the same valid reply, so the overlap alone is refused. The reader
    // puts its texts and arrays into the scratch and could overwrite a reply that lies there while
    // still reading it.
    EXPECT_EQ(pelko_repo_status_read(&target, id, id_len, scratch.data() + 1000, reply.size(),
                                     scratch.data(), scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    // The record and the working memory would share bytes, so writing one could destroy the other.
    // An offset of 4096 keeps the alignment of the buffer's start.
    EXPECT_EQ(pelko_repo_status_read(
                  &target, id, id_len, bytes, reply.size(), scratch.data(), scratch.size(),
                  reinterpret_cast<pelko_repo_status_reply*>(scratch.data() + 4096)),
              PELKO_BAD_ARGUMENT);
    // Start plus SIZE_MAX passes the end of the address space and comes out one byte below the
    // start. An end computed this way cannot be used for the overlap checks, so the size has to be
    // refused first.
    EXPECT_EQ(pelko_repo_status_read(&target, id, id_len, bytes, reply.size(), scratch.data(),
                                     SIZE_MAX, &out),
              PELKO_BAD_ARGUMENT);
    // An empty request id is a text like any other: this reply's id is not empty.
    EXPECT_EQ(pelko_repo_status_read(&target, nullptr, 0, bytes, reply.size(), scratch.data(),
                                     scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
}

// The reader needs scratch twice, for the parsed tree and then for the arrays of the record, and
// the two shortages have different statuses. Too little for the tree gives the same
// PELKO_BAD_ARGUMENT as a malformed reply; PELKO_OUTPUT_TOO_SMALL comes only once the tree fits.
TEST(RepoEnvelope, ScratchForTheTreeAndForTheArrays) {
    RepoStatusReplyBuilder builder;
    // Forty files give the arrays a size of their own, so the growing scratch passes through
    // lengths at which the tree fits and they do not.
    builder.repo.set("files", repoFiles(40));
    const std::string reply = builder.json();
    // Growing the scratch: first too small for the tree (1), then for the arrays alone (2),
    // then enough (0), never going back.
    EXPECT_EQ(statusesAsScratchGrows<pelko_repo_status_reply>(pelko_repo_status_read, reply),
              (std::vector<pelko_status>{PELKO_BAD_ARGUMENT, PELKO_OUTPUT_TOO_SMALL, PELKO_OK}));
}

// Fills the optional parts of a reply and follows them into the record. What is not set here, such
// as the branch, the commit ids, the counts ahead and behind and the two files, comes from the
// builder's defaults.
TEST(RepoStatus, FullReply) {
    RepoStatusReplyBuilder builder;
    // The number of omitted files is taken from the reply and not worked out: it is 7 while two
    // files are listed.
    builder.repo.set("files_omitted", "7")
        .set("uncommitted", "2")
        .set("conflicts", R"([{"path":"src/a.cpp","hunks":"<<<<<<< ours"},{"path":"b"}])")
        .set("push", R"({"remote":"origin","branch":"feature/review",)"
                     R"("url":"git@forge.example.com:team/app.git",)"
                     R"("risk":{"level":"destructive","action":"Force push","reason":"Rewrites"}})")
        .set("revision", quotedText(std::string(64, 'e')))
        .set("draft", R"({"subject":"Read the list","body":"Why.","from_agent":true})");
    // The diff belongs to the root of the reply, beside repo. DiffInsideRepoIsIgnored shows what
    // happens to one placed inside.
    builder.root.set("diff", R"({"path":"src/a.cpp","text":"@@ -1 +1 @@\n-a\n+b\n",)"
                             R"("binary":false,"untracked":true,"truncated":false})");
    const auto read = readStatus(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    const pelko_repo_status_reply& r = read->record;
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.message.length, 0);
    EXPECT_EQ(textOf(r.branch), "feature/review");
    EXPECT_EQ(textOf(r.head), std::string(40, 'a'));
    EXPECT_EQ(textOf(r.upstream), "origin/feature/review");
    EXPECT_EQ(textOf(r.base), "origin/main");
    EXPECT_EQ(textOf(r.base_branch), "main");
    EXPECT_EQ(textOf(r.merge_base), std::string(40, 'b'));
    EXPECT_EQ(r.ahead, 3);
    EXPECT_EQ(r.behind, 1);
    EXPECT_EQ(r.upstream_ahead, 2);
    // A count of 0 that was sent stays 0 and is not mistaken for an absent one, which reads as -1.
    EXPECT_EQ(r.upstream_behind, 0);
    EXPECT_EQ(r.mergeable, PELKO_REPO_MERGEABLE_CLEAN);
    // The count is asserted first because the lines below index the array; with fewer files they
    // would read past its end.
    ASSERT_EQ(r.file_count, 2u);
    EXPECT_EQ(textOf(r.files[0].path), "src/session/file_0.cpp");
    EXPECT_EQ(r.files[0].status, PELKO_REPO_FILE_MODIFIED);
    EXPECT_EQ(textOf(r.files[1].path), "native/src/file_1.cpp");
    EXPECT_EQ(r.files[1].status, PELKO_REPO_FILE_ADDED);
    EXPECT_EQ(r.files[1].added, 1);
    EXPECT_EQ(r.files[1].removed, 1);
    EXPECT_EQ(r.files[1].binary, 0u);
    EXPECT_EQ(r.files[1].uncommitted, 1u);
    EXPECT_EQ(r.files_omitted, 7u);
    EXPECT_EQ(r.uncommitted, 2u);
    ASSERT_EQ(r.conflict_count, 2u);
    EXPECT_EQ(textOf(r.conflicts[0].hunks), "<<<<<<< ours");
    // The second conflict was sent without hunks, which gives an empty text with a pointer, not a
    // null one.
    EXPECT_NE(r.conflicts[1].hunks.data, nullptr);
    EXPECT_EQ(r.conflicts[1].hunks.length, 0);
    EXPECT_EQ(r.has_push, 1u);
    EXPECT_EQ(textOf(r.push_remote), "origin");
    EXPECT_EQ(textOf(r.push_branch), "feature/review");
    EXPECT_EQ(textOf(r.push_url), "git@forge.example.com:team/app.git");
    EXPECT_EQ(r.push_risk.destructive, 1u);
    EXPECT_EQ(textOf(r.push_risk.action), "Force push");
    EXPECT_EQ(textOf(r.push_risk.reason), "Rewrites");
    EXPECT_EQ(r.has_diff, 1u);
    EXPECT_EQ(textOf(r.diff_path), "src/a.cpp");
    // In the raw literal above, \n is a backslash and a letter, the JSON escape; here it is a real
    // line break. The reader therefore has to decode the text, which it could not do by pointing
    // into the reply.
    EXPECT_EQ(textOf(r.diff_text), "@@ -1 +1 @@\n-a\n+b\n");
    EXPECT_EQ(r.diff_untracked, 1u);
    EXPECT_EQ(r.diff_binary, 0u);
    EXPECT_EQ(textOf(r.draft_subject), "Read the list");
    EXPECT_EQ(textOf(r.draft_body), "Why.");
    EXPECT_EQ(r.draft_from_agent, 1u);
    EXPECT_EQ(textOf(r.revision), std::string(64, 'e'));
    // Every text and array lies in the scratch.
    const auto inScratch = [&](const void* p) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        // The end is excluded: a pointer one past the last byte does not count as inside.
        return b >= read->scratch.data() && b < read->scratch.data() + read->scratch.size();
    };
    // The checks take a sample: both arrays, a text reached through an array element and a decoded
    // text. Each looks at the start address only, not at the length.
    EXPECT_TRUE(inScratch(r.files));
    EXPECT_TRUE(inScratch(r.conflicts));
    EXPECT_TRUE(inScratch(r.files[1].path.data));
    EXPECT_TRUE(inScratch(r.diff_text.data));
}

// Shows what the record holds for each part the reply leaves out, which is what a caller has to
// test for.
TEST(RepoStatus, LeastReply) {
    RepoStatusReplyBuilder builder;
    // The whole repo object is replaced, so none of the builder's defaults remain. Only mergeable
    // and files stay, and the rows "no mergeable" and "no files" in Cases show that neither can be
    // left out.
    builder.repo = JsonMembers{}.set("mergeable", quotedText("unknown")).set("files", "[]");
    const auto read = readStatus(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    const pelko_repo_status_reply& r = read->record;
    EXPECT_EQ(r.file_count, 0u);
    EXPECT_EQ(r.conflict_count, 0u);
    EXPECT_EQ(r.has_push, 0u);
    EXPECT_EQ(r.has_diff, 0u);
    // Branch, upstream and push url tell absence by a null pointer.
    EXPECT_EQ(r.branch.data, nullptr); // absent
    EXPECT_EQ(r.upstream.data, nullptr);
    EXPECT_EQ(r.push_url.data, nullptr);
    // An absent head is not null, unlike the branch above, so its length is what has to be
    // checked.
    EXPECT_NE(r.head.data, nullptr); // empty
    EXPECT_EQ(r.head.length, 0);
    EXPECT_EQ(r.draft_subject.length, 0);
    EXPECT_EQ(r.draft_body.length, 0);
    EXPECT_EQ(r.revision.length, 0);
    EXPECT_EQ(r.push_risk.destructive, 0u);
    EXPECT_EQ(r.ahead, -1);
    EXPECT_EQ(r.behind, -1);
    EXPECT_EQ(r.upstream_ahead, -1);
    EXPECT_EQ(r.upstream_behind, -1);
    // Omitted files default to 0 and not to -1: a reply that does not mention them has left none
    // out.
    EXPECT_EQ(r.files_omitted, 0u);
    EXPECT_EQ(r.mergeable, PELKO_REPO_MERGEABLE_UNKNOWN);
}

// Each row makes one change to a valid reply. Most limits are tested from both sides, such as 500
// and 501 files, 16 and 17 conflicts, or 72 and 73 bytes of subject, so a limit moved by one fails
// a row.
TEST(RepoStatus, Cases) {
    using Change = void (*)(RepoStatusReplyBuilder&);
    // An explicit null is not the same as an absent member: it is refused for objects, arrays and
    // flags, and accepted only for counts. File paths must be relative and without a . or ..
    // component, so a/../b is refused, while .env is just a name with a leading dot and passes.
    // The path of a diff is not held to this, and /x is accepted there.
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture; what a change
        // needs, it builds itself.
        Change change;
        pelko_status status;
    } rows[] = {
        {"no files", [](RepoStatusReplyBuilder& b) { b.repo.erase("files"); }, PELKO_BAD_ARGUMENT},
        {"files null", [](RepoStatusReplyBuilder& b) { b.repo.set("files", "null"); },
         PELKO_BAD_ARGUMENT},
        {"files an object", [](RepoStatusReplyBuilder& b) { b.repo.set("files", "{}"); },
         PELKO_BAD_ARGUMENT},
        {"500 files", [](RepoStatusReplyBuilder& b) { b.repo.set("files", repoFiles(500)); },
         PELKO_OK},
        {"501 files", [](RepoStatusReplyBuilder& b) { b.repo.set("files", repoFiles(501)); },
         PELKO_BAD_ARGUMENT},
        {"a file that is not an object",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", "[\"a\"]"); }, PELKO_BAD_ARGUMENT},
        {"file path .",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", "[" + repoFile(".") + "]"); },
         PELKO_BAD_ARGUMENT},
        {"file path /x",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", "[" + repoFile("/x") + "]"); },
         PELKO_BAD_ARGUMENT},
        {"file path a/../b",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", "[" + repoFile("a/../b") + "]"); },
         PELKO_BAD_ARGUMENT},
        {"file path empty",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", "[" + repoFile("") + "]"); },
         PELKO_BAD_ARGUMENT},
        {"file path hidden",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", "[" + repoFile(".env") + "]"); },
         PELKO_OK},
        {"file without a path",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files", R"([{"status":"added"}])"); },
         PELKO_BAD_ARGUMENT},
        {"unknown file status",
         [](RepoStatusReplyBuilder& b) {
             // The path is valid, so the refusal comes from the status: a word outside the known
             // set is not mapped to some default.
             b.repo.set("files", "[" + repoFile("a", "renamed") + "]");
         },
         PELKO_BAD_ARGUMENT},
        {"every file status",
         [](RepoStatusReplyBuilder& b) {
             std::string files = "[";
             // The six words the reader must know. The f_ prefix gives each file a path of its
             // own.
             for (const char* s :
                  {"modified", "added", "deleted", "type_changed", "untracked", "conflicted"})
                 files += repoFile(std::string("f_") + s, s) + ",";
             // Turns the comma after the last file into the closing bracket, so [x,y, becomes
             // [x,y]. The list must not be empty, or the opening bracket would be overwritten.
             files.back() = ']';
             b.repo.set("files", files);
         },
         PELKO_OK},
        {"file flag null",
         [](RepoStatusReplyBuilder& b) {
             // A flag has to be true or false when it is present; null does not pass for false.
             b.repo.set("files", R"([{"path":"a","status":"added","binary":null}])");
         },
         PELKO_BAD_ARGUMENT},
        {"file count null",
         [](RepoStatusReplyBuilder& b) {
             // For a count, null is accepted and stands for a number that is not known.
             b.repo.set("files", R"([{"path":"a","status":"added","added":null}])");
         },
         PELKO_OK},
        {"file count -1",
         [](RepoStatusReplyBuilder& b) {
             // The record uses -1 for unknown counts, but a reply may not send it; null or leaving
             // the member out says that.
             b.repo.set("files", R"([{"path":"a","status":"added","added":-1}])");
         },
         PELKO_BAD_ARGUMENT},
        {"file count 1.5",
         [](RepoStatusReplyBuilder& b) {
             b.repo.set("files", R"([{"path":"a","status":"added","removed":1.5}])");
         },
         PELKO_BAD_ARGUMENT},
        {"no repo", [](RepoStatusReplyBuilder& b) { b.root.set("repo", "null"); },
         PELKO_BAD_ARGUMENT},
        {"no mergeable", [](RepoStatusReplyBuilder& b) { b.repo.erase("mergeable"); },
         PELKO_BAD_ARGUMENT},
        {"unknown mergeable",
         [](RepoStatusReplyBuilder& b) { b.repo.set("mergeable", quotedText("maybe")); },
         PELKO_BAD_ARGUMENT},
        {"head in upper case",
         [](RepoStatusReplyBuilder& b) { b.repo.set("head", quotedText(std::string(40, 'A'))); },
         PELKO_OK},
        {"head with a g", [](RepoStatusReplyBuilder& b) { b.repo.set("head", quotedText("abcg")); },
         PELKO_BAD_ARGUMENT},
        {"head of 65 bytes",
         [](RepoStatusReplyBuilder& b) { b.repo.set("head", quotedText(std::string(65, 'a'))); },
         PELKO_BAD_ARGUMENT},
        {"merge base with a g",
         [](RepoStatusReplyBuilder& b) { b.repo.set("merge_base", quotedText("g")); },
         PELKO_BAD_ARGUMENT},
        {"branch of 256 bytes",
         [](RepoStatusReplyBuilder& b) { b.repo.set("branch", quotedText(std::string(256, 'b'))); },
         PELKO_BAD_ARGUMENT},
        {"branch a number", [](RepoStatusReplyBuilder& b) { b.repo.set("branch", "3"); },
         PELKO_BAD_ARGUMENT},
        {"branch with a zero byte",
         [](RepoStatusReplyBuilder& b) { b.repo.set("branch", quotedText("a\\u0000b")); },
         PELKO_BAD_ARGUMENT},
        {"revision of 40",
         [](RepoStatusReplyBuilder& b) {
             // Forty characters, the length of the head in the fixtures, are not enough: a
             // revision has 64 or is empty.
             b.repo.set("revision", quotedText(std::string(40, 'a')));
         },
         PELKO_BAD_ARGUMENT},
        {"revision of 64 not hexadecimal",
         [](RepoStatusReplyBuilder& b) {
             // Only the length of a revision is checked, so 64 letters z pass, while a single g
             // makes a head invalid.
             b.repo.set("revision", quotedText(std::string(64, 'z')));
         },
         PELKO_OK},
        {"revision empty", [](RepoStatusReplyBuilder& b) { b.repo.set("revision", "\"\""); },
         PELKO_OK},
        {"push remote of 255",
         [](RepoStatusReplyBuilder& b) {
             // The longest remote name that is accepted. The push has no risk member, so a risk
             // may be left out, though not sent as null.
             b.repo.set("push",
                        "{\"remote\":\"" + std::string(255, 'r') + "\",\"branch\":\"main\"}");
         },
         PELKO_OK},
        {"push remote of 256",
         [](RepoStatusReplyBuilder& b) {
             b.repo.set("push",
                        "{\"remote\":\"" + std::string(256, 'r') + "\",\"branch\":\"main\"}");
         },
         PELKO_BAD_ARGUMENT},
        {"push remote empty",
         [](RepoStatusReplyBuilder& b) { b.repo.set("push", R"({"remote":"","branch":"main"})"); },
         PELKO_BAD_ARGUMENT},
        {"push branch .lock",
         [](RepoStatusReplyBuilder& b) {
             // Git does not allow a branch name to end in .lock or to contain two dots in a row,
             // and the reader refuses both for the branch of a push.
             b.repo.set("push", R"({"remote":"origin","branch":"main.lock"})");
         },
         PELKO_BAD_ARGUMENT},
        {"push branch with ..",
         [](RepoStatusReplyBuilder& b) {
             b.repo.set("push", R"({"remote":"origin","branch":"a..b"})");
         },
         PELKO_BAD_ARGUMENT},
        {"push without a branch",
         [](RepoStatusReplyBuilder& b) { b.repo.set("push", R"({"remote":"origin"})"); },
         PELKO_BAD_ARGUMENT},
        {"push null", [](RepoStatusReplyBuilder& b) { b.repo.set("push", "null"); },
         PELKO_BAD_ARGUMENT},
        {"push url of 2049",
         [](RepoStatusReplyBuilder& b) {
             // Remote and branch are valid here, so the length of the url is the cause.
             b.repo.set("push", "{\"remote\":\"origin\",\"branch\":\"main\",\"url\":\"" +
                                    std::string(2049, 'u') + "\"}");
         },
         PELKO_BAD_ARGUMENT},
        {"risk destructive without action",
         [](RepoStatusReplyBuilder& b) {
             // A destructive risk has to name its action, as a caller would otherwise have nothing
             // to say about what is to be confirmed.
             b.repo.set("push", R"({"remote":"o","branch":"m","risk":{"level":"destructive"}})");
         },
         PELKO_BAD_ARGUMENT},
        {"risk destructive with a null action",
         [](RepoStatusReplyBuilder& b) {
             // A null action counts as none.
             b.repo.set("push", R"({"remote":"o","branch":"m",)"
                                R"("risk":{"level":"destructive","action":null}})");
         },
         PELKO_BAD_ARGUMENT},
        {"risk normal ignores the rest",
         [](RepoStatusReplyBuilder& b) {
             // With level normal the other members are not looked at, so even an action that is a
             // number does no harm.
             b.repo.set("push", R"({"remote":"o","branch":"m",)"
                                R"("risk":{"level":"normal","action":7}})");
         },
         PELKO_OK},
        {"risk of another level",
         [](RepoStatusReplyBuilder& b) {
             // An unknown level is refused and not taken as normal, which would hide a danger the
             // reader does not understand.
             b.repo.set("push", R"({"remote":"o","branch":"m","risk":{"level":"high"}})");
         },
         PELKO_BAD_ARGUMENT},
        {"risk null",
         [](RepoStatusReplyBuilder& b) {
             b.repo.set("push", R"({"remote":"o","branch":"m","risk":null})");
         },
         PELKO_BAD_ARGUMENT},
        {"risk action of 65",
         [](RepoStatusReplyBuilder& b) {
             // The level is destructive because a normal one would leave the action unread, and
             // its length would never be checked.
             b.repo.set("push", "{\"remote\":\"o\",\"branch\":\"m\",\"risk\":{\"level\":"
                                "\"destructive\",\"action\":\"" +
                                    std::string(65, 'a') + "\"}}");
         },
         PELKO_BAD_ARGUMENT},
        {"diff of 65,536",
         [](RepoStatusReplyBuilder& b) {
             // The text may have 64 KiB, 65,536 bytes; the next row adds one and is refused. The
             // flags are left out, which is allowed.
             b.root.set("diff", "{\"path\":\"a\",\"text\":\"" + std::string(65536, 'd') + "\"}");
         },
         PELKO_OK},
        {"diff of 65,537",
         [](RepoStatusReplyBuilder& b) {
             b.root.set("diff", "{\"path\":\"a\",\"text\":\"" + std::string(65537, 'd') + "\"}");
         },
         PELKO_BAD_ARGUMENT},
        {"diff without a path",
         [](RepoStatusReplyBuilder& b) { b.root.set("diff", R"({"text":""})"); },
         PELKO_BAD_ARGUMENT},
        {"diff path not checked",
         [](RepoStatusReplyBuilder& b) { b.root.set("diff", R"({"path":"/x","text":""})"); },
         PELKO_OK},
        {"diff null", [](RepoStatusReplyBuilder& b) { b.root.set("diff", "null"); },
         PELKO_BAD_ARGUMENT},
        {"diff flag null",
         [](RepoStatusReplyBuilder& b) {
             b.root.set("diff", R"({"path":"a","text":"","truncated":null})");
         },
         PELKO_BAD_ARGUMENT},
        {"upstream_ahead null",
         [](RepoStatusReplyBuilder& b) { b.repo.set("upstream_ahead", "null"); }, PELKO_OK},
        {"upstream_ahead -1", [](RepoStatusReplyBuilder& b) { b.repo.set("upstream_ahead", "-1"); },
         PELKO_BAD_ARGUMENT},
        {"ahead 1.5", [](RepoStatusReplyBuilder& b) { b.repo.set("ahead", "1.5"); },
         PELKO_BAD_ARGUMENT},
        {"ahead 1e2", [](RepoStatusReplyBuilder& b) { b.repo.set("ahead", "1e2"); },
         PELKO_BAD_ARGUMENT},
        {"ahead 2^63-1",
         [](RepoStatusReplyBuilder& b) { b.repo.set("ahead", "9223372036854775807"); }, PELKO_OK},
        {"ahead 2^63",
         [](RepoStatusReplyBuilder& b) { b.repo.set("ahead", "9223372036854775808"); },
         PELKO_BAD_ARGUMENT},
        {"files_omitted a string",
         [](RepoStatusReplyBuilder& b) { b.repo.set("files_omitted", "\"3\""); },
         PELKO_BAD_ARGUMENT},
        {"draft without subject",
         [](RepoStatusReplyBuilder& b) { b.repo.set("draft", R"({"body":"b"})"); },
         PELKO_BAD_ARGUMENT},
        {"draft subject of 72",
         [](RepoStatusReplyBuilder& b) {
             // The draft has no body and is accepted all the same; the subject is the part that
             // must be there.
             b.repo.set("draft", "{\"subject\":\"" + std::string(72, 's') + "\"}");
         },
         PELKO_OK},
        {"draft subject of 73",
         [](RepoStatusReplyBuilder& b) {
             b.repo.set("draft", "{\"subject\":\"" + std::string(73, 's') + "\"}");
         },
         PELKO_BAD_ARGUMENT},
        {"draft null", [](RepoStatusReplyBuilder& b) { b.repo.set("draft", "null"); },
         PELKO_BAD_ARGUMENT},
        {"17 conflicts",
         [](RepoStatusReplyBuilder& b) {
             // repoArray calls the lambda with each index, giving the paths c0 to c16. All are
             // valid and distinct, so only their number is too high.
             b.repo.set("conflicts", repoArray(17, [](std::size_t i) {
                            return "{\"path\":\"c" + std::to_string(i) + "\"}";
                        }));
         },
         PELKO_BAD_ARGUMENT},
        {"16 conflicts",
         [](RepoStatusReplyBuilder& b) {
             b.repo.set("conflicts", repoArray(16, [](std::size_t i) {
                            return "{\"path\":\"c" + std::to_string(i) + "\"}";
                        }));
         },
         PELKO_OK},
        {"conflicts null", [](RepoStatusReplyBuilder& b) { b.repo.set("conflicts", "null"); },
         PELKO_BAD_ARGUMENT},
        {"conflict path ..",
         [](RepoStatusReplyBuilder& b) { b.repo.set("conflicts", R"([{"path":".."}])"); },
         PELKO_BAD_ARGUMENT},
        {"conflict hunks of 8,193",
         [](RepoStatusReplyBuilder& b) {
             // The path is valid, so the length of the hunks is what is refused.
             b.repo.set("conflicts",
                        "[{\"path\":\"a\",\"hunks\":\"" + std::string(8193, 'h') + "\"}]");
         },
         PELKO_BAD_ARGUMENT},
        {"members no reader names",
         [](RepoStatusReplyBuilder& b) {
             // Unknown members are passed over inside repo and at the root, whatever their value,
             // so a sender may add members without breaking this reader.
             b.repo.set("stash", R"({"count":[1,2]})");
             b.root.set("trace", "null");
         },
         PELKO_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new builder for each row, so that the changes do not add up.
        RepoStatusReplyBuilder builder;
        row.change(builder);
        EXPECT_EQ(readStatus(builder.json())->status, row.status);
    }
}

// The diff here is complete and would be valid at the root. Inside repo it is a member the reader
// does not name, so it is neither used nor refused.
TEST(RepoStatus, DiffInsideRepoIsIgnored) {
    RepoStatusReplyBuilder builder;
    builder.repo.set("diff", R"({"path":"a","text":"x"})");
    const auto read = readStatus(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    EXPECT_EQ(read->record.has_diff, 0u);
    EXPECT_EQ(read->record.diff_text.length, 0);
}

// Covers the values behind the count rows of Cases, which compare statuses alone. Those rows set
// the range: 9223372036854775807, the largest signed 64-bit number, is accepted and one more is
// refused, as is 1e2, although it equals 100.
TEST(RepoStatus, NullAndNegativeCounts) {
    RepoStatusReplyBuilder builder;
    builder.repo.set("upstream_ahead", "null").set("behind", "0");
    const auto read = readStatus(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    // Null reads as -1, the same as a count that was left out.
    EXPECT_EQ(read->record.upstream_ahead, -1);
    // A sent 0 must remain distinct from that.
    EXPECT_EQ(read->record.behind, 0);
}

} // namespace

/*
 * Checks the shared first steps of reading a repository reply: parsing the text into a tree,
 * checking its id and outcome, comparing its target, and fetching single members. The fixture owns
 * the arena in which the tree is built, and its parse must succeed before root is handed to the
 * later calls. Each parse refills that arena, so a root or text taken from an earlier reply must
 * not be used after it. The outcomes are those of the C interface and separate a reply that can't
 * be understood from one in which the host reports a failure.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/repo_reply.h>
#include <string>
#include <vector>

namespace {

class RepoReply : public testing::Test {
  protected:
    // Sizes the arena from the length of the text, with 64 bytes to spare, so no outcome here
    // comes from a cramped arena. Root is cleared first, so a failed parse can't leave the pointer
    // of an earlier tree behind.
    uint32_t parse(const std::string& text) {
        arena.assign(pelko_json_scratch_bound(text.size()) + 64, 0);
        root = nullptr;
        return pelko_repo_reply_parse(arena.data(), arena.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<ptrdiff_t>(text.size()), &root);
    }
    // Takes only text that parses: a MALFORMED in the result then comes from the check of id, ok
    // and error, not from the syntax. The outcome is read from the result, and the call's own
    // return value matters just in the null case at the end of Check.
    pelko_repo_reply_result check(const std::string& text, const std::string& id = "req-1") {
        pelko_repo_reply_result result{};
        EXPECT_EQ(parse(text), PELKO_REPO_OK) << text;
        pelko_repo_reply_check(root, reinterpret_cast<const uint8_t*>(id.data()),
                               static_cast<ptrdiff_t>(id.size()), &result);
        return result;
    }
    // Carries no length, so callers pass the member name's byte count themselves, such as 6 for
    // "absent".
    const uint8_t* name(const char* n) { return reinterpret_cast<const uint8_t*>(n); }

    std::vector<uint8_t> arena;
    const pelko_json_value* root = nullptr;
};

TEST_F(RepoReply, ParseOutcomes) {
    struct Row {
        const char* name;
        std::string text;
        uint32_t outcome;
    };
    // The depth counts the outer object: 1 object and 31 arrays make 32 levels and pass, 1 and 32
    // make 33 and are too deep. Brackets inside a string don't count, even after an escaped
    // quotation mark. A lone ] is unbalanced, whereas [] balances but is malformed because the
    // root must be an object.
    const Row rows[] = {
        {"32 arrays", "{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}", PELKO_REPO_OK},
        {"33 arrays", "{\"a\":" + std::string(32, '[') + std::string(32, ']') + "}",
         PELKO_REPO_TOO_DEEP},
        {"starts with ]", "]", PELKO_REPO_UNBALANCED},
        {"brackets in strings", R"({"a":"]]\"]]"})", PELKO_REPO_OK},
        {"empty", "", PELKO_REPO_MALFORMED},
        {"array", "[]", PELKO_REPO_MALFORMED},
        {"not utf8", "{\"a\":\"\xfe\"}", PELKO_REPO_MALFORMED},
        {"syntax", "{\"a\":}", PELKO_REPO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.outcome);
    }
}

TEST_F(RepoReply, LargerThanOneMebibyteIsRead) {
    // The wrapping takes 8 bytes, 6 before the x's and 2 after, so the reply is 2,097,160 bytes
    // long.
    const std::string text = "{\"a\":\"" + std::string(2 * 1048576, 'x') + "\"}";
    EXPECT_EQ(parse(text), PELKO_REPO_OK);
}

TEST_F(RepoReply, SizeLimitAndArguments) {
    // 4 MiB exactly is read; one byte more is refused before anything is parsed.
    std::string text = "{\"a\":\"" + std::string(PELKO_REPO_REPLY_MAX - 8, 'x') + "\"}";
    ASSERT_EQ(text.size(), PELKO_REPO_REPLY_MAX);
    EXPECT_EQ(parse(text), PELKO_REPO_OK);
    // Offset 6 is just inside the opening quotation mark, so the text stays sound JSON and its
    // size alone gets it refused.
    text.insert(6, "y");
    EXPECT_EQ(parse(text), PELKO_REPO_MALFORMED);

    const std::string reply = R"({"id":"req-1","ok":true})";
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply.data());
    const auto length = static_cast<ptrdiff_t>(reply.size());
    arena.assign(pelko_json_scratch_bound(reply.size()) + 64, 0);
    const pelko_json_value* out = nullptr;
    EXPECT_EQ(pelko_repo_reply_parse(arena.data(), arena.size(), bytes, length, nullptr),
              PELKO_REPO_MALFORMED);
    EXPECT_EQ(pelko_repo_reply_parse(arena.data(), arena.size(), nullptr, 5, &out),
              PELKO_REPO_MALFORMED);
    EXPECT_EQ(pelko_repo_reply_parse(nullptr, 64, bytes, length, &out), PELKO_REPO_MALFORMED);
    // The reply may not lie inside the arena, nor may the root output, which would overwrite
    // the tree it points at.
    std::memcpy(arena.data(), reply.data(), reply.size());
    EXPECT_EQ(pelko_repo_reply_parse(arena.data(), arena.size(), arena.data(), length, &out),
              PELKO_REPO_MALFORMED);
    // A slot 16 bytes before the arena's end, wholly inside it.
    auto* inside = reinterpret_cast<const pelko_json_value**>(arena.data() + arena.size() - 16);
    EXPECT_EQ(pelko_repo_reply_parse(arena.data(), arena.size(), bytes, length, inside),
              PELKO_REPO_MALFORMED);
    // The refused calls that were given this output have not put a tree in it.
    EXPECT_EQ(out, nullptr);
}

TEST_F(RepoReply, Check) {
    struct Row {
        const char* name;
        std::string text;
        // The outcome tells whether the reply could be understood; failed and error_class tell
        // what the host said. A reported GitTimeout is therefore outcome OK with failed 1.
        uint32_t outcome;
        uint8_t failed;
        uint8_t error_class;
    };
    // Both timeouts share class 7. An error name that isn't known gets class 10 as long as it has
    // at most 64 bytes; 65 bytes make the reply malformed. The id must match to the letter case.
    const Row rows[] = {
        {"success", R"({"id":"req-1","ok":true})", PELKO_REPO_OK, 0, 0},
        {"id case differs", R"({"id":"Req-1","ok":true})", PELKO_REPO_MALFORMED, 0, 0},
        {"id missing", R"({"ok":true})", PELKO_REPO_MALFORMED, 0, 0},
        {"ok as string", R"({"id":"req-1","ok":"true"})", PELKO_REPO_MALFORMED, 0, 0},
        {"failure without error", R"({"id":"req-1","ok":false})", PELKO_REPO_MALFORMED, 0, 0},
        {"git timeout", R"({"id":"req-1","ok":false,"error":"GitTimeout"})", PELKO_REPO_OK, 1, 7},
        {"repo timeout", R"({"id":"req-1","ok":false,"error":"RepoTimeout"})", PELKO_REPO_OK, 1, 7},
        {"repo busy", R"({"id":"req-1","ok":false,"error":"RepoBusy"})", PELKO_REPO_OK, 1, 8},
        {"not git", R"({"id":"req-1","ok":false,"error":"NotGitRepository"})", PELKO_REPO_OK, 1, 1},
        {"listening", R"({"id":"req-1","ok":false,"error":"NothingListening"})", PELKO_REPO_OK, 1,
         9},
        {"64-byte unknown",
         "{\"id\":\"req-1\",\"ok\":false,\"error\":\"" + std::string(64, 'E') + "\"}",
         PELKO_REPO_OK, 1, 10},
        {"65-byte error",
         "{\"id\":\"req-1\",\"ok\":false,\"error\":\"" + std::string(65, 'E') + "\"}",
         PELKO_REPO_MALFORMED, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = check(row.text);
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(result.failed, row.failed);
        EXPECT_EQ(result.error_class, row.error_class);
    }
    const auto kept = check(R"({"id":"req-1","ok":false,"error":"Odd"})");
    // The text of an unknown error is kept and is read by its length, not up to a terminating
    // zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.error), kept.error_length), "Odd");
    EXPECT_EQ(pelko_repo_reply_check(root, name("x"), 1, nullptr), PELKO_REPO_MALFORMED);
}

TEST_F(RepoReply, Target) {
    const std::string a(32, 'a'), b(32, 'b');
    ASSERT_EQ(parse("{\"target\":{\"host\":\"" + a + "\",\"session\":\"" + b +
                    "\",\"incarnation\":\"" + a + "\"}}"),
              PELKO_REPO_OK);
    pelko_target expected{};
    // Each pair of hex digits gives one byte: "aa" becomes 0xaa, so 32 digits fill the 16 bytes.
    std::memset(expected.host, 0xaa, 16);
    std::memset(expected.session, 0xbb, 16);
    std::memset(expected.incarnation, 0xaa, 16);
    EXPECT_EQ(pelko_repo_reply_target(root, &expected), PELKO_REPO_OK);
    // One differing byte in one of the three ids is enough for WRONG_TARGET.
    expected.session[3] = 0;
    EXPECT_EQ(pelko_repo_reply_target(root, &expected), PELKO_REPO_WRONG_TARGET);
    ASSERT_EQ(parse(R"({"target":null})"), PELKO_REPO_OK);
    // A null target is malformed, not a wrong one.
    EXPECT_EQ(pelko_repo_reply_target(root, &expected), PELKO_REPO_MALFORMED);
}

TEST_F(RepoReply, Members) {
    ASSERT_EQ(parse(R"({"s":"text","n":3,"neg":-1,"f":1.0,"str":"5","nul":null,)"
                    R"("zero":"a\u0000b","big":18446744073709551615})"),
              PELKO_REPO_OK);
    const uint8_t* text = nullptr;
    ptrdiff_t length = 0;
    EXPECT_EQ(pelko_repo_reply_string(root, name("s"), 1, &text, &length), PELKO_REPO_OK);
    EXPECT_EQ(length, 4);
    // A string member is required and strictly typed: a number and an absent member are both
    // malformed.
    EXPECT_EQ(pelko_repo_reply_string(root, name("n"), 1, &text, &length), PELKO_REPO_MALFORMED);
    EXPECT_EQ(pelko_repo_reply_string(root, name("absent"), 6, &text, &length),
              PELKO_REPO_MALFORMED);

    struct CountRow {
        const char* member;
        uint32_t outcome;
        uint64_t count;
        uint8_t present;
    };
    // A count may be absent or null, which reads as 0 with present 0. Negative numbers, 1.0 and
    // "5" are refused, and 18446744073709551615, the largest 64-bit value, is still read.
    for (const auto& row :
         {CountRow{"n", PELKO_REPO_OK, 3, 1}, CountRow{"absent", PELKO_REPO_OK, 0, 0},
          CountRow{"nul", PELKO_REPO_OK, 0, 0}, CountRow{"neg", PELKO_REPO_MALFORMED, 0, 0},
          CountRow{"f", PELKO_REPO_MALFORMED, 0, 0}, CountRow{"str", PELKO_REPO_MALFORMED, 0, 0},
          CountRow{"big", PELKO_REPO_OK, UINT64_MAX, 1}}) {
        SCOPED_TRACE(row.member);
        // Started at 9, so the zeros expected for an absent member show that the call wrote them.
        uint64_t count = 9;
        uint8_t present = 9;
        EXPECT_EQ(pelko_repo_reply_count(root, name(row.member),
                                         static_cast<ptrdiff_t>(std::strlen(row.member)), &count,
                                         &present),
                  row.outcome);
        if (row.outcome == PELKO_REPO_OK) {
            EXPECT_EQ(count, row.count);
            EXPECT_EQ(present, row.present);
        }
    }

    uint8_t present = 9;
    // The fourth argument is the longest text allowed, in bytes: "text" passes with 4 and is
    // refused with 3.
    EXPECT_EQ(pelko_repo_reply_text(root, name("s"), 1, 4, &text, &length, &present),
              PELKO_REPO_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(pelko_repo_reply_text(root, name("s"), 1, 3, &text, &length, &present),
              PELKO_REPO_MALFORMED);
    EXPECT_EQ(pelko_repo_reply_text(root, name("nul"), 3, 10, &text, &length, &present),
              PELKO_REPO_OK);
    EXPECT_EQ(present, 0);
    // The decoded text is 3 bytes and well within 10; the zero byte in it is what gets it refused.
    EXPECT_EQ(pelko_repo_reply_text(root, name("zero"), 4, 10, &text, &length, &present),
              PELKO_REPO_MALFORMED);
    EXPECT_EQ(pelko_repo_reply_text(root, name("n"), 1, 10, &text, &length, &present),
              PELKO_REPO_MALFORMED);
    // A value that is not an object.
    EXPECT_EQ(pelko_repo_reply_count(nullptr, name("n"), 1, nullptr, &present),
              PELKO_REPO_MALFORMED);
}

} // namespace

/*
 * Checks how a reference to a project file is put into a draft, either appended at its end or
 * inserted at a cursor. The tests fill a request fixture and a canned host reply, and two helpers
 * pass both to the library with the draft and hand back the status, the new draft and, for an
 * insert, the new cursor. Expected texts are built around one shared reference string that spells
 * out the default request, so the two must change together. The last test calls the library
 * directly, because it needs null outputs and overlapping buffers that the helpers cannot produce.
 */
#include "native/testing/project_reply_builder.h"

#include <gtest/gtest.h>
#include <pelko/project.h>
#include <string>
#include <vector>

namespace {

using namespace pelko::test_support;

// Tests copy this and change one field, so a different status can be put down to that field.
ProjectRequestFixture referenceRequest() {
    ProjectRequestFixture r;
    r.query = PELKO_PROJECT_REFERENCE;
    r.path = "src/a.txt";
    r.revision = "rev-1";
    return r;
}

const std::string kReference =
    R"(Project file reference: {"project_file":"src/a.txt","observed_revision":"rev-1"})";

// After an append, cursor stays 0, since that call has no cursor output.
struct Composed {
    pelko_status status = 0;
    std::string draft;
    uint64_t written = 0;
    uint64_t cursor = 0;
};

// Three bytes at offset 0 of a three-byte file: the reply is complete and needs no next offset.
std::string wholeFile(const ProjectRequestFixture& request) {
    return fileReply(request, 3, 0, "abc");
}

// An empty body stands for the default whole-file reply, and an output_size of 0 for a buffer
// 65,536 bytes larger than the draft. A test that wants a blank reply must therefore pass
// something else, such as a single space.
Composed append(const std::string& draft, const ProjectRequestFixture& request = referenceRequest(),
                std::string body = "", size_t output_size = 0) {
    if (body.empty())
        body = wholeFile(request);
    std::vector<uint8_t> scratch(2 * body.size() + 262144);
    std::vector<uint8_t> output(output_size != 0 ? output_size : draft.size() + 65536);
    const pelko_project_request record = request.record();
    Composed c;
    // Starts at a count that no test expects, so a refusal that left it alone would show as 77
    // instead of 0.
    c.written = 77;
    c.status = pelko_project_reference_append(
        &record, reinterpret_cast<const uint8_t*>(body.data()), static_cast<ptrdiff_t>(body.size()),
        reinterpret_cast<const uint8_t*>(draft.data()), static_cast<ptrdiff_t>(draft.size()),
        scratch.data(), scratch.size(), output.data(), output.size(), &c.written);
    // Copies by the reported count and not by the buffer size, so a wrong count shows up in the
    // draft as well.
    c.draft.assign(reinterpret_cast<const char*>(output.data()), c.written);
    return c;
}

// The cursor is counted in the given unit: 0 means bytes and 1 means UTF-16 units. The new cursor
// comes back in the same unit.
Composed insert(const std::string& draft, uint64_t cursor, uint32_t unit = 0,
                const ProjectRequestFixture& request = referenceRequest(), std::string body = "") {
    if (body.empty())
        body = wholeFile(request);
    std::vector<uint8_t> scratch(2 * body.size() + 262144);
    std::vector<uint8_t> output(draft.size() + 65536);
    const pelko_project_request record = request.record();
    Composed c;
    c.written = 77;
    c.cursor = 77;
    c.status = pelko_project_reference_insert(
        &record, reinterpret_cast<const uint8_t*>(body.data()), static_cast<ptrdiff_t>(body.size()),
        reinterpret_cast<const uint8_t*>(draft.data()), static_cast<ptrdiff_t>(draft.size()),
        cursor, unit, scratch.data(), scratch.size(), output.data(), output.size(), &c.written,
        &c.cursor);
    c.draft.assign(reinterpret_cast<const char*>(output.data()), c.written);
    return c;
}

TEST(ProjectReference, AppendsAfterTwoLineFeeds) {
    // With nothing in front of it, the reference gets no line feeds.
    const Composed empty = append("");
    ASSERT_EQ(empty.status, PELKO_OK);
    EXPECT_EQ(empty.draft, kReference);
    const Composed hello = append("hello");
    ASSERT_EQ(hello.status, PELKO_OK);
    EXPECT_EQ(hello.draft, "hello\n\n" + kReference);
    EXPECT_EQ(hello.written, hello.draft.size());
}

TEST(ProjectReference, EscapesPathAndRevisionAsJson) {
    ProjectRequestFixture request = referenceRequest();
    // Holds a two-byte letter, a space, a backslash, two quotes and a tab, so that both raw and
    // escaped characters occur.
    request.path = "d/\xc3\xa9 \\\"q\"\t";
    request.revision = "r/1";
    // The reply spells the same path with JSON escapes.
    const std::string body = R"({"id":")" + request.id + R"(","ok":true,"target":)" +
                             projectTargetJson() +
                             R"(,"path":"d/\u00e9 \\\"q\"\t","revision":"r\/1","size":0,)"
                             R"("offset":0,"text":"","binary":false})";
    const Composed c = append("", request, body);
    ASSERT_EQ(c.status, PELKO_OK);
    // On the way out the backslash, quotes and tab are escaped, while the accented letter stays
    // raw UTF-8 and the slash stays bare.
    EXPECT_EQ(c.draft, "Project file reference: {\"project_file\":\"d/\xc3\xa9 \\\\\\\"q\\\"\\t\","
                       "\"observed_revision\":\"r/1\"}");
}

// A space is added on a side where the reference would otherwise touch a letter. The draft's start
// and end need none, and an existing space, tab or line feed serves as the separator.
TEST(ProjectReference, InsertsWithTheSpacingRule) {
    const size_t n = kReference.size();
    const struct {
        const char* name;
        std::string draft;
        uint64_t cursor;
        std::string expected;
        // Points just behind the reference and before any space that follows it. Between the
        // letters of "abc", the "a" and the added space take 2 bytes, giving 2 + n.
        uint64_t new_cursor;
    } rows[] = {
        {"start", "abc", 0, kReference + " abc", n},
        {"end", "abc", 3, "abc " + kReference, 4 + n},
        {"between letters", "abc", 1, "a " + kReference + " bc", 2 + n},
        {"space then letter", "a b", 2, "a " + kReference + " b", 2 + n},
        {"letter then space", "a b", 1, "a " + kReference + " b", 2 + n},
        {"two spaces", "a  b", 2, "a " + kReference + " b", 2 + n},
        {"line feed and tab", "a\n\tb", 2, "a\n" + kReference + "\tb", 2 + n},
        {"empty draft", "", 0, kReference, n},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Composed c = insert(row.draft, row.cursor);
        ASSERT_EQ(c.status, PELKO_OK);
        EXPECT_EQ(c.draft, row.expected);
        EXPECT_EQ(c.cursor, row.new_cursor);
    }
}

TEST(ProjectReference, PlacesCursorsByUnit) {
    const std::string emoji = "\xf0\x9f\x98\x80"; // two UTF-16 units
    // The reference is plain ASCII, so n is its length in bytes and in UTF-16 units alike.
    const size_t n = kReference.size();
    // Cursor 1 would split the emoji's surrogate pair.
    EXPECT_EQ(insert(emoji + "x", 1, 1).status, PELKO_BAD_ARGUMENT);
    const Composed after = insert(emoji + "x", 2, 1);
    ASSERT_EQ(after.status, PELKO_OK);
    EXPECT_EQ(after.draft, emoji + " " + kReference + " x");
    // Two units of emoji, one added space, then the reference: 2 + 1 + n.
    EXPECT_EQ(after.cursor, 3 + n);
    // The draft has three units, so 4 lies past its end, while 3 is the end itself and is
    // accepted.
    EXPECT_EQ(insert(emoji + "x", 4, 1).status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(insert(emoji + "x", 3, 1).status, PELKO_OK);
    // In bytes the emoji is four, and a cursor inside it is refused.
    EXPECT_EQ(insert(emoji + "x", 2, 0).status, PELKO_BAD_ARGUMENT);
    const Composed bytes = insert(emoji + "x", 4, 0);
    ASSERT_EQ(bytes.status, PELKO_OK);
    // The same place counted in bytes: 4 + 1 + n.
    EXPECT_EQ(bytes.cursor, 5 + n);
    EXPECT_EQ(insert("abc", 4, 0).status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(insert("abc", 1, 2).status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectReference, RefusalsWriteNothing) {
    const ProjectRequestFixture request = referenceRequest();
    ProjectRequestFixture read = request;
    read.query = PELKO_PROJECT_READ;
    ProjectRequestFixture no_revision = request;
    no_revision.revision.clear();
    // The calls run while the table is built; the loop then compares their results. In the row
    // that is one byte short, the result needs 5 + 2 + 80 = 87 bytes and the buffer has 86.
    const struct {
        const char* name;
        Composed composed;
        pelko_status status;
    } rows[] = {
        {"another revision",
         append("x", request, fileReply(request, 3, 0, "abc", false, std::nullopt, "rev-2")),
         PELKO_CHANGED},
        {"host refused", append("x", request, refusalReply(request, "ProjectChanged")),
         PELKO_CHANGED},
        {"insert, host refused", insert("x", 0, 0, request, refusalReply(request, "NotFound")),
         PELKO_CHANGED},
        {"another target",
         append("x", request,
                [&] {
                    // The replacement is as long as the nine characters it covers, so the JSON
                    // stays well formed and just the first character of the host differs.
                    std::string b = wholeFile(request);
                    b.replace(b.find("\"host\":\"1"), 9, "\"host\":\"4");
                    return b;
                }()),
         PELKO_WRONG_TARGET},
        {"not a reference request", append("x", read, wholeFile(read)), PELKO_BAD_ARGUMENT},
        {"no revision", append("x", no_revision, wholeFile(no_revision)), PELKO_BAD_ARGUMENT},
        {"draft not UTF-8", append("\xc3", request), PELKO_BAD_ARGUMENT},
        {"a full draft", append(std::string(1048576, 'a'), request), PELKO_OVER_LIMIT},
        {"insert into a full draft", insert(std::string(1048576, 'a'), 0), PELKO_OVER_LIMIT},
        {"output one byte short", append("hello", request, "", 7 + kReference.size() - 1),
         PELKO_OUTPUT_TOO_SMALL},
        {"reply empty", append("x", request, " "), PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.composed.status, row.status);
        EXPECT_EQ(row.composed.written, 0u);
    }
    // Two line feeds and the reference bring this draft to exactly 1,048,576 bytes, and one more
    // letter goes over. The output buffer is larger than that in both calls, so the draft limit
    // decides and not the buffer.
    const size_t room = 1048576 - kReference.size() - 2;
    EXPECT_EQ(append(std::string(room, 'a')).status, PELKO_OK);
    EXPECT_EQ(append(std::string(room + 1, 'a')).status, PELKO_OVER_LIMIT);
}

TEST(ProjectReference, ABinaryFileTakesNoReference) {
    const ProjectRequestFixture request = referenceRequest();
    // The binary flag decides, not the size: a binary file of 0 bytes is refused too. The status
    // is the one for a changed file, not for a bad argument.
    const struct {
        const char* name;
        std::string body;
        pelko_status status;
    } rows[] = {
        {"text file", fileReply(request, 3, 0, "abc"), PELKO_OK},
        {"binary file", fileReply(request, 3, 0, "", true), PELKO_CHANGED},
        {"empty binary file", fileReply(request, 0, 0, "", true), PELKO_CHANGED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Composed appended = append("Look at", request, row.body);
        // Cursor 7 is the end of the draft, so one space goes in front and none behind, and the
        // new cursor equals the length of the result.
        const Composed inserted = insert("Look at", 7, 0, request, row.body);
        EXPECT_EQ(appended.status, row.status);
        EXPECT_EQ(inserted.status, row.status);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(appended.draft, "Look at\n\n" + kReference);
            EXPECT_EQ(inserted.draft, "Look at " + kReference);
            EXPECT_EQ(inserted.cursor, inserted.draft.size());
        } else {
            EXPECT_EQ(appended.written, 0u);
            EXPECT_EQ(inserted.written, 0u);
            EXPECT_EQ(inserted.cursor, 0u);
        }
    }
}

TEST(ProjectReference, ChecksItsArguments) {
    const ProjectRequestFixture fixture = referenceRequest();
    const pelko_project_request record = fixture.record();
    const std::string body = wholeFile(fixture);
    const auto* reply = reinterpret_cast<const uint8_t*>(body.data());
    const auto length = static_cast<ptrdiff_t>(body.size());
    std::vector<uint8_t> scratch(300000), output(70000);
    // Both start at 3, so finding 0 after a refusal proves that the call cleared them.
    uint64_t written = 3, cursor = 3;
    const auto* draft = reinterpret_cast<const uint8_t*>("abc");
    EXPECT_EQ(pelko_project_reference_append(&record, reply, length, draft, 3, scratch.data(),
                                             scratch.size(), output.data(), output.size(), nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_project_reference_insert(&record, reply, length, draft, 3, 0, 0, scratch.data(),
                                             scratch.size(), output.data(), output.size(), &written,
                                             nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(written, 0u);
    // The output over the scratch, and the draft inside the output.
    EXPECT_EQ(pelko_project_reference_append(&record, reply, length, draft, 3, scratch.data(),
                                             scratch.size(), scratch.data() + 100, 1000, &written),
              PELKO_BAD_ARGUMENT);
    // Gives the draft one valid letter that lives in the output buffer itself, so the overlap is
    // what the call has to refuse.
    output[0] = 'a';
    EXPECT_EQ(pelko_project_reference_insert(&record, reply, length, output.data(), 1, 0, 0,
                                             scratch.data(), scratch.size(), output.data(),
                                             output.size(), &written, &cursor),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(cursor, 0u);
}

} // namespace

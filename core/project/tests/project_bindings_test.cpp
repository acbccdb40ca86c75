/*
 * Checks the bindings against the real native reader and against records filled by hand. Most
 * tests make a request, let the fixture build a host body from the same fields, and pass both to
 * the bindings. The request and the body have to agree, so a test provokes a refusal by changing
 * one side after the body is built. Errors are compared by their case.
 */
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/project/project_bindings.h"
#include "native/testing/project_reply_builder.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Bindings = CoreProjectBindings;
using test_support::errorCaseOf;
using test_support::ProjectRequestFixture;

const char kId[] = "5F0C6D3E-9A41-4B7E-8D2C-1F3A5B7C9D0E";

// Sixteen equal bytes make an identity that is easy to tell from one filled with another byte.
CoreIdentity filled(std::uint8_t byte) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(byte);
    return CoreIdentity(raw);
}

// The three target identities differ from each other, so a mix-up between them would show. Only a
// reference request gets a revision here; the other queries leave it empty.
Bindings::Request requestOf(Bindings::Query query, std::string path = {}) {
    Bindings::Request r;
    r.query = query;
    r.target = {filled(0x11), filled(0x22), filled(0x33)};
    r.id = *Uuid::parse(kId);
    r.path = std::move(path);
    if (query == Bindings::Query::reference)
        r.revision = "rev-1";
    return r;
}

// The fixture's body builders, speaking for the same request.
ProjectRequestFixture fixtureOf(const Bindings::Request& r) {
    // The target is not copied, so the fill bytes in requestOf have to agree with the target the
    // fixture writes into its bodies.
    ProjectRequestFixture f;
    f.query = static_cast<std::uint32_t>(r.query);
    f.id = r.id.string();
    f.path = r.path;
    f.revision = r.revision;
    return f;
}

ByteView bodyOf(const std::string& text) {
    return asBytes(text);
}

// The exact text a reference adds, built from the path and revision of the request. The expected
// drafts and carets below are derived from it.
const std::string kReference =
    R"(Project file reference: {"project_file":"src/a.txt","observed_revision":"rev-1"})";

// Borrows the characters without copying them, so the text has to outlive the record that points
// to it.
pelko_native_bytes nativeText(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::ptrdiff_t>(text.size())};
}

TEST(CoreProjectBindings, ReadsAListingThroughTheNativeReader) {
    const auto request = requestOf(Bindings::Query::list);
    const std::string body =
        test_support::listReply(fixtureOf(request), {{"a.c", "file"}, {"src", "directory"}}, 3, 5);
    const auto reply = Bindings::reply(request, bodyOf(body));
    EXPECT_EQ(reply.failure, 0u);
    EXPECT_EQ(reply.revision, "rev-1");
    ASSERT_EQ(reply.entries.size(), 2u);
    EXPECT_EQ(reply.entries[0].name, "a.c");
    EXPECT_EQ(reply.entries[1].kind, CoreProjectKind::directory);
    EXPECT_EQ(reply.omitted, 3u);
    EXPECT_EQ(reply.nextAfter, 5u);
    EXPECT_FALSE(reply.nextCursor);

    // Only the session differs from the request the body was built for, and that alone makes the
    // reader refuse it.
    auto other = request;
    other.target.session = filled(0x44);
    EXPECT_EQ(errorCaseOf<NoiseError>([&] { Bindings::reply(other, bodyOf(body)); }),
              NoiseErrorCase::malformed);
}

// Fills the record by hand to reach values a well-formed body may not produce: flag words above 1,
// text that is not UTF-8, and numbers whose presence flag is off.
TEST(CoreProjectBindings, TurnsTheNativeRecordIntoAReply) {
    const std::string bad = "\xff\xfe";
    std::array<pelko_project_entry, 2> entries{};
    entries[0].name = nativeText("kept.txt");
    entries[0].kind = PELKO_PROJECT_SYMLINK;
    // A nonzero word other than 1 still has to read as true, as does the 2 in binary below.
    entries[0].matches = 7;
    entries[1].name = nativeText(bad);
    entries[1].kind = PELKO_PROJECT_OTHER;
    entries[1].descend = 1;

    pelko_project_reply record{};
    record.entries = entries.data();
    record.entry_count = entries.size();
    // The value 40 is set while its flag is 0, so the reply must leave nextAfter empty; the flag
    // decides, not the number.
    record.next_after = 40;
    record.has_next_after = 0;
    record.next_offset = 9;
    record.has_next_offset = 1;
    // An empty cursor reads as no cursor; the later "c-2" shows that a filled one is kept.
    record.next_cursor = nativeText("");
    record.head = nativeText(bad);
    record.text = nativeText("body");
    record.binary = 2;
    record.partial = 1;
    record.progress = {5, 6, 7};

    const auto reply = Bindings::replyOf(record);
    EXPECT_EQ(reply.entries[0],
              (Bindings::Entry{"kept.txt", CoreProjectKind::symlink, true, false}));
    EXPECT_EQ(reply.entries[1], (Bindings::Entry{"", CoreProjectKind::other, false, true}));
    EXPECT_FALSE(reply.nextAfter);
    EXPECT_EQ(reply.nextOffset, 9u);
    EXPECT_FALSE(reply.nextCursor);
    EXPECT_EQ(reply.head, "");
    EXPECT_EQ(reply.text, "body");
    EXPECT_TRUE(reply.binary);
    EXPECT_TRUE(reply.partial);
    EXPECT_EQ(reply.progress, (Bindings::Progress{5, 6, 7}));

    record.next_cursor = nativeText("c-2");
    EXPECT_EQ(Bindings::replyOf(record).nextCursor, "c-2");

    // The kinds end at 3, so 4 is the first unknown one. The record still points at this array and
    // sees the change.
    entries[1].kind = 4;
    EXPECT_EQ(errorCaseOf<CoreSyncError>([&] { Bindings::replyOf(record); }),
              CoreSyncErrorCase::invalidTransition);
}

TEST(CoreProjectBindings, AppendsAReferenceAfterOneBlankLine) {
    const auto request = requestOf(Bindings::Query::reference, "src/a.txt");
    const std::string body = test_support::fileReply(fixtureOf(request), 3, 0, "abc");
    EXPECT_EQ(Bindings::appendReference(request, bodyOf(body), ""), kReference);
    EXPECT_EQ(Bindings::appendReference(request, bodyOf(body), "Look at"),
              "Look at\n\n" + kReference);

    // A draft the reference would carry past the native limit is refused as a whole.
    const std::string full(PELKO_PROJECT_DRAFT_MAX - 8, 'x');
    // The draft leaves 8 bytes below the limit, less than the blank line and the reference need.
    // The call throws instead of returning a shortened draft.
    EXPECT_EQ(
        errorCaseOf<NoiseError>([&] { Bindings::appendReference(request, bodyOf(body), full); }),
        NoiseErrorCase::malformed);
    // A listing is no reference.
    auto listing = request;
    // The body stays the same and only the query changes from reference to read, which is enough
    // for a refusal.
    listing.query = Bindings::Query::read;
    EXPECT_TRUE(errorCaseOf<NoiseError>([&] {
                    Bindings::appendReference(listing, bodyOf(body), "x");
                }).has_value());
}

// A reference in the middle of a draft is set off by single spaces, while one at the very start
// gets no space before it. The returned caret stands right after the reference, ahead of any space
// that follows.
TEST(CoreProjectBindings, InsertsAReferenceAtACaretInUtf16Units) {
    const auto request = requestOf(Bindings::Query::reference, "src/a.txt");
    const std::string body = test_support::fileReply(fixtureOf(request), 3, 0, "abc");
    const auto units = static_cast<std::int64_t>(kReference.size()); // all ASCII
    // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
    const std::string emoji = "a\xF0\x9F\x98\x80"
                              "b"; // U+1F600 is two UTF-16 units
    struct Row {
        const char* name;
        std::string draft;
        std::int64_t caret;
        std::string text;
        std::int64_t after;
    };
    // For the caret after the emoji, "a" is 1 unit and the emoji 2, so the caret is 3; the added
    // space makes 4, then the reference follows. In the last row the draft already ends in a
    // space, so none is added and the count starts from 2.
    const Row rows[] = {
        {"negative caret", "tail", -5, kReference + " tail", units},
        {"start", "tail", 0, kReference + " tail", units},
        {"after the emoji", emoji, 3, "a\xF0\x9F\x98\x80 " + kReference + " b", 4 + units},
        {"before the emoji", emoji, 1,
         "a " + kReference +
             " \xF0\x9F\x98\x80"
             "b",
         2 + units},
        {"end after a space", "x ", 2, "x " + kReference, 2 + units},
    };
    for (const auto& row : rows) {
        const auto inserted =
            Bindings::insertReference(request, bodyOf(body), row.draft, row.caret);
        EXPECT_EQ(inserted.text, row.text) << row.name;
        EXPECT_EQ(inserted.caret, row.after) << row.name;
    }
    // Caret 2 falls between the two halves of the emoji, where no text can be inserted.
    EXPECT_EQ(errorCaseOf<NoiseError>(
                  [&] { Bindings::insertReference(request, bodyOf(body), emoji, 2); }),
              NoiseErrorCase::malformed);
    // The draft is 1 + 2 + 1 = 4 units long, so caret 5 lies past its end and is refused, not
    // moved back to the end.
    EXPECT_EQ(errorCaseOf<NoiseError>(
                  [&] { Bindings::insertReference(request, bodyOf(body), emoji, 5); }),
              NoiseErrorCase::malformed);
}

// The last argument marks the file as binary. Both ways of adding a reference must refuse it, even
// though path and revision match the request.
TEST(CoreProjectBindings, ABinaryFileIsNoReference) {
    const auto request = requestOf(Bindings::Query::reference, "src/a.txt");
    const std::string body = test_support::fileReply(fixtureOf(request), 3, 0, "", true);
    EXPECT_EQ(errorCaseOf<NoiseError>(
                  [&] { Bindings::appendReference(request, bodyOf(body), "Look at"); }),
              NoiseErrorCase::malformed);
    EXPECT_EQ(errorCaseOf<NoiseError>(
                  [&] { Bindings::insertReference(request, bodyOf(body), "Look at", 7); }),
              NoiseErrorCase::malformed);
}

// A body of 1000 bytes gives 2 * 1000 + 262,144 = 264,144, and a draft of 10 gives 10 + 65,536 =
// 65,546. Empty input still gets the fixed part.
TEST(CoreProjectBindings, SizesItsBuffersByTheBodyAndTheDraft) {
    EXPECT_EQ(Bindings::arenaSize(0), 262'144u);
    EXPECT_EQ(Bindings::arenaSize(1000), 264'144u);
    EXPECT_EQ(Bindings::outputSize(0), 65'536u);
    EXPECT_EQ(Bindings::outputSize(10), 65'546u);
}

} // namespace
} // namespace pelko

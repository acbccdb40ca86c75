/*
 * Checks conversation and attention destinations in three ways: writing them to a link and reading
 * it back, refusing what cannot be written or read, and deciding whether an item satisfies a
 * destination. The tests share a fixed target and a helper that turns a thrown continuation error
 * into its case, so refusals can be compared like ordinary values.
 */
#include "core/conversation/core_continuation_destination.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Destination = CoreContinuationDestination;

// The three identities differ from each other, so a link that swapped two of them would not match
// the expected text.
CoreSessionTarget target() {
    return CoreSessionTarget(CoreIdentity::fromHex(std::string(32, 'a')),
                             CoreIdentity::fromHex("0123456789abcdef0123456789abcdef"),
                             CoreIdentity::fromHex(std::string(32, '1')));
}

// Catches CoreContinuationError alone; another exception type escapes to the test framework and
// fails the test there.
CoreContinuationErrorCase errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const CoreContinuationError& error) {
        return error.errorCase();
    }
    // The value returned below equals the case many callers expect, so this recorded failure is
    // what makes a body that did not throw fail the test.
    ADD_FAILURE() << "no error";
    return CoreContinuationErrorCase::invalid;
}

TEST(CoreContinuationDestination, LinksRoundTrip) {
    const auto host = CoreIdentity::fromHex(std::string(32, 'f'));
    const struct {
        const char* what;
        Destination destination;
        std::string link; // empty where only the round trip is checked
    } rows[] = {
        {"no anchor", Destination::conversation(target()),
         "pelko://session/v2?host=" + std::string(32, 'a') +
             "&session=0123456789abcdef0123456789abcdef&incarnation=" + std::string(32, '1')},
        {"an anchor of 64 characters and an attention id",
         Destination::conversation(target(), CoreConversationAnchor{std::string(64, 'e'), 41}, 9),
         ""},
        {"attention", Destination::attention(), "pelko://attention/v1"},
        {"attention of a host", Destination::attention(host),
         "pelko://attention/v1?host=" + std::string(32, 'f')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string url = row.destination.url();
        if (!row.link.empty()) {
            EXPECT_EQ(url, row.link);
        }
        const auto back = Destination::fromLink(url);
        EXPECT_EQ(back, row.destination);
        EXPECT_TRUE(back.matches(row.destination));
    }
    // The fixed parts take 24, 9 and 13 characters and the three identities 32 each: 46 + 96 =
    // 142.
    EXPECT_EQ(rows[0].destination.url().size(), 142u);
    EXPECT_EQ(rows[0].destination.target(), target());
    // An attention destination names no conversation, so it has no target to give.
    EXPECT_EQ(rows[2].destination.target(), std::nullopt);
}

TEST(CoreContinuationDestination, UnwritableAndUnreadable) {
    // These are built outside errorOf, so creating them must succeed and the refusal must come
    // from url(). They cover an empty item id, an anchor number of 0, a third argument of 0 and an
    // item id of 513 characters.
    const Destination unwritable[] = {
        Destination::conversation(target(), CoreConversationAnchor{"", 4}),
        Destination::conversation(target(), CoreConversationAnchor{"item", 0}),
        Destination::conversation(target(), std::nullopt, 0),
        Destination::conversation(target(), CoreConversationAnchor{std::string(513, 'x'), 4}),
    };
    for (const auto& destination : unwritable)
        EXPECT_EQ(errorOf([&] { (void)destination.url(); }), CoreContinuationErrorCase::invalid);
    // An attention link that carries a session parameter is refused as a whole, not read with the
    // parameter dropped.
    EXPECT_EQ(errorOf([] { (void)Destination::fromLink("pelko://attention/v1?session=1"); }),
              CoreContinuationErrorCase::invalid);
    EXPECT_EQ(CoreContinuationError(CoreContinuationErrorCase::invalid).description(),
              "This conversation link is invalid or unsupported.");
    EXPECT_EQ(CoreContinuationError(CoreContinuationErrorCase::wrongTarget).description(),
              "This continuation belongs to another conversation.");
}

TEST(CoreContinuationDestination, Accepts) {
    // The anchor's number is a lower bound: with 10, the values 10 and 11 pass and 9 does not. The
    // item id must match as well.
    const auto anchored = Destination::conversation(target(), CoreConversationAnchor{"item-1", 10});
    EXPECT_TRUE(anchored.accepts(target(), "item-1", 10));
    EXPECT_TRUE(anchored.accepts(target(), "item-1", 11));
    EXPECT_FALSE(anchored.accepts(target(), "item-1", 9));
    EXPECT_FALSE(anchored.accepts(target(), "item-2", 10));
    // Host and session stay the same, so the incarnation alone makes this another conversation.
    // That is an error, while a wrong item or a low number just gives false.
    auto other = target();
    other.incarnation = CoreIdentity::fromHex(std::string(32, '2'));
    EXPECT_EQ(errorOf([&] { (void)anchored.accepts(other, "item-1", 10); }),
              CoreContinuationErrorCase::wrongTarget);
    // Without an anchor every item of the conversation is the one.
    EXPECT_TRUE(Destination::conversation(target()).accepts(target(), "anything", 1));
    // With no conversation to compare against, accepts() throws invalid instead of answering
    // false.
    EXPECT_EQ(errorOf([] { (void)Destination::attention().accepts(target(), "item-1", 1); }),
              CoreContinuationErrorCase::invalid);
}

} // namespace
} // namespace pelko

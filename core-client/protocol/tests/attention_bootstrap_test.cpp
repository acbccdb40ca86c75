/*
 * Builds attention bootstrap replies as JSON text and tests how they are decoded and then checked
 * against the host the caller expects. The helpers compose a reply from session objects made of
 * repeated digits, so a case can spoil one value and leave the rest good. Decoding with
 * fromReplyBody and checking with check are separate steps in the first test, and decodeChecked is
 * then tested as the call that does both when a bootstrap was asked for.
 */
#include "core-client/protocol/attention_page.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// An identity here is one digit repeated 32 times, so two calls with the same digits give the same
// target. The incarnation is fixed at 32 threes, which sessionOf relies on to find and replace it.
std::string session(char hostDigit, char sessionDigit) {
    return R"({"target":{"host":")" + std::string(32, hostDigit) + R"(","session":")" +
           std::string(32, sessionDigit) + R"(","incarnation":")" + std::string(32, '3') +
           R"("},"provider":"claude","project":"/p","state":"idle","cursor":0})";
}

// The revision and the next page go in unquoted, as JSON numbers. An empty nextAfter leaves the
// key out, while "0" writes a real zero, and the test cases need both forms.
std::string reply(std::string host, std::string sessions, std::string revision,
                  std::string nextAfter = "") {
    return R"({"ok":true,"bootstrap":{"host":")" + host + R"(","sessions":[)" + sessions +
           R"(],"can_control":true,"overview_revision":)" + revision +
           (nextAfter.empty() ? "" : R"(,"next_after":)" + nextAfter) + "}}";
}

// In the refused cases the bad value must pass decoding and be caught by check, with
// wrongResponse. The capitals case shows that the host text has to be in lower case even though
// its digits name the expected host.
TEST(AttentionBootstrapTest, DecodesFromTheReplyAndChecksStrictly) {
    const std::string host(32, 'a');
    const CoreIdentity expected = CoreIdentity::fromHex(host);
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    } cases[] = {
        {"good", reply(host, session('a', '1') + "," + session('a', '2'), "5", "9"), true},
        {"empty list without a next page", reply(host, "", "5"), true},
        {"host in capitals", reply(std::string(32, 'A'), session('a', '1'), "5"), false},
        {"revision zero", reply(host, session('a', '1'), "0"), false},
        {"another host's session", reply(host, session('b', '1'), "5"), false},
        {"a target twice", reply(host, session('a', '1') + "," + session('a', '1'), "5"), false},
        {"next page of zero", reply(host, session('a', '1'), "5", "0"), false},
        {"next page of an empty list", reply(host, "", "5", "9"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decoding stands outside the try block, so an exception here fails the test instead of
        // passing for a refusal by check.
        auto bootstrap = CoreAttentionBootstrap::fromReplyBody(json::parse(c.body));
        EXPECT_TRUE(bootstrap.canControl);
        if (c.accepted) {
            EXPECT_NO_THROW(bootstrap.check(expected));
        } else {
            try {
                bootstrap.check(expected);
                ADD_FAILURE() << "accepted";
            } catch (const LocalCoreError& e) {
                EXPECT_EQ(e.errorCase(), LocalCoreError::Case::wrongResponse);
            }
        }
    }
}

TEST(AttentionBootstrapTest, MoreThan128SessionsAreRefused) {
    const std::string host(32, 'a');
    CoreAttentionBootstrap bootstrap;
    bootstrap.host = host;
    bootstrap.revision = 1;
    const auto one = LocalCoreSession::fromJSON(json::parse(session('a', '1')), "s");
    // The loop includes the limit itself, so it adds one entry too many: with 128, i runs from 0
    // to 128 and gives 129 sessions. The first session byte takes the value of i, which keeps the
    // targets distinct, so the duplicate rule cannot be what refuses the list.
    for (std::size_t i = 0; i <= CoreAttentionBootstrap::kMaxSessions; ++i) {
        auto entry = one;
        entry.target.session.bytes[0] = static_cast<std::uint8_t>(i);
        bootstrap.sessions.push_back(entry);
    }
    EXPECT_THROW(bootstrap.check(CoreIdentity::fromHex(host)), LocalCoreError);
    // Dropping one entry leaves exactly the limit, which passes. That shows the count alone caused
    // the refusal above.
    bootstrap.sessions.pop_back();
    EXPECT_NO_THROW(bootstrap.check(CoreIdentity::fromHex(host)));
}

std::string sessionOf(char sessionDigit, char incarnationDigit) {
    std::string text = session('a', sessionDigit);
    // The search text must match what session writes. If it were not found, find would return npos
    // and replace would throw std::out_of_range.
    const std::string from = R"("incarnation":")" + std::string(32, '3');
    text.replace(text.find(from), from.size(),
                 R"("incarnation":")" + std::string(32, incarnationDigit));
    return text;
}

TEST(AttentionBootstrapTest, DecodeCheckedReadsOnlyWhatWasAskedFor) {
    const std::string host(32, 'a');
    const CoreIdentity expected = CoreIdentity::fromHex(host);
    auto bytes = [](const std::string& text) {
        return SharedBytes(Bytes(text.begin(), text.end()));
    };
    // Not asked for: none, whatever the reply holds.
    EXPECT_FALSE(CoreAttentionBootstrap::decodeChecked({}, expected, false));
    // This text would fail to parse, so getting an empty result shows that the body is not parsed
    // when no bootstrap was asked for.
    EXPECT_FALSE(CoreAttentionBootstrap::decodeChecked(bytes("not json"), expected, false));
    // Asked for: no body is wrongResponse, a body without "bootstrap" the JSON layer's error.
    try {
        CoreAttentionBootstrap::decodeChecked({}, expected, true);
        ADD_FAILURE() << "accepted";
    } catch (const LocalCoreError& e) {
        EXPECT_EQ(e.errorCase(), LocalCoreError::Case::wrongResponse);
    }
    EXPECT_THROW(CoreAttentionBootstrap::decodeChecked(bytes(R"({"ok":true})"), expected, true),
                 json::JsonError);
    // Two sessions that differ only in incarnation are two sessions.
    auto two = CoreAttentionBootstrap::decodeChecked(
        bytes(reply(host, sessionOf('1', '3') + "," + sessionOf('1', '4'), "5")), expected, true);
    // The assertion ends the test here if nothing was decoded, before the next line dereferences
    // the optional.
    ASSERT_TRUE(two);
    EXPECT_EQ(two->sessions.size(), 2u);
}

} // namespace
} // namespace pelko

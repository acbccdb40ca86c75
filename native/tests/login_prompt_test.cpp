// The sign-in page allow-list, the authorize query check and the device code form.
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <pelko/accounts.h>
#include <string>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;

// The check answers 1 for an accepted page and 0 for a refused one; comparing with 1 lets no other
// value pass as acceptance.
bool urlOk(const std::string& provider, const std::string& url) {
    return pelko_login_url_check(bytesOf(provider), lengthOf(provider), bytesOf(url),
                                 lengthOf(url)) == 1;
}

bool queryOk(const std::string& query) {
    return pelko_login_query_check(bytesOf(query), lengthOf(query)) == 1;
}

bool codeOk(const std::string& code) {
    return pelko_login_user_code_check(bytesOf(code), lengthOf(code)) == 1;
}

const std::string kAuthorize = "https://claude.ai/oauth/authorize";
// Also the tail of an accepted claude URL in Pages, so it has to satisfy both checks: raw colons
// and slashes in the redirect, + between scopes and ~ in the challenge are allowed as they stand.
const std::string kQuery =
    "client_id=abc-123&response_type=code&redirect_uri=http://localhost:54545/callback"
    "&scope=user:profile+user:inference&state=xyz_1&code_challenge=Zm9v~bar"
    "&code_challenge_method=S256";

TEST(LoginPrompt, Pages) {
    // Pages belong to a provider and are matched exactly: case, scheme and a trailing slash all
    // matter. The codex and groq pages take no query, while a claude page may have one, which then
    // has to be non-empty and use known keys. Raw spaces, backslashes, # and non-ASCII bytes are
    // refused.
    struct Case {
        const char* provider;
        std::string url;
        bool ok;
    } cases[] = {
        {"codex", "https://auth.openai.com/codex/device", true},
        {"codex", "https://chatgpt.com/codex/device", true},
        {"codex", "https://auth.openai.com/codex/device?", false},
        {"codex", "https://auth.openai.com/codex/device?a=b", false},
        {"codex", "https://auth.openai.com/codex/device/", false},
        {"codex", "https://AUTH.openai.com/codex/device", false},
        {"codex", "HTTPS://auth.openai.com/codex/device", false},
        {"codex", "http://auth.openai.com/codex/device", false},
        {"codex", "https://auth.openai.com/codex/device#x", false},
        {"claude", kAuthorize, true},
        {"claude", kAuthorize + "?" + kQuery, true},
        {"claude", "https://claude.com/cai/oauth/authorize?code=true", true},
        {"claude", "https://platform.claude.com/oauth/authorize?state=1", true},
        {"claude", "https://console.anthropic.com/oauth/authorize?state=1", true},
        {"claude", kAuthorize + "?" + kQuery + "&extra=1", false},
        {"claude", kAuthorize + "?", false},
        {"claude", kAuthorize + "?state=a b", false},
        {"claude", kAuthorize + "?state=a#b", false},
        {"claude", kAuthorize + "?state=a\\b", false},
        {"claude", "https://auth.openai.com/codex/device", false},
        {"groq", "https://console.groq.com/keys", true},
        {"groq", "https://console.groq.com/keys?x=1", false},
        {"opencode", "https://console.groq.com/keys", false},
        {"claude", "https://claude.ai/oauth/authorize?state=" + std::string(1024 - 40, 'a'), true},
        {"claude", "https://claude.ai/oauth/authorize?state=" + std::string(1025 - 40, 'a'), false},
        {"claude", "https://claude.ai/oauth/authorize?state=\xc3\xa9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlOk(c.provider, c.url), c.ok) << c.provider << " " << c.url;
    // The two length rows subtract 40 for this prefix to build URLs of 1024 and 1025 bytes, the
    // last accepted length and the first refused; if the prefix changed, both would miss the
    // limit.
    EXPECT_EQ(std::string("https://claude.ai/oauth/authorize?state=").size(), 40u);
}

TEST(LoginPrompt, Queries) {
    // Values are judged after percent decoding: %20 passes, but %0A, %5c and %7F give a line feed,
    // a backslash and DEL, which fail, and an encoded redirect equals the plain one. A repeated
    // key is fine and state may be empty, while code has to be true. A localhost redirect needs a
    // port from 1 to 65535 in at most five digits, so 00080 counts as 80 but 123456 fails, and its
    // path has to be /callback exactly.
    struct Case {
        std::string query;
        bool ok;
    } cases[] = {
        {kQuery, true},
        {"", false},
        {"state=a&&scope=b", false},
        {"state=a&", false},
        {"state", false},
        {"State=a", false},
        {"state=", true},
        {"state=a&state=b", true},
        {"code=true", true},
        {"code=false", false},
        {"code=", false},
        {"state=a%20b", true},
        {"state=a%0Ab", false},
        {"state=a%5cb", false},
        {"state=a%7F", false},
        {"state=a%2", false},
        {"state=a%zz", false},
        {"state=a=b", false},
        {"orgUUID=1&login_hint=me&login_method=sso", true},
        {"redirect_uri=http%3A%2F%2F127.0.0.1%3A8080%2Fcallback", true},
        {"redirect_uri=http://localhost:00080/callback", true},
        {"redirect_uri=http://localhost:0/callback", false},
        {"redirect_uri=http://localhost:65535/callback", true},
        {"redirect_uri=http://localhost:65536/callback", false},
        {"redirect_uri=http://localhost:123456/callback", false},
        {"redirect_uri=http://localhost:/callback", false},
        {"redirect_uri=http://localhost:8080/callback/", false},
        {"redirect_uri=http://localhost:8080/callback%3Fx%3D1", false},
        {"redirect_uri=http://localhost:8080/other", false},
        {"redirect_uri=http://example.com:8080/callback", false},
        {"redirect_uri=https://platform.claude.com/oauth/code/callback", true},
        {"redirect_uri=https://console.anthropic.com/oauth/code/callback", true},
        {"redirect_uri=https://claude.ai/oauth/code/callback", true},
        {"redirect_uri=https://claude.ai/oauth/code/callback/x", false},
        {"redirect_uri=https%3A%2F%2Fclaude.ai%2Foauth%2Fcode%2Fcallback", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(queryOk(c.query), c.ok) << c.query;
}

TEST(LoginPrompt, DeviceCodes) {
    // Codes use upper-case letters and digits. Without a dash, 6 and 12 characters pass while 5
    // and 13 fail. With one dash, a first group of 4 or 8 passes while 3 or 9 fails, and the
    // second group can't be empty.
    struct Case {
        std::string code;
        bool ok;
    } cases[] = {
        {"ABCD-EFGH", true},       {"AB12C3", true},         {"ABCDEFGH1234", true},
        {"ABC-DEFG", false},       {"abcd-efgh", false},     {"ABCD-EF-GH", false},
        {"ABCDE", false},          {"ABCDEFGH12345", false}, {"ABCDEFGH-12345678", true},
        {"ABCDEFGHI-1234", false}, {"ABCD-", false},         {"", false},
        {"ABCD EFGH", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeOk(c.code), c.ok) << c.code;
    // A null pointer with a claimed length of 3 is refused rather than read.
    EXPECT_EQ(pelko_login_user_code_check(nullptr, 3), 0u);
    EXPECT_EQ(pelko_login_url_check(nullptr, 3, nullptr, 0), 0u);
}

} // namespace

#include <cstdint>
#include <gtest/gtest.h>
#include <pelko/redaction.h>
#include <string>
#include <vector>

namespace {

struct Result {
    std::string text;
    std::uint32_t count = 0;
    bool truncated = false;
};

Result redact(const std::string& input, std::size_t capacity) {
    std::vector<std::uint8_t> buffer(capacity);
    pelko_redact_writer writer{buffer.data(), static_cast<ptrdiff_t>(capacity), 0, 0, 0};
    std::uint32_t count = 0;
    EXPECT_EQ(pelko_redact(reinterpret_cast<const std::uint8_t*>(input.data()),
                           static_cast<ptrdiff_t>(input.size()), &writer, &count),
              PELKO_OK);
    return {std::string(buffer.begin(), buffer.begin() + writer.length), count,
            writer.truncated != 0};
}

Result redact(const std::string& input) {
    return redact(input, input.size() + 4096);
}

const std::string kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kCommit = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::uint32_t count;
};

TEST(Redaction, CasesFromTraces) {
    const Case cases[] = {
        // Hexadecimal runs: 64 digits replaced, a 40-digit commit hash kept, also inside a path.
        {"sha256 alone", kSha256, "[redacted]", 1},
        {"sha256 in prose", "digest " + kSha256 + " ok", "digest [redacted] ok", 1},
        {"commit alone", kCommit, kCommit, 0},
        {"commit in a path", "/repo/commit/" + kCommit + "/files",
         "/repo/commit/" + kCommit + "/files", 0},
        {"short hex kept", "deadbeef cafe", "deadbeef cafe", 0},
        // Authorization schemes.
        {"bearer header", "Authorization: Bearer Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7bC0",
         "Authorization: Bearer [redacted]", 1},
        {"bearer in prose", "send bearer x9Kp2Lm7Qr4T to it", "send bearer [redacted] to it", 1},
        {"bearer word kept", "the bearer of bad news", "the bearer of bad news", 0},
        {"basic credential", "basic dXNlcjpwYXNzd29yZA==", "basic [redacted]", 1},
        // Secret-named keys in JSON.
        {"json password", R"({"password": "hunter2"})", R"({"password": "[redacted]"})", 1},
        {"json password true", R"({"password": true})", R"({"password": true})", 0},
        {"json null", R"({"api_key":null})", R"({"api_key":null})", 0},
        {"json camel token", R"({"accessToken":"abc.def"})", R"({"accessToken":"[redacted]"})", 1},
        {"escaped json", R"({\"secret\":\"s3cr3t value\"})", R"({\"secret\":\"[redacted]\"})", 1},
        {"single quotes", "password='it''s'", "password='[redacted]''s'", 1},
        {"not a word boundary", "mytoken=abcdefgh", "mytoken=abcdefgh", 0},
        // Command lines.
        {"--password one space", "tool --password hunter2 --user me",
         "tool --password [redacted] --user me", 1},
        {"--password two spaces", "tool --password  hunter2", "tool --password  hunter2", 0},
        {"--password then option", "tool --password --verbose", "tool --password --verbose", 0},
        {"--token=", "tool --token=abc123", "tool --token=[redacted]", 1},
        // A plain key before ':' only at the start of a line or after structure.
        {"prose keeps value", "I typed the password: hunter2", "I typed the password: hunter2", 0},
        {"line start replaces", "notes\npassword: hunter2\n", "notes\npassword: [redacted]\n", 1},
        {"value on next line", "password:\n  hunter2", "password:\n  [redacted]", 1},
        {"header with kept scheme", "Proxy-Authorization: Basic abc",
         "Proxy-Authorization: Basic [redacted]", 1},
        {"cookie header", "Cookie: session=abc; theme=dark", "Cookie: [redacted]; theme=dark", 1},
        {"env style", "DB_PASSWORD=hunter2 next", "DB_PASSWORD=[redacted] next", 1},
        // URL user information.
        {"url with password", "git clone https://alice:s3cret@example.com/repo.git",
         "git clone https://[redacted]@example.com/repo.git", 1},
        {"url with user only", "https://alice@example.com/x", "https://alice@example.com/x", 0},
        {"url without user", "https://example.com/a?b=c", "https://example.com/a?b=c", 0},
        // Key blocks.
        {"private key block",
         "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n-----END OPENSSH PRIVATE "
         "KEY-----\ndone",
         "key:\n[redacted]\ndone", 1},
        {"block without end", "x -----begin RSA PRIVATE KEY-----\nMIIE\nabc", "x [redacted]", 1},
        // Vendor token prefixes.
        {"github token", "token ghp_abcdefghijklmnopqrstuvwxyz0123456789 used",
         "token [redacted] used", 1},
        {"aws key id", "id=AKIAIOSFODNN7EXAMPLE", "id=[redacted]", 1},
        {"slack bot", "xoxb-123456789012-abcdefghij", "[redacted]", 1},
        {"short after prefix", "sk-short", "sk-short", 0},
        {"jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc", "[redacted]", 1},
        // Grouped recovery codes and high-entropy runs.
        {"grouped code", "code: a1b2 c3d4 e5f6 g7h8 then", "code: [redacted] then", 1},
        {"high entropy", "id Xk9pQ2mL7vR4tZ8w here", "id [redacted] here", 1},
        {"long word kept", "internationalization localization", "internationalization localization",
         0},
        {"plain text", "Nothing secret in here, just words.", "Nothing secret in here, just words.",
         0},
        {"utf8 copied", "caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93", 0},
        {"empty", "", "", 0},
    };
    for (const auto& c : cases) {
        const Result r = redact(c.input);
        EXPECT_EQ(r.text, c.output) << c.name;
        EXPECT_EQ(r.count, c.count) << c.name;
        EXPECT_FALSE(r.truncated) << c.name;
    }
}

// The relay's own authorisation schemes are schemes like "Bearer": the word is kept, and the
// mailbox token or pairing key after it is replaced. Passwords given to "-p" on the command lines
// of mysql, mysqldump and sshpass are replaced too.
TEST(Redaction, TheRelaysSchemesAndCommandLinePasswords) {
    const std::string token = "Xq3_-9aZbC0dEfGhIjKlMnOpQrStUvWxYz012345678";
    ASSERT_EQ(token.size(), 43u);
    const Case cases[] = {
        {"mailbox header", "Authorization: Pelko-Mailbox " + token,
         "Authorization: Pelko-Mailbox [redacted]", 1},
        {"pairing header", "authorization: Pelko-Pair " + token,
         "authorization: Pelko-Pair [redacted]", 1},
        {"mailbox scheme in prose", "sent Pelko-Mailbox " + token + " to the relay",
         "sent Pelko-Mailbox [redacted] to the relay", 1},
        {"pairing scheme in a curl line", "curl -H 'Authorization: pelko-pair " + token + "' x",
         "curl -H 'Authorization: pelko-pair [redacted]' x", 1},
        {"token of lower-case letters", "Pelko-Mailbox abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq",
         "Pelko-Mailbox [redacted]", 1},
        {"scheme word alone kept", "the Pelko-Mailbox header", "the Pelko-Mailbox header", 0},
        {"mysql attached", "mysql -uroot -phunter2 shop", "mysql -uroot -p[redacted] shop", 1},
        {"mysqldump by path", "/usr/bin/mysqldump -h db -ps3cret shop > dump.sql",
         "/usr/bin/mysqldump -h db -p[redacted] shop > dump.sql", 1},
        {"mysql quoted", "sudo mysql -p'hunter 2' -e 'select 1'",
         "sudo mysql -p'[redacted]' -e 'select 1'", 1},
        {"mysql asks", "mysql -u root -p shop", "mysql -u root -p shop", 0},
        {"sshpass next word", "sshpass -p hunter2 ssh -p 2222 me@host",
         "sshpass -p [redacted] ssh -p 2222 me@host", 1},
        {"sshpass attached",
         "sshpass -phunter2 scp a host:", "sshpass -p[redacted] scp a host:", 1},
        {"sshpass after an option", "sshpass -e -v -p hunter2 rsync a b",
         "sshpass -e -v -p [redacted] rsync a b", 1},
        {"sshpass file option", "sshpass -f pw.txt ssh -p 22 h", "sshpass -f pw.txt ssh -p 22 h",
         0},
        {"another command's -p", "mysql shop; cp -pr a b", "mysql shop; cp -pr a b", 0},
        {"not after mysql", "tar -pcf out.tar dir", "tar -pcf out.tar dir", 0},
        {"mysql in a longer name", "mysqlsh -phunter2", "mysqlsh -phunter2", 0},
    };
    for (const auto& c : cases) {
        const Result r = redact(c.input);
        EXPECT_EQ(r.text, c.output) << c.name;
        EXPECT_EQ(r.count, c.count) << c.name;
    }
}

// No character of a mailbox token is left, whatever its 43 base64url characters are.
TEST(Redaction, NoMailboxTokenSurvives) {
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 2000; ++i) {
        std::string token;
        for (int j = 0; j < 43; ++j) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            token += alphabet[(state >> 33) % 64];
        }
        for (const char* scheme : {"Pelko-Mailbox ", "Pelko-Pair "}) {
            const std::string header = std::string("Authorization: ") + scheme;
            EXPECT_EQ(redact(header + token).text, header + "[redacted]") << token;
            EXPECT_EQ(redact(std::string(scheme) + token).text, std::string(scheme) + "[redacted]")
                << token;
        }
    }
}

TEST(Redaction, EveryVendorPrefixNeedsTwelveTokenCharacters) {
    const char* prefixes[] = {
        "sk-",     "sk_live_", "sk_test_",   "rk_live_",    "pk_live_", "ghp_",  "gho_",
        "ghu_",    "ghs_",     "ghr_",       "github_pat_", "glpat-",   "xoxb-", "xoxp-",
        "xoxa-",   "xoxs-",    "xoxe.xoxp-", "xoxe-",       "xapp-",    "AKIA",  "ASIA",
        "AIza",    "ya29.",    "eyJ",        "npm_",        "pypi-",    "hf_",   "shpat_",
        "sq0atp-", "SG.",      "dop_v1_",    "whsec_",
    };
    for (const char* prefix : prefixes) {
        // Twelve lower-case letters: no other rule would take them.
        EXPECT_EQ(redact(std::string("(") + prefix + "abcdefghijkl)").text, "([redacted])")
            << prefix;
        EXPECT_EQ(redact(std::string("(") + prefix + "abcdefghijk)").count, 0u) << prefix;
    }
}

// Limits that keep the scan linear: inside them nothing changes, beyond them the result errs
// towards replacing.
TEST(Redaction, LongRunsStayLinearAndErrTowardsReplacing) {
    std::string lower1024(1024, 'q');
    std::string lower1025(1025, 'q');
    EXPECT_EQ(redact(lower1024).count, 0u);
    EXPECT_EQ(redact("x " + lower1025 + " y").text, "x [redacted] y");
    // A run of pieces separated by '+' is one run however many token starts it has.
    std::string pluses;
    while (pluses.size() < 4096)
        pluses += "ab+";
    EXPECT_EQ(redact(pluses).text, "[redacted]");
}

// Past a bound the decision is made from what was read, and what is replaced is never cut short.
TEST(Redaction, BoundsNeverLeaveASecretInTheClear) {
    const std::string x130(130, 'x');
    const std::string k300(300, 'k');
    std::string underscored;
    while (underscored.size() < 300)
        underscored += "a_";
    const Case keys[] = {
        {"long key ending in a secret word", x130 + "password=hunter2",
         x130 + "password=[redacted]", 1},
        {"long key with the word after a separator", k300 + "_password=x",
         k300 + "_password=[redacted]", 1},
        {"long key with the word at a case boundary", x130 + "ApiKey: abc",
         x130 + "ApiKey: [redacted]", 1},
        {"long key of many separators", underscored + "token=abc", underscored + "token=[redacted]",
         1},
        {"long key naming no secret", x130 + "name=hunter2", x130 + "name=hunter2", 0},
        {"word inside the key, not at a boundary", x130 + "xtoken=abc", x130 + "xtoken=abc", 0},
    };
    for (const auto& tc : keys) {
        const Result r = redact(tc.input);
        EXPECT_EQ(r.text, tc.output) << tc.name;
        EXPECT_EQ(r.count, tc.count) << tc.name;
    }

    // 27 groups of four are 134 bytes: the groups past the first 128 bytes are part of the code.
    std::string code;
    for (int i = 0; i < 27; ++i)
        code += std::string(i == 0 ? "" : " ") + "a1B2";
    EXPECT_EQ(redact(code).text, "[redacted]");
    EXPECT_EQ(redact("code: " + code + " done").text, "code: [redacted] done");
    EXPECT_EQ(redact(code).count, 1u);
    // A run whose first 128 bytes do not read as a code keeps its groups.
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += std::string(i == 0 ? "" : " ") + "ab";
    EXPECT_EQ(redact(words).text, words);
}

TEST(Redaction, CountingModeWritesNothing) {
    const std::string input = "password=a " + kSha256 + " https://u:p@h/";
    pelko_redact_writer writer{nullptr, 0, 0, 0, 1};
    std::uint32_t count = 0;
    ASSERT_EQ(pelko_redact(reinterpret_cast<const std::uint8_t*>(input.data()),
                           static_cast<ptrdiff_t>(input.size()), &writer, &count),
              PELKO_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(writer.length, 0);
    EXPECT_EQ(writer.truncated, 0u);
}

TEST(Redaction, TruncationStopsTheScan) {
    const std::string input = "abcdefgh password=hunter2";
    const Result r = redact(input, 5);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.text, "abcde");
    EXPECT_EQ(r.count, 0u);

    // A replacement that does not fit is cut too.
    const Result cut = redact("x " + kSha256, 6);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text, "x [red");
}

TEST(Redaction, BadArguments) {
    std::uint8_t buffer[64];
    const std::uint8_t text[] = "password=x";
    std::uint32_t count = 0;
    pelko_redact_writer writer{buffer, 64, 0, 0, 0};
    EXPECT_EQ(pelko_redact(nullptr, 0, &writer, &count), PELKO_OK);
    EXPECT_EQ(pelko_redact(nullptr, 5, &writer, &count), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_redact(text, 10, nullptr, &count), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_redact(text, 10, &writer, nullptr), PELKO_BAD_ARGUMENT);
    pelko_redact_writer overlapping{buffer, 64, 0, 0, 0};
    EXPECT_EQ(pelko_redact(buffer + 10, 10, &overlapping, &count), PELKO_BAD_ARGUMENT);
    pelko_redact_writer null_buffer{nullptr, 10, 0, 0, 0};
    EXPECT_EQ(pelko_redact(text, 10, &null_buffer, &count), PELKO_BAD_ARGUMENT);

    ptrdiff_t consumed = 0;
    std::uint32_t matched = 0;
    EXPECT_EQ(pelko_redact_at(text, 10, 10, &writer, &consumed, &matched), PELKO_BAD_ARGUMENT);
    ASSERT_EQ(pelko_redact_at(text, 10, 0, &writer, &consumed, &matched), PELKO_OK);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(consumed, 10);
    EXPECT_EQ(std::string(buffer, buffer + writer.length), "password=[redacted]");
}

} // namespace

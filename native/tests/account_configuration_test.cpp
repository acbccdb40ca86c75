// The configuration rules, the strict reading of the document and the removal of an account.
#include "native/tests/json_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/accounts.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;
using pelko::test_support::ParsedJson;

std::uint32_t readDocument(const std::string& json, pelko_account_configuration* out = nullptr) {
    ParsedJson parsed(json);
    if (parsed.error != 0)
        return parsed.error;
    static std::vector<std::uint8_t> arena(1 << 20);
    pelko_account_configuration c{};
    const std::uint32_t error =
        pelko_account_configuration_read(parsed.root, arena.data(), arena.size(), &c);
    if (out != nullptr)
        *out = c;
    return error;
}

std::string account(const std::string& id, const std::string& adapter = "claude-native",
                    const std::string& extra = "") {
    return R"({"id":")" + id + R"(","adapter":")" + adapter + R"(","label":"L")" + extra + "}";
}

std::string pool(const std::string& id, const std::string& members, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","label":"P","members":)" + members + extra + "}";
}

std::string document(const std::string& accounts, const std::string& pools = "") {
    std::string out = R"({"accounts":[)" + accounts + "]";
    if (!pools.empty())
        out += R"(,"pools":[)" + pools + "]";
    return out + "}";
}

std::string repeated(std::size_t n, const std::string& prefix, bool pools = false) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0)
            out += ",";
        out += pools ? pool(prefix + std::to_string(i), R"(["a"])")
                     : account(prefix + std::to_string(i));
    }
    return out;
}

// Sixteen pools of one adapter (or, with `otherAdapter`, the last of another) with 32 projects
// each, all alike but for their last bytes; `last` replaces the last pool's last path.
std::string manyProjects(const std::string& last, bool otherAdapter = false) {
    std::string pools;
    for (int p = 0; p < 16; ++p) {
        std::string projects;
        for (int j = 0; j < 32; ++j) {
            std::string path =
                "/" + std::string(300, 'p') + "/" + std::to_string(p) + "_" + std::to_string(j);
            if (p == 15 && j == 31 && !last.empty())
                path = last;
            projects += (j == 0 ? "\"" : ",\"") + path + "\"";
        }
        const bool other = otherAdapter && p == 15;
        pools +=
            (p == 0 ? "" : ",") + pool("p" + std::to_string(p), other ? R"(["b"])" : R"(["a"])",
                                       R"(,"projects":[)" + projects + "]");
    }
    return document(account("a") + "," + account("b", "codex-native"), pools);
}

TEST(AccountConfigurationRules, AccountsAndPools) {
    const std::string id64(64, 'a'), label128(128, 'x');
    struct Case {
        const char* name;
        std::string json;
        std::uint32_t error;
    } cases[] = {
        {"empty", "{}", 0},
        {"id of 64 bytes", document(account(id64)), 0},
        {"id of 65 bytes", document(account(id64 + "a")), PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"empty id", document(account("")), PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"id with a dot", document(account("a.b")), PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"id with a space", document(account("a b")), PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"label of 128 bytes",
         document(R"({"id":"a","adapter":"codex-native","label":")" + label128 + "\"}"), 0},
        {"label of 129 bytes",
         document(R"({"id":"a","adapter":"codex-native","label":")" + label128 + "x\"}"),
         PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"label with a tab", document(R"({"id":"a","adapter":"codex-native","label":"a\tb"})"),
         PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"label of non-ASCII letters",
         document(R"({"id":"a","adapter":"codex-native","label":"Ærøskøbing Ωμέγα"})"), 0},
        {"label with DEL", document(R"({"id":"a","adapter":"codex-native","label":"a\u007f"})"),
         PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"unknown adapter", document(account("a", "Claude-native")), PELKO_ACCOUNT_UNKNOWN_ADAPTER},
        {"bad label decides before the adapter",
         document(R"({"id":"a","adapter":"other","label":""})"),
         PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"duplicate account", document(account("a") + "," + account("a")),
         PELKO_ACCOUNT_DUPLICATE_ACCOUNT},
        {"33 accounts", document(repeated(33, "a")), PELKO_ACCOUNT_OVER_LIMIT},
        {"32 accounts", document(repeated(32, "a")), 0},
        {"pool without accounts", document("", pool("p", R"(["a"])")),
         PELKO_ACCOUNT_UNKNOWN_MEMBER},
        {"pool of an unknown member", document(account("a"), pool("p", R"(["b"])")),
         PELKO_ACCOUNT_UNKNOWN_MEMBER},
        {"member twice", document(account("a"), pool("p", R"(["a","a"])")),
         PELKO_ACCOUNT_DUPLICATE_ACCOUNT},
        {"bad pool id", document(account("a"), pool("p.q", R"(["a"])")),
         PELKO_ACCOUNT_INVALID_POOL},
        {"duplicate pool",
         document(account("a"), pool("p", R"(["a"])") + "," + pool("p", R"(["a"])")),
         PELKO_ACCOUNT_DUPLICATE_POOL},
        {"17 pools", document(account("a"), repeated(17, "p", true)), PELKO_ACCOUNT_OVER_LIMIT},
        {"16 pools", document(account("a"), repeated(16, "p", true)), 0},
        {"mixed adapters by the first member",
         document(account("a", "codex-native") + "," + account("b", "claude-native"),
                  pool("p", R"(["a","b"])")),
         PELKO_ACCOUNT_MIXED_ADAPTERS},
        {"two defaults of one adapter",
         document(account("a") + "," + account("b"),
                  pool("p", R"(["a"])", R"(,"default_for_host":true)") + "," +
                      pool("q", R"(["b"])", R"(,"default_for_host":true)")),
         PELKO_ACCOUNT_POOL_CONFLICT},
        {"two defaults of different adapters",
         document(account("a") + "," + account("b", "codex-native"),
                  pool("p", R"(["a"])", R"(,"default_for_host":true)") + "," +
                      pool("q", R"(["b"])", R"(,"default_for_host":true)")),
         0},
        {"a project shared within one adapter",
         document(account("a") + "," + account("b"),
                  pool("p", R"(["a"])", R"(,"projects":["/x"])") + "," +
                      pool("q", R"(["b"])", R"(,"projects":["/y","/x"])")),
         PELKO_ACCOUNT_POOL_CONFLICT},
        {"a project shared across adapters",
         document(account("a") + "," + account("b", "groq-api-key"),
                  pool("p", R"(["a"])", R"(,"projects":["/x"])") + "," +
                      pool("q", R"(["b"])", R"(,"projects":["/x"])")),
         0},
        {"a project twice in a pool",
         document(account("a"), pool("p", R"(["a"])", R"(,"projects":["/x","/x"])")),
         PELKO_ACCOUNT_POOL_CONFLICT},
        {"an account in two pools",
         document(account("a"), pool("p", R"(["a"])") + "," + pool("q", R"(["a"])")), 0},
        {"a pool's own path named twice before its invalid one, the path an earlier pool's too",
         document(account("a") + "," + account("b"),
                  pool("p", R"(["a"])", R"(,"projects":["/x"])") + "," +
                      pool("q", R"(["b"])", R"(,"projects":["/x","/x","bad"])")),
         PELKO_ACCOUNT_POOL_CONFLICT},
        {"a path shared with an earlier pool before an invalid one",
         document(account("a") + "," + account("b"),
                  pool("p", R"(["a"])", R"(,"projects":["/x"])") + "," +
                      pool("q", R"(["b"])", R"(,"projects":["/x","bad"])")),
         PELKO_ACCOUNT_INVALID_PROJECT_PATH},
        {"a path shared with an earlier pool before a member refusal decides nothing",
         document(account("a") + "," + account("b"),
                  pool("p", R"(["a"])", R"(,"projects":["/x"])") + "," +
                      pool("q", R"(["b","c"])", R"(,"projects":["/x"])")),
         PELKO_ACCOUNT_UNKNOWN_MEMBER},
        {"16 pools of 32 long paths alike but for their ends", manyProjects(""), 0},
        {"the last path of the last pool also an earlier pool's",
         manyProjects("/" + std::string(300, 'p') + "/0_0"), PELKO_ACCOUNT_POOL_CONFLICT},
        {"the same last path in a pool of another adapter",
         manyProjects("/" + std::string(300, 'p') + "/0_0", true), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readDocument(c.json), c.error) << c.name;
}

TEST(AccountConfigurationRules, ProjectPaths) {
    struct Case {
        std::string path;
        bool valid;
    } cases[] = {
        {"/", true},
        {"/home/me/project", true},
        {"/a/.hidden/b", true},
        {"/a/...", true},
        {"/" + std::string(4095, 'a'), true},
        {"/" + std::string(4096, 'a'), false},
        {"", false},
        {"relative/path", false},
        {"/a//b", false},
        {"/a/", false},
        {"/a/../b", false},
        {"/a/./b", false},
        {"/..", false},
        {"/a\nb", false},
        {"/a\x7f", false},
        {"/\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelko_account_project_path_check(bytesOf(c.path), lengthOf(c.path)),
                  c.valid ? 0u : PELKO_ACCOUNT_INVALID_PROJECT_PATH)
            << c.path;
    }
    EXPECT_EQ(readDocument(document(account("a"), pool("p", R"(["a"])", R"(,"projects":["a"])"))),
              PELKO_ACCOUNT_INVALID_PROJECT_PATH);
}

TEST(AccountConfigurationRules, CheckedDirectly) {
    // Beyond what a document can carry: counts and revisions over the limits, an empty pool.
    std::vector<pelko_account_config_account> accounts(33);
    const std::string id = "a";
    for (auto& a : accounts) {
        a.id = {bytesOf(id), 1};
        a.adapter = {reinterpret_cast<const std::uint8_t*>("codex-native"), 12};
        a.label = a.id;
    }
    pelko_account_configuration c{0, accounts.data(), 33, nullptr, 0};
    EXPECT_EQ(pelko_account_configuration_validate(&c), PELKO_ACCOUNT_OVER_LIMIT);
    c.account_count = 1;
    c.revision = 9223372036854775808u;
    EXPECT_EQ(pelko_account_configuration_validate(&c), PELKO_ACCOUNT_OVER_LIMIT);
    c.revision = 9223372036854775807u;
    EXPECT_EQ(pelko_account_configuration_validate(&c), 0u);
    std::vector<pelko_account_config_pool> pools(17);
    for (auto& p : pools) {
        p.id = {bytesOf(id), 1};
        p.label = p.id;
    }
    c.pools = pools.data();
    c.pool_count = 17;
    EXPECT_EQ(pelko_account_configuration_validate(&c), PELKO_ACCOUNT_OVER_LIMIT);
    c.pool_count = 1;
    EXPECT_EQ(pelko_account_configuration_validate(&c), PELKO_ACCOUNT_INVALID_POOL);
    std::vector<pelko_native_bytes> members(33, pelko_native_bytes{bytesOf(id), 1});
    pools[0].members = members.data();
    pools[0].member_count = 33;
    EXPECT_EQ(pelko_account_configuration_validate(&c), PELKO_ACCOUNT_INVALID_POOL);
    pools[0].member_count = 1;
    EXPECT_EQ(pelko_account_configuration_validate(&c), 0u);
    EXPECT_EQ(pelko_account_configuration_validate(nullptr), PELKO_JSON_BAD_ARGUMENT);

    // Labels that no parsed document can carry: bytes that are not UTF-8.
    for (const std::string label : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        accounts[0].label = {bytesOf(label), lengthOf(label)};
        EXPECT_EQ(pelko_account_configuration_validate(&c), PELKO_ACCOUNT_INVALID_ACCOUNT_DATA)
            << label;
    }
}

TEST(AccountConfigurationRules, AdapterTable) {
    struct Case {
        const char* id;
        const char* provider;
        std::uint32_t usage;
    } cases[] = {{"codex-native", "codex", 1},
                 {"claude-native", "claude", 1},
                 {"groq-api-key", "opencode", 0}};
    for (const auto& c : cases) {
        const auto* row = pelko_account_adapter_lookup(reinterpret_cast<const std::uint8_t*>(c.id),
                                                       static_cast<ptrdiff_t>(std::strlen(c.id)));
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(row->provider.data),
                              static_cast<std::size_t>(row->provider.length)),
                  c.provider);
        EXPECT_EQ(row->revision, 1u);
        EXPECT_EQ(row->identity, 1u);
        EXPECT_EQ(row->usage, c.usage);
        EXPECT_EQ(row->continuation, 0u);
    }
    EXPECT_EQ(
        pelko_account_adapter_lookup(reinterpret_cast<const std::uint8_t*>("CODEX-native"), 12),
        nullptr);
    EXPECT_EQ(pelko_account_adapter_lookup(nullptr, 0), nullptr);
}

std::string thirtyThreeMembers() {
    std::string s = "[\"a\"";
    for (int i = 0; i < 32; ++i)
        s += ",\"a\"";
    return s + "]";
}

TEST(AccountConfigurationDocument, Reading) {
    const std::string top = R"({"id":"a","adapter":"codex-native","label":"A")";
    struct Case {
        const char* name;
        std::string json;
        std::uint32_t error;
    } cases[] = {
        {"all null", R"({"revision":null,"accounts":null,"pools":null})", 0},
        {"revision 1.0", R"({"revision":1.0})", PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"revision -1", R"({"revision":-1})", PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"revision 1e3", R"({"revision":1e3})", PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"revision text", R"({"revision":"1"})", PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"revision 2^63 - 1", R"({"revision":9223372036854775807})", 0},
        {"revision 2^63", R"({"revision":9223372036854775808})", PELKO_ACCOUNT_OVER_LIMIT},
        {"top-level version", R"({"version":1})", PELKO_ACCOUNT_UNKNOWN_KEY},
        {"accounts not an array", R"({"accounts":{}})", PELKO_ACCOUNT_OVER_LIMIT},
        {"account not an object", R"({"accounts":[1]})", PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"key Id", document(top + R"(,"Id":"b"})"), PELKO_ACCOUNT_UNKNOWN_KEY},
        {"key extra", document(top + R"(,"extra":1})"), PELKO_ACCOUNT_UNKNOWN_KEY},
        {"enabled yes", document(top + R"(,"enabled":"yes"})"), PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"exclusive as text", document(top + R"(,"exclusive_credentials":1})"),
         PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"id missing", document(R"({"adapter":"codex-native","label":"A"})"), PELKO_JSON_MISSING},
        {"id null", document(R"({"id":null,"adapter":"codex-native","label":"A"})"),
         PELKO_JSON_WRONG_TYPE},
        {"label a number", document(R"({"id":"a","adapter":"codex-native","label":1})"),
         PELKO_JSON_WRONG_TYPE},
        {"members absent", document(top + "}", R"({"id":"p","label":"P"})"), PELKO_JSON_MISSING},
        {"members null", document(top + "}", pool("p", "null")), PELKO_ACCOUNT_OVER_LIMIT},
        {"members empty", document(top + "}", pool("p", "[]")), PELKO_ACCOUNT_INVALID_POOL},
        {"member a number", document(top + "}", pool("p", "[1]")), PELKO_JSON_WRONG_TYPE},
        {"33 members", document(top + "}", pool("p", thirtyThreeMembers())),
         PELKO_ACCOUNT_OVER_LIMIT},
        {"default_for_host text",
         document(top + "}", pool("p", R"(["a"])", R"(,"default_for_host":1)")),
         PELKO_ACCOUNT_INVALID_POOL},
        {"allow_unknown_capacity text",
         document(top + "}", pool("p", R"(["a"])", R"(,"allow_unknown_capacity":1)")),
         PELKO_ACCOUNT_INVALID_ACCOUNT_DATA},
        {"projects null", document(top + "}", pool("p", R"(["a"])", R"(,"projects":null)")), 0},
        {"project a number", document(top + "}", pool("p", R"(["a"])", R"(,"projects":[1])")),
         PELKO_JSON_WRONG_TYPE},
        {"pool key extra", document(top + "}", pool("p", R"(["a"])", R"(,"extra":1)")),
         PELKO_ACCOUNT_UNKNOWN_KEY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readDocument(c.json), c.error) << c.name;

    ParsedJson parsed(R"({"inner":[]})");
    std::uint8_t arena[256];
    pelko_account_configuration c{};
    EXPECT_EQ(
        pelko_account_configuration_read(pelko_json_first(parsed.root), arena, sizeof arena, &c),
        PELKO_ACCOUNT_INVALID_ACCOUNT_DATA);
    EXPECT_EQ(pelko_account_configuration_read(nullptr, arena, sizeof arena, &c),
              PELKO_ACCOUNT_INVALID_ACCOUNT_DATA);
}

TEST(AccountConfigurationDocument, DefaultsAndValues) {
    pelko_account_configuration c{};
    ASSERT_EQ(readDocument("{}", &c), 0u);
    EXPECT_EQ(c.revision, 0u);
    EXPECT_EQ(c.account_count, 0u);
    EXPECT_EQ(c.pool_count, 0u);

    struct Case {
        const char* extra;
        std::uint32_t enabled;
        std::uint32_t exclusive;
    } cases[] = {
        {"", 1, 1},
        {R"(,"enabled":null,"exclusive_credentials":null)", 1, 1},
        {R"(,"enabled":false,"exclusive_credentials":false)", 0, 0},
        {R"(,"enabled":true,"exclusive_credentials":true)", 1, 1},
    };
    for (const auto& row : cases) {
        ASSERT_EQ(readDocument(document(account("a", "codex-native", row.extra)), &c), 0u)
            << row.extra;
        EXPECT_EQ(c.accounts[0].enabled, row.enabled) << row.extra;
        EXPECT_EQ(c.accounts[0].exclusive_credentials, row.exclusive) << row.extra;
    }
}

std::string removeAccount(const std::string& doc, const std::string& id,
                          pelko_status expect = PELKO_OK, std::size_t capacity = 65536) {
    std::vector<std::uint8_t> arena(1 << 20), out(capacity);
    ptrdiff_t length = -7;
    EXPECT_EQ(pelko_account_configuration_remove(bytesOf(doc), lengthOf(doc), bytesOf(id),
                                                 lengthOf(id), arena.data(),
                                                 static_cast<ptrdiff_t>(arena.size()), out.data(),
                                                 static_cast<ptrdiff_t>(capacity), &length),
              expect)
        << doc;
    if (expect != PELKO_OK) {
        EXPECT_EQ(length, -7);
        return {};
    }
    return std::string(out.begin(), out.begin() + length);
}

TEST(AccountConfigurationDocument, Removal) {
    const std::string a =
        R"({"id":"a","adapter":"claude-native","label":"A","enabled":true,"exclusive_credentials":false})";
    const std::string b =
        R"({"id":"b","adapter":"claude-native","label":"B/\"x\"","enabled":false,"exclusive_credentials":true})";
    const std::string only_a =
        R"({"id":"p","label":"P","members":["a"],"allow_unknown_capacity":false,"default_for_host":true,"projects":["/x"]})";
    const std::string both =
        R"({"id":"q","label":"Q","members":["b","a"],"allow_unknown_capacity":true,"default_for_host":false,"projects":[]})";
    const std::string doc = R"({"revision":7,"accounts":[)" + a + "," + b + R"(],"pools":[)" +
                            only_a + "," + both + "]}";
    struct Case {
        const char* name;
        std::string id;
        std::string expected;
    } cases[] = {
        {"the only member drops its pool", "a",
         R"({"revision":7,"accounts":[)" + b +
             R"(],"pools":[{"id":"q","label":"Q","members":["b"],"allow_unknown_capacity":true,"default_for_host":false,"projects":[]}]})"},
        {"an account in two pools leaves both", "b",
         R"({"revision":7,"accounts":[)" + a + R"(],"pools":[)" + only_a +
             R"(,{"id":"q","label":"Q","members":["a"],"allow_unknown_capacity":true,"default_for_host":false,"projects":[]}]})"},
        {"an unknown id keeps the content", "zz", doc},
    };
    for (const auto& c : cases)
        EXPECT_EQ(removeAccount(doc, c.id), c.expected) << c.name;

    // A document in another key order and with spaces comes back in the written form.
    const std::string loose =
        " { \"pools\" : [ ] , \"accounts\" : [ { \"label\" : \"A\" , \"adapter\" : "
        "\"claude-native\" , \"id\" : \"a\" } ] , \"revision\" : 3 } ";
    EXPECT_EQ(
        removeAccount(loose, "none"),
        R"({"revision":3,"accounts":[{"id":"a","adapter":"claude-native","label":"A","enabled":true,"exclusive_credentials":true}],"pools":[]})");

    // One byte short: status 2, the length untouched.
    const std::string written = removeAccount(doc, "zz");
    removeAccount(doc, "zz", PELKO_OUTPUT_TOO_SMALL, written.size() - 1);
    EXPECT_EQ(removeAccount(doc, "zz", PELKO_OK, written.size()), written);
}

TEST(AccountConfigurationDocument, RemovalRefusals) {
    const std::string big = "{\"revision\":0" + std::string(32768 - 14, ' ') + "}";
    ASSERT_EQ(big.size(), 32768u);
    EXPECT_EQ(removeAccount(big, "a"), R"({"revision":0,"accounts":[],"pools":[]})");
    removeAccount(big + " ", "a", PELKO_BAD_ARGUMENT);
    removeAccount(document(repeated(33, "a")), "a", PELKO_BAD_ARGUMENT); // over the limit is 1 here
    removeAccount(R"({"revision":-1})", "a", PELKO_BAD_ARGUMENT);
    removeAccount("", "a", PELKO_BAD_ARGUMENT);
    removeAccount("{", "a", PELKO_BAD_ARGUMENT);

    // Arguments: nulls with lengths, a missing length output, overlapping ranges.
    std::string doc = "{}";
    std::vector<std::uint8_t> arena(4096), out(256);
    ptrdiff_t length = -1;
    auto call = [&](const std::uint8_t* d, ptrdiff_t dl, std::uint8_t* a, ptrdiff_t al,
                    std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_account_configuration_remove(d, dl, bytesOf(doc), 0, a, al, o, ol, len);
    };
    EXPECT_EQ(call(nullptr, 2, arena.data(), 4096, out.data(), 256, &length), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(call(bytesOf(doc), 2, arena.data(), 4096, out.data(), 256, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(call(bytesOf(doc), 2, arena.data(), 4096, arena.data() + 100, 256, &length),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(call(arena.data(), 2, arena.data() + 1, 4000, out.data(), 256, &length),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(call(bytesOf(doc), 2, arena.data(), 4096, out.data(), 256,
                   reinterpret_cast<ptrdiff_t*>(out.data())),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(length, -1);
    // The id may lie inside the document: inputs are only read.
    const std::string shared = R"({"accounts":[{"id":"a","adapter":"codex-native","label":"A"}]})";
    EXPECT_EQ(pelko_account_configuration_remove(bytesOf(shared), lengthOf(shared),
                                                 bytesOf(shared) + shared.find("\"a\"") + 1, 1,
                                                 arena.data(), 4096, out.data(), 256, &length),
              PELKO_OK);
    EXPECT_EQ(std::string(out.begin(), out.begin() + length),
              R"({"revision":0,"accounts":[],"pools":[]})");
    // A small arena is status 2, like a small output.
    EXPECT_EQ(call(bytesOf(doc), 2, arena.data(), 64, out.data(), 256, &length),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(call(bytesOf(doc), 2, arena.data(), 4096, out.data(), 256, &length), PELKO_OK);
    EXPECT_EQ(std::string(out.begin(), out.begin() + length),
              R"({"revision":0,"accounts":[],"pools":[]})");
}

TEST(AccountConfigurationDocument, FalseExclusiveCredentialsSurviveRemoval) {
    const std::string doc =
        R"({"accounts":[{"id":"a","adapter":"codex-native","label":"A","exclusive_credentials":false},{"id":"b","adapter":"codex-native","label":"B"}]})";
    EXPECT_EQ(
        removeAccount(doc, "b"),
        R"({"revision":0,"accounts":[{"id":"a","adapter":"codex-native","label":"A","enabled":true,"exclusive_credentials":false}],"pools":[]})");
}

} // namespace

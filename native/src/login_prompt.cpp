// The sign-in prompt of an accounts reply: a page the user's browser opens, so only the
// providers' own sign-in pages over https pass, with a checked query and a redirect only to the
// provider's callback page or to a callback on the user's own machine.
#include "login_prompt.h"

#include "accounts_internal.h"
#include "provider_pages.h"

namespace pelko::native {
namespace {

bool upperOrDigit(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool startsWith(const std::uint8_t* text, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// Names are compared as raw bytes, before any decoding, so a name spelled with percent escapes
// does not match.
constexpr const char* kQueryNames[] = {"client_id",
                                       "redirect_uri",
                                       "response_type",
                                       "scope",
                                       "state",
                                       "code_challenge",
                                       "code_challenge_method",
                                       "orgUUID",
                                       "login_hint",
                                       "login_method",
                                       "code"};

// The bytes a value may hold unescaped. "=" is not among them, so a second "=" in a piece makes
// its value fail, and "%" is handled by `decodeValue` before this test.
bool valueByteValid(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_' || c == '~' || c == '+' || c == ':';
}

// Decodes a value's escapes into `out` (at most 1,024 bytes); false for a bad byte or escape.
bool decodeValue(const std::uint8_t* value, std::size_t length, std::uint8_t* out,
                 std::size_t* out_length) {
    // Counts decoded bytes, not input bytes: "a%3Ab" has 5 characters and gives 3.
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = value[i];
        if (c == '%') {
            // An escape needs three bytes from here on: in a value ending in "%2" only two remain,
            // and reading the second digit would run past the end.
            if (length - i < 3)
                return false;
            const int high = hexDigit(value[i + 1]);
            const int low = hexDigit(value[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // "%3A" gives 3 << 4 | 10, which is 0x3A, a colon. The test below looks at the decoded
            // byte, so an escape cannot bring in a control character or a backslash, while other
            // bytes that need escaping are allowed.
            c = static_cast<std::uint8_t>(high << 4 | low);
            if (c < 0x20 || c == 0x7f || c == '\\')
                return false;
            // The loop's own step adds the third.
            i += 2;
        } else if (!valueByteValid(c)) {
            return false;
        }
        // A null `out` only checks and counts, and then the 1,024-byte limit does not apply.
        if (out != nullptr) {
            if (n == 1024)
                return false;
            out[n] = c;
        }
        ++n;
    }
    *out_length = n;
    return true;
}

bool loopbackCallback(const std::uint8_t* url, std::size_t length) {
    for (const char* prefix : {"http://localhost:", "http://127.0.0.1:"}) {
        if (!startsWith(url, length, prefix))
            continue;
        std::size_t i = std::strlen(prefix);
        std::uint32_t port = 0;
        std::size_t digits = 0;
        // Reading stops after six digits, so `port` cannot overflow. The sixth digit is read only
        // so that the test below can refuse it.
        while (i < length && url[i] >= '0' && url[i] <= '9' && digits < 6) {
            port = port * 10 + (url[i] - '0');
            ++i, ++digits;
        }
        // A matching prefix settles the answer, since a text cannot start with both.
        return digits >= 1 && digits <= 5 && port >= 1 && port <= 65535 &&
               text_equals(url + i, length - i, "/callback");
    }
    return false;
}

// Compares the decoded target, so a redirect written with "%3A%2F%2F" and one written with "://"
// are judged alike.
bool redirectValid(const std::uint8_t* value, std::size_t length) {
    std::uint8_t decoded[1024];
    std::size_t n = 0;
    if (!decodeValue(value, length, decoded, &n))
        return false;
    std::size_t count = 0;
    const ProviderPage* callbacks = codeCallbackPages(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // The whole text must match, not just its start, so nothing may be appended to a
        // provider's callback page.
        if (n == callbacks[i].length && std::memcmp(decoded, callbacks[i].url, n) == 0)
            return true;
    }
    return loopbackCallback(decoded, n);
}

// Checks one "name=value" piece. An empty value passes unless the name is "code" or
// "redirect_uri", which have rules of their own.
bool pieceValid(const std::uint8_t* piece, std::size_t length) {
    // The first "=" ends the name; the caller ensures the piece is not empty.
    const auto* eq = static_cast<const std::uint8_t*>(std::memchr(piece, '=', length));
    if (eq == nullptr)
        return false;
    const std::size_t name_length = static_cast<std::size_t>(eq - piece);
    const std::uint8_t* value = eq + 1;
    const std::size_t value_length = length - name_length - 1;
    bool known = false;
    for (const char* name : kQueryNames)
        known = known || text_equals(piece, name_length, name);
    if (!known)
        return false;
    // The value is compared as written, so an escaped spelling of "true" is refused as well.
    if (text_equals(piece, name_length, "code") && !text_equals(value, value_length, "true"))
        return false;
    std::size_t decoded = 0;
    // Only the verdict counts here: the null output skips storing, and the decoded length is
    // dropped.
    if (!decodeValue(value, value_length, nullptr, &decoded))
        return false;
    return !text_equals(piece, name_length, "redirect_uri") || redirectValid(value, value_length);
}

} // namespace

// Takes the query without its leading "?". An empty one fails.
bool loginQueryValid(const std::uint8_t* query, std::size_t length) {
    if (length == 0)
        return false;
    std::size_t start = 0;
    // The loop runs one step past the last byte so that the end closes the final piece just as "&"
    // does. In "state=a&scope=b" pieces close at 7 and 15.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && query[i] != '&')
            continue;
        // `i == start` marks an empty piece, as left by a leading, doubled or trailing "&".
        if (i == start || !pieceValid(query + start, i - start))
            return false;
        start = i + 1;
    }
    return true;
}

// Accepts a URL only if everything before its query equals one of the provider's listed pages byte
// for byte. There is no normalizing, so another letter case or an added slash fails.
bool loginUrlValid(const pelko_native_bytes& provider, const std::uint8_t* url,
                   std::size_t length) {
    std::size_t count = 0;
    const ProviderPage* pages = signInPages(&count);
    bool known = false;
    for (std::size_t i = 0; i < count; ++i)
        known = known || sameBytes(provider, pages[i].provider);
    if (!known || length < 8 || length > 1024 || !startsWith(url, length, "https://"))
        return false;
    // `length` doubles as the mark for "no query seen yet".
    std::size_t base = length;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = url[i];
        // Only printable ASCII passes, without spaces. "#" is refused so that no fragment can
        // follow the page, and a backslash because browsers may treat it as a slash.
        if (c < 0x21 || c > 0x7e || c == '#' || c == '\\')
            return false;
        // Only the first "?" splits the URL; a later one falls into the query and fails there.
        if (c == '?' && base == length)
            base = i;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const ProviderPage& page = pages[i];
        // The length test comes before `memcmp`, which keeps the comparison within both texts. A
        // provider can have several pages, so a mismatch moves on to the next.
        if (!sameBytes(provider, page.provider) || page.length != base ||
            std::memcmp(url, page.url, base) != 0) {
            continue;
        }
        if (base == length)
            return true;
        // The matching page decides alone. A bare "?" fails even where a query is allowed, because
        // the query after it is empty.
        return page.takes_query && loginQueryValid(url + base + 1, length - base - 1);
    }
    return false;
}

// Two shapes pass: 6 to 12 characters without a dash, or two groups of 4 to 8 around one.
// "ABCD-1234" has its dash at 4, which leaves 9 - 4 - 1 = 4 after it.
bool loginUserCodeValid(const std::uint8_t* code, std::size_t length) {
    if (length > 32)
        return false;
    const auto* dash = static_cast<const std::uint8_t*>(std::memchr(code, '-', length));
    if (dash == nullptr) {
        if (length < 6 || length > 12)
            return false;
    } else {
        const std::size_t before = static_cast<std::size_t>(dash - code);
        const std::size_t after = length - before - 1;
        if (before < 4 || before > 8 || after < 4 || after > 8)
            return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // Only the first dash is exempt, so a second one fails as an ordinary character.
        if (code + i != dash && !upperOrDigit(code[i]))
            return false;
    }
    return true;
}

namespace {

// For an optional member, an explicit null counts the same as leaving it out.
bool absent(const pelko_json_value* v) {
    return v == nullptr || v->kind == PELKO_JSON_NULL;
}

// Leaves `*out` alone when the member is absent, so the caller's initial value remains. A required
// member given as null is not missing but of the wrong type.
std::uint32_t promptText(const pelko_json_value* prompt, const char* name, bool required,
                         pelko_native_bytes* out, bool* present) {
    const pelko_json_value* v = json_member(prompt, name);
    *present = false;
    if (v == nullptr && required)
        return PELKO_JSON_MISSING;
    if (absent(v) && !required)
        return 0;
    if (v->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *out = bytesOf(v);
    *present = true;
    return 0;
}

// Serves booleans and integers, which both arrive in `integer`. Unlike `promptText`, it reports a
// wrong kind as an invalid reply.
std::uint32_t promptValue(const pelko_json_value* prompt, const char* name, bool required,
                          std::uint8_t kind, std::int64_t* out, bool* present) {
    const pelko_json_value* v = json_member(prompt, name);
    *present = false;
    if (v == nullptr && required)
        return PELKO_JSON_MISSING;
    if (absent(v) && !required)
        return 0;
    if (v->kind != kind)
        return PELKO_ACCOUNT_INVALID_REPLY;
    *out = v->integer;
    *present = true;
    return 0;
}

} // namespace

// Reads the members first, then checks them against each other and the configuration. Everything
// is gathered in a local value, so `*out` is written only on success.
std::uint32_t loginPromptRead(const pelko_json_value* prompt,
                              const pelko_native_bytes* login_account,
                              const pelko_account_configuration& configuration, LoginPrompt* out) {
    if (prompt->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    LoginPrompt p{};
    pelko_native_bytes account{};
    bool present = false, has_attempt = false, has_code = false;
    std::int64_t expects = 0, secret = 0;
    // Each step runs only if the earlier ones succeeded, so the first bad member in this order
    // decides the error code.
    std::uint32_t error = promptText(prompt, "account", true, &account, &present);
    if (error == 0)
        error = promptText(prompt, "login_attempt", false, &p.login_attempt, &has_attempt);
    if (error == 0)
        error = promptText(prompt, "url", true, &p.url, &present);
    if (error == 0)
        error = promptText(prompt, "user_code", false, &p.user_code, &has_code);
    if (error == 0)
        error = promptValue(prompt, "expects_code", true, PELKO_JSON_BOOL, &expects, &present);
    if (error == 0)
        error =
            promptValue(prompt, "expires_at", true, PELKO_JSON_INTEGER, &p.expires_at, &present);
    if (error == 0)
        error = promptValue(prompt, "expires_in_ms", true, PELKO_JSON_INTEGER, &p.expires_in_ms,
                            &present);
    if (error == 0)
        error = promptValue(prompt, "secret_input", false, PELKO_JSON_BOOL, &secret, &present);
    if (error != 0)
        return error;

    // An absent attempt is fine, but one that is present must be valid, even if it is an empty
    // string.
    if (has_attempt && !identifierValid(p.login_attempt))
        return PELKO_ACCOUNT_INVALID_REPLY;
    // The prompt must concern the very account the reply names as signing in; a reply that names
    // none cannot carry a prompt.
    if (login_account == nullptr || !sameBytes(*login_account, account))
        return PELKO_ACCOUNT_INVALID_REPLY;
    const pelko_account_config_account* configured = accountFind(configuration, account);
    if (configured == nullptr)
        return PELKO_ACCOUNT_INVALID_REPLY;
    const AdapterRow* adapter = adapterRowFind(configured->adapter);
    // Kept apart from an invalid reply, since here the configured adapter is what could not be
    // found.
    if (adapter == nullptr)
        return PELKO_ACCOUNT_UNKNOWN_ADAPTER;
    const bool device = adapter->sign_in == PELKO_ACCOUNT_SIGN_IN_DEVICE_CODE;
    // `secret_input` must agree with the adapter in both directions: set for API-key sign-in and
    // unset for the others. The URL is checked against the adapter's provider, not one named by
    // the reply. A user code belongs only to device-code sign-in, where no code is expected back;
    // an empty user code counts as none.
    if ((secret != 0) != (adapter->sign_in == PELKO_ACCOUNT_SIGN_IN_API_KEY) ||
        !loginUrlValid(bytesOf(adapter->login_provider), p.url.data, lengthOf(p.url)) ||
        (p.user_code.length > 0 &&
         (!device || !loginUserCodeValid(p.user_code.data, lengthOf(p.user_code)))) ||
        (expects != 0 && device)) {
        return PELKO_ACCOUNT_INVALID_REPLY;
    }
    p.expects_code = expects != 0 ? 1 : 0;
    p.secret_input = secret != 0 ? 1 : 0;
    // A prompt that has already run out, say at -250 ms, is still accepted and reported with 0 ms
    // left.
    if (p.expires_in_ms < 0)
        p.expires_in_ms = 0;
    *out = p;
    return 0;
}

} // namespace pelko::native

using namespace pelko::native;

// Answers 1 or 0 only, so a bad pointer or length looks the same as a refused URL.
extern "C" uint32_t pelko_login_url_check(const uint8_t* provider, ptrdiff_t provider_length,
                                          const uint8_t* url, ptrdiff_t url_length) {
    if (!range_ok(provider, provider_length) || !range_ok(url, url_length))
        return 0;
    return loginUrlValid(bytesOf(provider, usize(provider_length)), url, usize(url_length)) ? 1 : 0;
}

extern "C" uint32_t pelko_login_query_check(const uint8_t* query, ptrdiff_t length) {
    return range_ok(query, length) && loginQueryValid(query, usize(length)) ? 1 : 0;
}

extern "C" uint32_t pelko_login_user_code_check(const uint8_t* code, ptrdiff_t length) {
    return range_ok(code, length) && loginUserCodeValid(code, usize(length)) ? 1 : 0;
}

// Secret-looking spans are found by shape alone: long hexadecimal runs, grouped recovery codes,
// key blocks, URL passwords, authorization schemes, vendor token prefixes, secret-named keys
// with their values, and high-entropy runs. One pass, no lookahead beyond the current token.
#include "common.h"

#include <cstddef>
#include <cstdint>
#include <pelko/redaction.h>

namespace pelko::native {
namespace {

using Size = std::size_t;

// Bounds that keep the scan linear on hostile input: unbounded, the grouped code and the key rule
// re-read the rest of a run at every token start inside it. Each bound only limits what is read,
// never what is replaced: a base64 run longer than kMaxEntropyRun is replaced whole (a trace keeps
// no blob of that size), a key longer than kMaxKeyLength is judged by its last kMaxKeyLength
// bytes, and a grouped code that still reads as one after kMaxGroupedCode bytes is replaced to
// the end of its groups.
constexpr std::size_t kMaxEntropyRun = 1024;
constexpr std::size_t kMaxKeyLength = 128;
constexpr std::size_t kMaxGroupedCode = 128;

constexpr std::uint8_t kReplacement[] = {'[', 'r', 'e', 'd', 'a', 'c', 't', 'e', 'd', ']'};

// How far the words of the current simple command have been read, and what they said: whether
// one named a program that takes its password attached to "-p" (mysql, mysqldump), whether
// sshpass's own options are being read, and whether the next word is an option's argument.
struct CommandScan {
    std::size_t at = 0;
    bool attached_password = false;
    bool sshpass_options = false;
    bool skip_next = false;
};

struct Text {
    const std::uint8_t* bytes;
    Size length;
    // The last identifier run measured: the scan visits every '_' and '-' inside a run, and each
    // of those positions ends where the run does.
    mutable Size run_from = 0;
    mutable Size run_end = 0;
    // Read forward as the scan goes, so that looking back at the command costs nothing again.
    mutable CommandScan command{};

    bool has(Size i) const { return i < length; }
    std::uint8_t at(Size i) const { return i < length ? bytes[i] : 0; }
};

bool is_upper(std::uint8_t c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(std::uint8_t c) {
    return c >= 'a' && c <= 'z';
}
bool is_letter(std::uint8_t c) {
    return is_upper(c) || is_lower(c);
}
bool is_digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(std::uint8_t c) {
    return is_letter(c) || is_digit(c);
}
bool is_ident(std::uint8_t c) {
    return is_alnum(c) || c == '_' || c == '-';
}
bool is_token(std::uint8_t c) {
    return is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_';
}
bool is_base64(std::uint8_t c) {
    return is_alnum(c) || c == '+' || c == '/' || c == '=';
}
bool is_hex(std::uint8_t c) {
    return hexDigit(c) >= 0;
}
bool is_blank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}
bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
std::uint8_t fold(std::uint8_t c) {
    return is_upper(c) ? static_cast<std::uint8_t>(c + 32) : c;
}

// Case-insensitive prefix test (ASCII letters only fold).
bool starts_folded(const Text& text, Size at, const char* word) {
    for (Size i = 0; word[i] != 0; ++i) {
        if (!text.has(at + i) || fold(text.at(at + i)) != static_cast<std::uint8_t>(word[i])) {
            return false;
        }
    }
    return true;
}

bool starts_exact(const Text& text, Size at, const char* word, Size word_length) {
    if (at + word_length > text.length)
        return false;
    for (Size i = 0; i < word_length; ++i) {
        if (text.bytes[at + i] != static_cast<std::uint8_t>(word[i]))
            return false;
    }
    return true;
}

Size alnum_run(const Text& text, Size from) {
    Size end = from;
    while (end < text.length && is_alnum(text.bytes[end]))
        ++end;
    return end - from;
}

void write(pelko_redact_writer* writer, const std::uint8_t* bytes, Size n);

void write_replacement(pelko_redact_writer* writer) {
    write(writer, kReplacement, sizeof(kReplacement));
}

void write(pelko_redact_writer* writer, const std::uint8_t* bytes, Size n) {
    if (writer->counting != 0 || n == 0)
        return;
    const Size room = static_cast<Size>(writer->capacity - writer->length);
    const Size take = n < room ? n : room;
    for (Size i = 0; i < take; ++i)
        writer->buffer[writer->length + static_cast<ptrdiff_t>(i)] = bytes[i];
    writer->length += static_cast<ptrdiff_t>(take);
    if (take < n)
        writer->truncated = 1;
}

// Class of a letter or digit: 0 upper, 1 lower, 2 digit.
int class_of(std::uint8_t c) {
    return is_upper(c) ? 0 : (is_lower(c) ? 1 : 2);
}

struct Classes {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    Size transitions = 0;
    int previous = -1;

    void add(std::uint8_t c) {
        const int k = class_of(c);
        upper |= k == 0;
        lower |= k == 1;
        digit |= k == 2;
        if (previous >= 0 && previous != k)
            ++transitions;
        previous = k;
    }
    bool letter() const { return upper || lower; }
};

// Groups of one to four letters and digits separated by single spaces, as recovery codes are
// printed. Returns the end of the replaced span, or 0 for none.
Size group_length(const Text& text, Size at) {
    Size n = 0;
    while (n < 5 && at + n < text.length && is_alnum(text.bytes[at + n]))
        ++n;
    if (n == 0 || n >= 5)
        return 0;
    if (n >= 3) {
        bool digit = false;
        for (Size i = at; i < at + n; ++i)
            digit |= is_digit(text.bytes[i]);
        if (!digit)
            return 0;
    }
    return n;
}

bool another_group_follows(const Text& text, Size end) {
    return text.at(end) == ' ' && text.has(end + 1);
}

Size grouped_code_end(const Text& text, Size p) {
    Classes classes;
    Size f = 0;
    Size candidate = 0;
    Size at = p;
    bool bound_reached = false;
    for (;;) {
        if (at - p >= kMaxGroupedCode) {
            bound_reached = true;
            break;
        }
        const Size n = group_length(text, at);
        if (n == 0)
            break;
        for (Size i = at; i < at + n; ++i)
            classes.add(text.bytes[i]);
        f += n;
        const Size end = at + n;
        if (f >= 12 && classes.letter() && classes.digit) {
            const Size t = classes.transitions;
            if (2 * t + 1 >= f || (f >= 32 && 5 * t >= f))
                candidate = end;
        }
        if (!another_group_follows(text, end))
            break;
        at = end + 1;
    }
    // A run that reads as a code within the bound is a code to its last group: its tail is never
    // left in the clear.
    if (bound_reached && candidate != 0) {
        for (Size n; (n = group_length(text, at)) != 0; at += n + 1) {
            candidate = at + n;
            if (!another_group_follows(text, candidate))
                break;
        }
    }
    return candidate;
}

struct Match {
    Size consumed = 0;
    bool matched = false;
};

// Rule 1: a whole key block, from its BEGIN line to the dashes after its END marker.
Match key_block(const Text& text, Size p, pelko_redact_writer* writer) {
    if (!starts_exact(text, p, "-----", 5) || !starts_folded(text, p + 5, "begin "))
        return {};
    Size end = text.length;
    for (Size i = p + 11; i + 9 <= text.length; ++i) {
        if (starts_exact(text, i, "-----END ", 9)) {
            for (Size j = i + 9; j + 5 <= text.length; ++j) {
                if (starts_exact(text, j, "-----", 5)) {
                    end = j + 5;
                    break;
                }
            }
            break;
        }
    }
    write_replacement(writer);
    return {end - p, true};
}

// Rule 2: user information with a password in a URL authority.
Match url_password(const Text& text, Size p, pelko_redact_writer* writer) {
    if (!starts_exact(text, p, "://", 3))
        return {};
    const Size start = p + 3;
    const Size limit = p + 259 < text.length ? p + 259 : text.length;
    Size end = start;
    while (end < limit) {
        const std::uint8_t c = text.bytes[end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '#' || c == '\'' || c == '/' ||
            c == '?' || c == '\\') {
            break;
        }
        ++end;
    }
    Size at = end;
    bool found = false;
    while (at > start) {
        if (text.bytes[at - 1] == '@') {
            found = true;
            break;
        }
        --at;
    }
    if (!found)
        return {};
    const Size at_sign = at - 1;
    if (at_sign == start)
        return {};
    bool colon = false;
    for (Size i = start; i < at_sign; ++i)
        colon |= text.bytes[i] == ':';
    if (!colon)
        return {};
    write(writer, text.bytes + p, 3);
    write_replacement(writer);
    return {at_sign - p, true};
}

// The authorization schemes whose credential follows them, each with its blank. Besides the
// common two, the relay's own: "Pelko-Mailbox" carries a mailbox token and "Pelko-Pair" a
// pairing key.
constexpr const char* kSchemes[] = {"bearer ", "basic ", "pelko-mailbox ", "pelko-pair "};

// The length of the scheme word (with its blank) at `at`, or 0.
Size scheme_at(const Text& text, Size at) {
    for (const char* scheme : kSchemes) {
        if (starts_folded(text, at, scheme)) {
            Size n = 0;
            while (scheme[n] != 0)
                ++n;
            return n;
        }
    }
    return 0;
}

// Rule 3: credentials after an authorization scheme that look generated, not like a word.
Match authorization_scheme(const Text& text, Size p, pelko_redact_writer* writer) {
    if (p > 0 && is_ident(text.bytes[p - 1]))
        return {};
    const Size scheme = scheme_at(text, p);
    if (scheme == 0)
        return {};
    const Size start = p + scheme;
    Size end = start;
    while (end < text.length && is_token(text.bytes[end]))
        ++end;
    const Size n = end - start;
    if (n < 8)
        return {};
    const std::uint8_t first = text.bytes[start];
    bool looks_generated = first == '=' || is_digit(first) || n >= 20;
    for (Size i = start + 1; i < end && !looks_generated; ++i) {
        const std::uint8_t c = text.bytes[i];
        looks_generated = is_upper(c) || c == '=' || is_digit(c);
    }
    if (!looks_generated)
        return {};
    write(writer, text.bytes + p, scheme);
    write_replacement(writer);
    return {end - p, true};
}

struct Prefix {
    const char* text;
    Size length;
};

// Each vendor's published literal prefix, tried in this order.
constexpr Prefix kTokenPrefixes[] = {
    {"sk-", 3},          // OpenAI-style API secret key
    {"sk_live_", 8},     // Stripe live secret key
    {"sk_test_", 8},     // Stripe test secret key
    {"rk_live_", 8},     // Stripe restricted live key
    {"pk_live_", 8},     // Stripe publishable live key
    {"ghp_", 4},         // GitHub personal access token
    {"gho_", 4},         // GitHub OAuth access token
    {"ghu_", 4},         // GitHub user-to-server token
    {"ghs_", 4},         // GitHub server-to-server token
    {"ghr_", 4},         // GitHub refresh token
    {"github_pat_", 11}, // GitHub fine-grained personal access token
    {"glpat-", 6},       // GitLab personal access token
    {"xoxb-", 5},        // Slack bot token
    {"xoxp-", 5},        // Slack user token
    {"xoxa-", 5},        // Slack workspace app token
    {"xoxs-", 5},        // Slack legacy session token
    {"xoxe.xoxp-", 10},  // Slack configuration access token
    {"xoxe-", 5},        // Slack configuration refresh token
    {"xapp-", 5},        // Slack app-level token
    {"AKIA", 4},         // AWS access key id
    {"ASIA", 4},         // AWS temporary access key id
    {"AIza", 4},         // Google API key
    {"ya29.", 5},        // Google OAuth access token
    {"eyJ", 3},          // JSON Web Token: base64 of a JSON object's opening
    {"npm_", 4},         // npm access token
    {"pypi-", 5},        // PyPI API token
    {"hf_", 3},          // Hugging Face access token
    {"shpat_", 6},       // Shopify access token
    {"sq0atp-", 7},      // Square access token
    {"SG.", 3},          // SendGrid API key
    {"dop_v1_", 7},      // DigitalOcean personal access token
    {"whsec_", 6},       // webhook signing secret
};
static_assert(sizeof(kTokenPrefixes) / sizeof(kTokenPrefixes[0]) == 32);

// Rule 4: a known vendor prefix followed by at least 12 token characters.
Match token_prefix(const Text& text, Size p, pelko_redact_writer* writer) {
    for (const Prefix& prefix : kTokenPrefixes) {
        if (!starts_exact(text, p, prefix.text, prefix.length))
            continue;
        Size end = p + prefix.length;
        while (end < text.length && is_token(text.bytes[end]))
            ++end;
        if (end - (p + prefix.length) < 12)
            continue;
        write_replacement(writer);
        return {end - p, true};
    }
    return {};
}

// The last letters and digits of a key, folded, with '_' and '-' dropped, kept backwards;
// `origin` maps each back to its offset in the key. No secret word is longer than 18 letters.
struct FoldedTail {
    static constexpr Size kKept = 32;
    std::uint8_t letters[kKept];
    Size origin[kKept];
    Size kept = 0;
    Size total = 0;

    FoldedTail(const std::uint8_t* key, Size key_length) {
        for (Size i = key_length; i-- > 0;) {
            const std::uint8_t c = key[i];
            if (c == '_' || c == '-')
                continue;
            if (kept < kKept) {
                letters[kept] = fold(c);
                origin[kept] = i;
                ++kept;
            }
            ++total;
        }
    }
    bool ends_with(const char* word, Size word_length) const {
        if (word_length > kept)
            return false;
        for (Size j = 0; j < word_length; ++j) {
            if (letters[j] != static_cast<std::uint8_t>(word[word_length - 1 - j]))
                return false;
        }
        return true;
    }
    bool equals(const char* word, Size word_length) const {
        return total == word_length && ends_with(word, word_length);
    }
    // Offset in the key of the first letter of a matched word.
    Size start_of(Size word_length) const { return origin[word_length - 1]; }
};

// Where one simple command of a shell line ends and the next begins.
bool is_command_separator(std::uint8_t c) {
    return c == '\n' || c == '\r' || c == ';' || c == '|' || c == '&' || c == '(' || c == ')' ||
           c == '`' || c == '{' || c == '}';
}

bool is_word_byte(std::uint8_t c) {
    return !is_space(c) && !is_command_separator(c);
}

bool word_is(const Text& text, Size from, Size end, const char* name) {
    Size n = 0;
    while (name[n] != 0)
        ++n;
    return end - from == n && starts_exact(text, from, name, n);
}

// One word of a command, read in order: a program name sets what its options mean.
void judge_word(const Text& text, Size from, Size end) {
    CommandScan& command = text.command;
    if (command.skip_next) {
        command.skip_next = false;
        return;
    }
    if (command.sshpass_options) {
        if (text.bytes[from] == '-') {
            // The options of sshpass that take the next word as their value.
            command.skip_next = word_is(text, from, end, "-f") || word_is(text, from, end, "-d") ||
                                word_is(text, from, end, "-p") || word_is(text, from, end, "-P");
            return;
        }
        command.sshpass_options = false; // the program sshpass runs
    }
    // The program's name: quotes around it and its folder dropped.
    while (from < end && (text.bytes[from] == '"' || text.bytes[from] == '\''))
        ++from;
    while (end > from && (text.bytes[end - 1] == '"' || text.bytes[end - 1] == '\''))
        --end;
    for (Size i = end; i > from; --i) {
        if (text.bytes[i - 1] == '/') {
            from = i;
            break;
        }
    }
    if (word_is(text, from, end, "mysql") || word_is(text, from, end, "mysqldump")) {
        command.attached_password = true;
    } else if (word_is(text, from, end, "sshpass")) {
        command.sshpass_options = true;
    }
}

// The command's words before the word that starts at p, read once over the whole scan.
const CommandScan& command_before(const Text& text, Size p) {
    if (p < text.command.at)
        text.command = {};
    Size i = text.command.at;
    while (i < p) {
        const std::uint8_t c = text.bytes[i];
        if (is_command_separator(c)) {
            text.command = {};
            ++i;
            continue;
        }
        if (!is_word_byte(c)) {
            ++i;
            continue;
        }
        Size end = i;
        while (end < text.length && is_word_byte(text.bytes[end]))
            ++end;
        if (end > p)
            break;
        judge_word(text, i, end);
        i = end;
    }
    text.command.at = i;
    return text.command;
}

// Rule 5: a password given to "-p": attached ("-pSECRET") after mysql or mysqldump, attached or
// as the next word among sshpass's options. A bare "-p" of mysql asks for the password, and the
// "-p" of the program sshpass runs is that program's own.
Match command_password(const Text& text, Size p, pelko_redact_writer* writer) {
    if (p == 0 || !is_blank(text.bytes[p - 1]) || text.at(p) != '-' || text.at(p + 1) != 'p')
        return {};
    const CommandScan& command = command_before(text, p);
    Size value = p + 2;
    if (command.sshpass_options) {
        while (value < text.length && is_blank(text.bytes[value]))
            ++value;
    } else if (!command.attached_password) {
        return {};
    }
    if (!text.has(value) || !is_word_byte(text.bytes[value]))
        return {};
    Size start = value;
    Size end = value;
    const std::uint8_t quote = text.bytes[value];
    if (quote == '"' || quote == '\'') {
        start = value + 1;
        end = start;
        while (end < text.length && text.bytes[end] != quote && text.bytes[end] != '\n')
            ++end;
    } else {
        while (end < text.length && is_word_byte(text.bytes[end]))
            ++end;
    }
    if (end <= start)
        return {};
    write(writer, text.bytes + p, start - p);
    write_replacement(writer);
    return {end - p, true};
}

struct SecretWord {
    const char* text;
    Size length;
    bool anywhere; // matched wherever it begins, not only at a word boundary
};

constexpr SecretWord kSecretWords[] = {
    {"password", 8, true},     {"passwd", 6, true},       {"passphrase", 10, true},
    {"secret", 6, false},      {"token", 5, false},       {"apikey", 6, false},
    {"accesskey", 9, false},   {"privatekey", 10, false}, {"secretkey", 9, false},
    {"sessionkey", 10, false}, {"credential", 10, false}, {"credentials", 11, false},
};

// Whether the key [key, key_end) names a secret, judged on its bytes from `from` on: the whole key,
// or the end of one too long to read at every position inside it.
bool names_secret(const Text& text, Size key, Size from, Size key_end) {
    const std::uint8_t* k = text.bytes;
    const FoldedTail folded(k + from, key_end - from);
    // Header names; leading dashes and inner separators are dropped by the folding.
    if (folded.equals("authorization", 13) || folded.equals("proxyauthorization", 18) ||
        folded.equals("cookie", 6) || folded.equals("setcookie", 9)) {
        return true;
    }
    for (const SecretWord& word : kSecretWords) {
        if (!folded.ends_with(word.text, word.length))
            continue;
        if (word.anywhere)
            return true;
        const Size s = from + folded.start_of(word.length);
        if (s == key)
            return true;
        const std::uint8_t before = k[s - 1];
        if (before == '_' || before == '-')
            return true;
        if (is_upper(k[s]) && !is_upper(before))
            return true;
        if (is_upper(k[s]) && s + 1 < key_end && is_lower(k[s + 1]))
            return true;
    }
    return false;
}

// The end of the run of identifier characters that starts at p.
Size ident_run_end(const Text& text, Size p) {
    if (p >= text.run_from && p < text.run_end)
        return text.run_end;
    Size end = p;
    while (end < text.length && is_ident(text.bytes[end]))
        ++end;
    text.run_from = p;
    text.run_end = end;
    return end;
}

// A plain word: one letter followed only by lower-case letters ("password", "Token").
bool plain_word(const Text& text, Size key, Size key_length) {
    if (!is_letter(text.bytes[key]))
        return false;
    for (Size i = 1; i < key_length; ++i) {
        if (!is_lower(text.bytes[key + i]))
            return false;
    }
    return true;
}

// For a plain key before ':', the key must start a line or follow a structural byte, so that
// prose such as "the password: is weak" is left alone.
bool plain_key_context_ok(const Text& text, Size key) {
    Size at = key;
    while (at > 0 && is_blank(text.bytes[at - 1]))
        --at;
    if (at == 0)
        return true;
    switch (text.bytes[at - 1]) {
    case '\n':
    case '\r':
    case '"':
    case '\'':
    case '(':
    case ',':
    case '/':
    case ';':
    case '[':
    case '\\':
    case '{':
        return true;
    default:
        return false;
    }
}

bool ends_unquoted(std::uint8_t c) {
    return is_space(c) || c == '"' || c == '&' || c == '\'' || c == ',' || c == ';' || c == '\\' ||
           c == '}';
}

// Rule 6: a key that names a secret, followed by its value.
Match secret_key_value(const Text& text, Size p, pelko_redact_writer* writer) {
    const Size key_end = ident_run_end(text, p);
    const Size key_length = key_end - p;
    if (key_length == 0)
        return {};
    const std::uint8_t last = text.bytes[key_end - 1];
    if (last == '_' || last == '-')
        return {};
    const Size judged_from = key_length > kMaxKeyLength ? key_end - kMaxKeyLength : p;
    if (!names_secret(text, p, judged_from, key_end))
        return {};

    Size q = key_end;
    if (text.at(q) == '"' || text.at(q) == '\'') {
        q += 1;
    } else if (text.at(q) == '\\' && text.at(q + 1) == '"') {
        q += 2;
    }
    while (q < text.length && is_blank(text.bytes[q]))
        ++q;

    enum class Quote { none, single_byte, escaped } quote = Quote::none;
    std::uint8_t quote_byte = 0;
    Size value = 0;
    bool after_colon = false;
    if (text.at(q) == ':' || text.at(q) == '=') {
        after_colon = text.bytes[q] == ':';
        ++q;
        while (q < text.length && is_blank(text.bytes[q]))
            ++q;
        if (after_colon && text.at(q) == '\n') {
            ++q;
            while (q < text.length && is_blank(text.bytes[q]))
                ++q;
        }
        if (text.at(q) == '"' || text.at(q) == '\'') {
            quote = Quote::single_byte;
            quote_byte = text.bytes[q];
            value = q + 1;
        } else if (text.at(q) == '\\' && text.at(q + 1) == '"') {
            quote = Quote::escaped;
            value = q + 2;
        } else {
            if (after_colon && plain_word(text, p, key_length) && !plain_key_context_ok(text, p)) {
                return {};
            }
            value = q;
        }
    } else if (key_length > 2 && text.bytes[p] == '-' && text.bytes[p + 1] == '-' &&
               is_blank(text.at(key_end)) && text.has(key_end + 1) &&
               !is_space(text.bytes[key_end + 1]) &&
               !(text.at(key_end + 1) == '-' && text.at(key_end + 2) == '-')) {
        value = key_end + 1;
    } else {
        return {};
    }

    // A scheme word in front of the credential is kept.
    if (const Size scheme = scheme_at(text, value); scheme != 0) {
        value += scheme;
    } else if (starts_folded(text, value, "token ")) {
        value += 6;
    }

    Size end = value;
    switch (quote) {
    case Quote::single_byte:
        while (end < text.length && text.bytes[end] != quote_byte && text.bytes[end] != '\n') {
            if (text.bytes[end] == '\\' && end + 1 < text.length && text.bytes[end + 1] != '\n') {
                end += 2;
            } else {
                end += 1;
            }
        }
        if (end > text.length)
            end = text.length;
        break;
    case Quote::escaped:
        while (end < text.length && text.bytes[end] != '\n' &&
               !(text.bytes[end] == '\\' && text.at(end + 1) == '"')) {
            ++end;
        }
        break;
    case Quote::none: {
        while (end < text.length && !ends_unquoted(text.bytes[end]))
            ++end;
        Size back = value;
        while (back > 0 && is_blank(text.bytes[back - 1]))
            --back;
        const bool follows_colon = back > 0 && text.bytes[back - 1] == ':';
        const Size n = end - value;
        if (follows_colon && ((n == 4 && starts_exact(text, value, "true", 4)) ||
                              (n == 5 && starts_exact(text, value, "false", 5)) ||
                              (n == 4 && starts_exact(text, value, "null", 4)))) {
            return {};
        }
        break;
    }
    }
    if (end <= value)
        return {};
    write(writer, text.bytes + p, value - p);
    write_replacement(writer);
    return {end - p, true};
}

// Rule 7: a run of base64 characters whose letters and digits alternate like generated text.
// Pieces between '/' that are commit hashes are left out, so paths with them survive.
Match high_entropy(const Text& text, Size p, pelko_redact_writer* writer) {
    if (text.at(p) == '/')
        return {};
    Size end = p;
    while (end < text.length && is_base64(text.bytes[end]))
        ++end;
    if (end == p)
        return {};
    if (end - p > kMaxEntropyRun) {
        write_replacement(writer);
        return {end - p, true};
    }
    Size n = end - p;
    Classes classes;
    bool last_counted_ends_padded = false;
    Size piece = p;
    while (piece <= end) {
        Size piece_end = piece;
        while (piece_end < end && text.bytes[piece_end] != '/')
            ++piece_end;
        const Size length = piece_end - piece;
        bool hex40 = length == 40;
        for (Size i = piece; i < piece_end && hex40; ++i)
            hex40 = is_hex(text.bytes[i]);
        if (hex40) {
            n -= 40;
        } else if (length > 0) {
            for (Size i = piece; i < piece_end; ++i) {
                if (is_alnum(text.bytes[i]))
                    classes.add(text.bytes[i]);
            }
            last_counted_ends_padded = text.bytes[piece_end - 1] == '=';
        }
        if (piece_end == end)
            break;
        piece = piece_end + 1;
    }
    if (n < 12 || !classes.letter())
        return {};
    const Size t = classes.transitions;
    const bool replace = (classes.digit && 2 * t + 1 >= n) ||
                         (n >= 32 && classes.upper && classes.lower && last_counted_ends_padded) ||
                         (n >= 32 && classes.digit && 5 * t >= n);
    if (!replace)
        return {};
    write_replacement(writer);
    return {end - p, true};
}

using Rule = Match (*)(const Text&, Size, pelko_redact_writer*);

constexpr Rule kRules[] = {key_block,        url_password,     authorization_scheme, token_prefix,
                           command_password, secret_key_value, high_entropy};

Match redact_at(const Text& text, Size p, pelko_redact_writer* writer) {
    for (Rule rule : kRules) {
        if (Match m = rule(text, p, writer); m.matched)
            return m;
    }
    return {};
}

bool writer_ok(const pelko_redact_writer* writer, const void* text, Size length) {
    if (writer == nullptr)
        return false;
    if (overlaps(writer, sizeof(*writer), text, length))
        return false;
    if (writer->counting > 1 || writer->truncated > 1)
        return false;
    if (writer->counting != 0)
        return true;
    if (writer->capacity < 0 || !range_ok(writer->buffer, writer->capacity))
        return false;
    if (writer->length < 0 || writer->length > writer->capacity)
        return false;
    const auto capacity = static_cast<Size>(writer->capacity);
    return !overlaps(writer->buffer, capacity, text, length) &&
           !overlaps(writer->buffer, capacity, writer, sizeof(*writer));
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" void pelko_redact_write(pelko_redact_writer* writer, const uint8_t* bytes, ptrdiff_t n) {
    if (writer == nullptr || n <= 0 || bytes == nullptr || !writer_ok(writer, bytes, 0))
        return;
    write(writer, bytes, static_cast<Size>(n));
}

extern "C" pelko_status pelko_redact(const uint8_t* text, ptrdiff_t length,
                                     pelko_redact_writer* writer, uint32_t* replaced) {
    if (!range_ok(text, length) || replaced == nullptr)
        return PELKO_BAD_ARGUMENT;
    const Text input{text, static_cast<Size>(length)};
    if (!writer_ok(writer, text, input.length) ||
        overlaps(replaced, sizeof(*replaced), text, input.length) ||
        overlaps(replaced, sizeof(*replaced), writer, sizeof(*writer)) ||
        (writer->counting == 0 && overlaps(replaced, sizeof(*replaced), writer->buffer,
                                           static_cast<Size>(writer->capacity)))) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint32_t count = 0;
    const auto bump = [&count] {
        if (count != 0xFFFFFFFFu)
            ++count;
    };
    Size p = 0;
    while (p < input.length && writer->truncated == 0) {
        const bool token_start = p == 0 || !is_alnum(input.bytes[p - 1]);
        if (token_start) {
            const Size run = alnum_run(input, p);
            bool hex = run >= 32 && run != 40;
            for (Size i = p; i < p + run && hex; ++i)
                hex = is_hex(input.bytes[i]);
            if (hex) {
                write_replacement(writer);
                bump();
                p += run;
                continue;
            }
            if (const Size end = grouped_code_end(input, p); end != 0) {
                write_replacement(writer);
                bump();
                p = end;
                continue;
            }
        }
        if (const Match m = redact_at(input, p, writer); m.matched) {
            bump();
            p += m.consumed;
            continue;
        }
        const Size run = alnum_run(input, p);
        const Size n = run > 0 ? run : 1;
        write(writer, input.bytes + p, n);
        p += n;
    }
    *replaced = count;
    return PELKO_OK;
}

extern "C" pelko_status pelko_redact_at(const uint8_t* text, ptrdiff_t length, ptrdiff_t position,
                                        pelko_redact_writer* writer, ptrdiff_t* consumed,
                                        uint32_t* matched) {
    if (!range_ok(text, length) || consumed == nullptr || matched == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    const Text input{text, static_cast<Size>(length)};
    if (position < 0 || position >= length || !writer_ok(writer, text, input.length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const Match m = redact_at(input, static_cast<Size>(position), writer);
    *consumed = static_cast<ptrdiff_t>(m.consumed);
    *matched = m.matched ? 1 : 0;
    return PELKO_OK;
}

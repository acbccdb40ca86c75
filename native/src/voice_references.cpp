// S references of agent sessions, and the resolution of the owner's words for an agent among
// the agents waiting on a decision: the engine picks one, asks back, or refuses; never the model.
#include "voice_policy_internal.h"

#include <pelko/digest.h>

namespace pelko::native {
namespace {

constexpr char kReferenceLabel[] = "pelko-voice-reference-v1";
// Ties the label to the literal 24 used for the copy and the offsets in
// pelko_voice_session_reference. Changing the label changes every reference derived from it.
static_assert(sizeof kReferenceLabel - 1 == 24);

bool space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass through unchanged, so
// accented letters must match exactly.
std::uint8_t fold(std::uint8_t c) {
    return static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool equalFolded(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                 std::size_t b_length) {
    if (a_length != b_length)
        return false;
    for (std::size_t i = 0; i < a_length; ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

bool containsFolded(pelko_voice_bytes haystack, pelko_voice_bytes needle) {
    // An empty needle matches nothing; otherwise it would be found in every candidate.
    if (needle.length == 0 || needle.length > haystack.length)
        return false;
    for (std::size_t at = 0; at + needle.length <= haystack.length; ++at) {
        if (equalFolded(haystack.data + at, needle.length, needle.data, needle.length))
            return true;
    }
    return false;
}

// The resolver runs this over all candidates before any matching, because the matchers read the
// views without checking them again.
bool viewsOk(const pelko_voice_candidate& c) {
    return range_ok(c.reference.data, c.reference.length) && range_ok(c.name.data, c.name.length) &&
           range_ok(c.project.data, c.project.length) && range_ok(c.host.data, c.host.length);
}

// A reference said aloud: spaces and hyphens between its characters, or its last digit left out.
bool spokenReference(pelko_voice_bytes words, pelko_voice_bytes reference) {
    // The length of a reference built by pelko_voice_session_reference: "S" and eight hex digits.
    if (reference.length != 9)
        return false;
    std::uint8_t kept[9];
    std::size_t n = 0;
    for (std::size_t i = 0; i < words.length; ++i) {
        const std::uint8_t c = words.data[i];
        if (c == ' ' || c == '\t' || c == '-')
            continue;
        // A tenth character that isn't a separator means the words are more than a reference.
        if (n == sizeof kept)
            return false;
        kept[n++] = c;
    }
    // Eight characters are the "S" and seven digits, the form with the last digit left out. For
    // example "s 3f-a0 91c" keeps "s3fa091c" and matches "S3fa091c4".
    if (n < 8)
        return false;
    // Starts at 1 because the leading letter isn't a hex digit; the comparison below checks it.
    for (std::size_t i = 1; i < n; ++i) {
        if (hexDigit(kept[i]) < 0)
            return false;
    }
    return equalFolded(kept, n, reference.data, n);
}

// The folder name of a project: after its last "/", trailing slashes dropped first.
pelko_voice_bytes folderOf(pelko_voice_bytes project) {
    // For "/srv/app//" end drops from 10 to 8 and start stops at 5, which leaves "app". A project
    // made only of slashes gives an empty view. The result points into the project's own bytes.
    std::size_t end = project.length;
    while (end > 0 && project.data[end - 1] == '/')
        --end;
    std::size_t start = end;
    while (start > 0 && project.data[start - 1] != '/')
        --start;
    return {project.data + start, end - start};
}

// Builds a phrase in place without allocating. Once a part doesn't fit, later parts are ignored
// too, so fits must be tested before the bytes are compared.
struct Phrase {
    std::uint8_t bytes[512];
    std::size_t length = 0;
    bool fits = true;

    void add(const std::uint8_t* data, std::size_t n) {
        // length never exceeds the buffer, so this subtraction can't wrap, while length + n could.
        if (!fits || n > sizeof bytes - length) {
            fits = false;
            return;
        }
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n != 0)
            std::memcpy(bytes + length, data, n);
        length += n;
    }
    void add(pelko_voice_bytes view) { add(view.data, view.length); }
    void add(const char* text) {
        add(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    }
};

// The phrases "name in folder on host", "name in folder" and "folder on host".
bool phraseMatches(const pelko_voice_candidate& c, pelko_voice_bytes folder,
                   pelko_voice_bytes words) {
    // Form 0 is the full phrase, form 1 leaves out the host and form 2 leaves out the name.
    for (int form = 0; form < 3; ++form) {
        Phrase phrase;
        if (form != 2) {
            phrase.add(c.name);
            phrase.add(" in ");
        }
        phrase.add(folder);
        if (form != 1) {
            phrase.add(" on ");
            phrase.add(c.host);
        }
        if (!phrase.fits)
            return false;
        if (equalFolded(phrase.bytes, phrase.length, words.data, words.length))
            return true;
    }
    return false;
}

bool namedBy(const pelko_voice_candidate& c, pelko_voice_bytes words) {
    if (equalFolded(words.data, words.length, c.reference.data, c.reference.length))
        return true;
    const pelko_voice_bytes folder = folderOf(c.project);
    if (folder.length != 0 && phraseMatches(c, folder, words))
        return true;
    // The words are looked for inside the fields, not the other way round: "api" finds the name
    // "billing-api", but a longer sentence that mentions that name doesn't.
    return containsFolded(c.name, words) || containsFolded(c.project, words) ||
           containsFolded(c.host, words);
}

// The one candidate a pass picks: kFound with its index, kNone, or kSeveral.
enum class Pick { none, found, several };

// Stops at the second match. index then still holds the first one, so it means something only when
// the result is found.
template <class Match>
Pick pick(const pelko_voice_candidate* candidates, std::size_t count, Match match,
          std::size_t* index) {
    Pick result = Pick::none;
    for (std::size_t i = 0; i < count; ++i) {
        if (!match(candidates[i]))
            continue;
        if (result == Pick::found)
            return Pick::several;
        result = Pick::found;
        *index = i;
    }
    return result;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Hashes the label, an "S" and the target's 48 bytes, and writes the first four digest bytes as
// eight lowercase hex digits. The same target gives the same reference each time. With only 32
// bits two targets can share one, which the resolver reports as ambiguous. The nine bytes have no
// terminator.
extern "C" pelko_status pelko_voice_session_reference(const pelko_target* target, uint8_t* out) {
    if (target == nullptr || out == nullptr || overlaps(target, sizeof *target, out, 9))
        return PELKO_BAD_ARGUMENT;
    std::uint8_t input[24 + 1 + 48];
    std::memcpy(input, kReferenceLabel, 24);
    input[24] = 'S';
    std::memcpy(input + 25, target, 48);
    std::uint8_t digest[32];
    (void)pelko_digest_sha256(input, sizeof input, digest);
    std::uint8_t reference[9];
    reference[0] = 'S';
    writeLowerHex(digest, 4, reference + 1);
    std::memcpy(out, reference, 9);
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_candidate_resolve(const void* state,
                                                      const pelko_voice_candidate* candidates,
                                                      size_t count, pelko_voice_bytes words,
                                                      uint64_t now_ms, uint64_t* index) {
    const VoicePolicyState* s = nullptr;
    if (const pelko_status status = voice_policy_state(state, &s); status != PELKO_OK)
        return status;
    if (s->initialised != 1)
        return PELKO_VOICE_PERMISSION;
    if (now_ms >= s->deadline)
        return PELKO_VOICE_EXPIRED;
    if (index == nullptr || !voice_range_outside(index, sizeof *index, s))
        return PELKO_BAD_ARGUMENT;
    // Bounding count first also keeps count * sizeof *candidates below from overflowing.
    if (count > PELKO_VOICE_CANDIDATES)
        return PELKO_OVER_LIMIT;
    if ((candidates == nullptr && count != 0) || !range_ok(words.data, words.length) ||
        overlaps(candidates, count * sizeof *candidates, index, sizeof *index)) {
        return PELKO_BAD_ARGUMENT;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!viewsOk(candidates[i]))
            return PELKO_BAD_ARGUMENT;
    }
    std::size_t start = 0;
    std::size_t end = words.length;
    while (start < end && space(words.data[start]))
        ++start;
    while (end > start && space(words.data[end - 1]))
        --end;
    const pelko_voice_bytes trimmed{words.data + start, end - start};

    std::size_t chosen = 0;
    // Empty words stand for the bound agent. With no binding the engine asks back, and a bound
    // agent that isn't among the candidates is refused rather than replaced.
    if (trimmed.length == 0) {
        if (s->bound == 0)
            return PELKO_VOICE_CLARIFY;
        for (std::size_t i = 0; i < count; ++i) {
            if (same_target(candidates[i].target, s->bound_target)) {
                *index = i;
                return PELKO_OK;
            }
        }
        return PELKO_WRONG_TARGET;
    }
    // Three passes, strictest first: exact reference, spoken reference, then names and phrases. A
    // later pass runs only if the earlier one found nothing, so several matches in one pass end
    // the search as ambiguous.
    Pick result = pick(
        candidates, count,
        [&](const pelko_voice_candidate& c) {
            return equalFolded(c.reference.data, c.reference.length, trimmed.data, trimmed.length);
        },
        &chosen);
    if (result == Pick::none) {
        result = pick(
            candidates, count,
            [&](const pelko_voice_candidate& c) { return spokenReference(trimmed, c.reference); },
            &chosen);
    }
    if (result == Pick::none) {
        result = pick(
            candidates, count, [&](const pelko_voice_candidate& c) { return namedBy(c, trimmed); },
            &chosen);
    }
    if (result == Pick::several)
        return PELKO_VOICE_AMBIGUOUS;
    if (result == Pick::none)
        return PELKO_WRONG_TARGET;
    // A binding restricts the outcome but doesn't break ties, since ambiguity was returned above.
    // Words that name another agent are refused and leave the binding as it is.
    if (s->bound != 0 && !same_target(candidates[chosen].target, s->bound_target))
        return PELKO_WRONG_TARGET;
    *index = chosen;
    return PELKO_OK;
}

/*
 * Turns the words, codes and numbers a client holds about sessions, failures, receipts, accounts
 * and names into small integer answers. The session entries both go through session_summary, so
 * group and activity rest on the same reading of the status words. The receipt entry uses
 * failure_class to decide whether a failed request is worth repeating. Nothing is kept between
 * calls: each entry checks its ranges, computes from borrowed text and writes its output last.
 */
#include "common.h"
#include "json_input_internal.h"

#include <pelko/client_policy.h>

namespace {

using namespace pelko::native;

// A borrowed view of the caller's bytes, valid only while they are. The bytes need not end in a
// zero, so each comparison is bounded by `length`; matching is case-sensitive.
struct Text {
    const std::uint8_t* data;
    std::size_t length;

    bool is(const char* word) const { return text_equals(data, length, word); }
    bool empty() const { return length == 0; }
    bool starts_with(const char* prefix) const {
        const std::size_t n = std::strlen(prefix);
        return length >= n && std::memcmp(data, prefix, n) == 0;
    }
    bool contains(const char* part) const {
        const std::size_t n = std::strlen(part);
        if (n > length)
            return false;
        for (std::size_t i = 0; i + n <= length; ++i) {
            if (std::memcmp(data + i, part, n) == 0)
                return true;
        }
        return false;
    }
};

enum Group : std::uint32_t { kNeedsYou = 0, kWorking = 1, kIdle = 2 };
enum Outcome : std::uint32_t { kLive = 0, kEnded = 1, kFailed = 2 };
// These values leave through the C interface as plain integers, so existing ones must not be
// renumbered. Some names carry the longer prefix because unscoped enumerators share one namespace,
// where kIdle, kEnded and kFailed are already taken.
enum Activity : std::uint32_t {
    kActivityIdle = 0,
    kRunning = 1,
    kWaiting = 2,
    kFinished = 3,
    kActivityFailed = 4,
    kInterrupted = 5,
    kActivityEnded = 6,
};
// The classes from kLineLimit on, and kStale, come only from exact entries in kFailureCodes; the
// word patterns in failure_class never yield them.
enum ErrorClass : std::uint32_t {
    kOther = 0,
    kHostBusy = 1,
    kTimeout = 2,
    kPermission = 3,
    kNotFound = 4,
    kNotInstalled = 5,
    kSignIn = 6,
    kInvalid = 7,
    kStale = 8,
    kLineLimit = 9,
    kInputLimit = 10,
    kSessionEnded = 11,
    kSessionBusy = 12,
    kVersion = 13,
    kConfirmation = 14,
    kDecisionUncertain = 15,
};

struct Summary {
    std::uint32_t group;
    std::uint32_t outcome;
    Text activity;
    std::uint32_t need;
};

// Reads the words into an outcome first, then whether work is going on, and last the group, which
// depends on both.
Summary session_summary(Text status, Text last, Text activity, bool exit_present,
                        std::int32_t exit_status, std::uint32_t need) {
    // A saved session is judged by its last known status. Without one, the words "saved history"
    // stand, match none of the tests below and leave the session live and idle unless activity or
    // need says otherwise.
    const Text p = status.is("saved history") && !last.empty() ? last : status;
    // A non-zero status counts as failure except for these three, the same ones that
    // pelko_exit_outcome in carrier_policy.cpp sets apart. The two lists have to change together
    // or the answers will disagree.
    const bool exit_failed = exit_present && exit_status != 0 && exit_status != 130 &&
                             exit_status != 137 && exit_status != 143;
    const bool finished_word = p.is("ended") || p.is("exited") || p.is("stopped");
    std::uint32_t outcome = kLive;
    // The exit status matters only beside a finished word: "exited" with status 1 is kFailed,
    // "exited" with 137 is kEnded, and "running" with status 1 stays kLive.
    if (p.is("failed") || activity.is("failed") || (finished_word && exit_failed)) {
        outcome = kFailed;
    } else if (finished_word) {
        outcome = kEnded;
    }
    bool busy = false;
    // A non-empty activity decides alone, so "running" with activity "finished" is not busy. The
    // status word is used only when there is no activity.
    if (!activity.empty()) {
        busy = activity.is("working") || activity.is("waiting") || activity.is("stopping");
    } else {
        busy = p.is("starting") || p.is("running");
    }
    std::uint32_t group = kIdle;
    // Failure or need comes before work in progress, so a busy session with a need is listed under
    // kNeedsYou. An ended session without a need is kIdle even if its activity still says
    // "working".
    if (outcome == kFailed || need != 0) {
        group = kNeedsYou;
    } else if (busy && outcome == kLive) {
        group = kWorking;
    }
    return {group, outcome, activity, need};
}

// Exact codes, looked up before the patterns in failure_class. Several entries exist to override a
// pattern: "UnknownApproval" would otherwise be kNotFound, "MemoryLimit" kInvalid and
// "PermissionConfirmationRequired" kPermission. An entry given kHostBusy also makes
// pelko_receipt_retry repeat a request that is not direct.
constexpr NamedEntry kFailureCodes[] = {
    {"ApprovalAlreadyHandled", kStale},
    {"UnknownApproval", kStale},
    {"CanonicalLineLimit", kLineLimit},
    {"InputLimit", kInputLimit},
    {"SessionEnded", kSessionEnded},
    {"WrongTarget", kSessionEnded},
    {"InputBusy", kSessionBusy},
    {"LaunchPending", kSessionBusy},
    {"MemoryLimit", kHostBusy},
    {"OutOfMemory", kHostBusy},
    {"PublicationPending", kHostBusy},
    {"HostCapacity", kHostBusy},
    {"RelayCapacity", kHostBusy},
    {"IncompatibleHostState", kVersion},
    {"UnsupportedVersion", kVersion},
    {"HostUpdateRequired", kVersion},
    {"ConfirmationRequired", kConfirmation},
    {"PermissionConfirmationRequired", kConfirmation},
    {"DeviceNotApproved", kPermission},
    {"DeviceRevoked", kPermission},
    {"ExecutableNotExecutable", kInvalid},
    {"ProjectPathOutside", kInvalid},
    {"ResumeNotSupported", kInvalid},
    {"AgentSocket", kInvalid},
    {"ProjectUnreadable", kPermission},
    {"TerminalLimit", kHostBusy},
    {"AgentRefused", kPermission},
    {"ProviderVersionOlder", kVersion},
    {"ProviderVersionOutOfRange", kVersion},
    {"ProviderVersionUnavailable", kVersion},
    {"ProviderConformanceFailed", kVersion},
    {"ProjectHoldsHostState", kPermission},
    {"ApprovalRefusedByPolicy", kPermission},
    {"DecisionMayHaveBeenSent", kDecisionUncertain},
    {"SessionStopping", kSessionEnded},
    {"UnknownOperation", kVersion},
    {"EmptyInput", kInvalid},
    {"RelativePath", kInvalid},
    {"ProjectNotDirectory", kInvalid},
};

// Takes the first match, so the order of the tests is part of the result: "StorageTimeout" is
// kHostBusy, "AuthTimeout" is kTimeout, "LoginDenied" is kPermission and "InvalidLogin" is
// kSignIn. Moving a test or widening a word can change the class of codes that match more than
// one.
std::uint32_t failure_class(Text code) {
    const NamedEntry exact = table_find(kFailureCodes, code.data, code.length);
    if (exact.name != nullptr)
        return exact.value;
    if (code.starts_with("Storage"))
        return kHostBusy;
    if (code.contains("Timeout") || code.contains("Deadline"))
        return kTimeout;
    if (code.contains("Unauthorized") || code.contains("Forbidden") || code.contains("Denied") ||
        code.contains("Permission")) {
        return kPermission;
    }
    if (code.contains("NotFound") || code.starts_with("Unknown"))
        return kNotFound;
    if (code.contains("Missing") || code.contains("NotInstalled"))
        return kNotInstalled;
    if (code.contains("SignIn") || code.contains("Auth") || code.contains("Login"))
        return kSignIn;
    // "Limit" is tested last, so it catches only limits that neither the table nor an earlier
    // pattern has claimed.
    if (code.starts_with("Invalid") || code.contains("Malformed") || code.contains("Limit")) {
        return kInvalid;
    }
    return kOther;
}

bool flag_ok(std::uint32_t value) {
    return value <= 1;
}

// Checks of the three session words and the output they are compared against.
bool words_ok(const std::uint8_t* status, ptrdiff_t status_length, const std::uint8_t* last,
              ptrdiff_t last_length, const std::uint8_t* activity, ptrdiff_t activity_length,
              const void* out, std::size_t out_size) {
    // `out_size` is passed in because the two callers have outputs of different sizes, a summary
    // record and a single integer.
    if (out == nullptr || !range_ok(status, status_length) || !range_ok(last, last_length) ||
        !range_ok(activity, activity_length)) {
        return false;
    }
    return !overlaps(status, usize(status_length), out, out_size) &&
           !overlaps(last, usize(last_length), out, out_size) &&
           !overlaps(activity, usize(activity_length), out, out_size);
}

Text text_of(const std::uint8_t* data, ptrdiff_t length) {
    return {data, usize(length)};
}

// Display names ----------------------------------------------------------------------------

bool forbidden_code_point(std::uint32_t cp) {
    // Control characters, the soft hyphen, zero-width characters, direction controls, line and
    // paragraph separators, the byte order mark and the annotation marks. U+200D lies in one of
    // these ranges, so emoji sequences built with the zero-width joiner are refused too.
    return cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f) || cp == 0xad || cp == 0x61c || cp == 0x180e ||
           (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
           (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff || (cp >= 0xfff9 && cp <= 0xfffb);
}

bool combining_mark(std::uint32_t cp) {
    // Goes by the Unicode blocks set aside for combining marks. A mark that belongs to one
    // script's own block, such as the Arabic vowel signs, is not counted and resets the run in
    // display_name_valid.
    return (cp >= 0x300 && cp <= 0x36f) || (cp >= 0x1ab0 && cp <= 0x1aff) ||
           (cp >= 0x1dc0 && cp <= 0x1dff) || (cp >= 0x20d0 && cp <= 0x20ff) ||
           (cp >= 0xfe20 && cp <= 0xfe2f);
}

// Decodes one code point of text already known to be valid UTF-8.
std::uint32_t next_code_point(const std::uint8_t* text, std::size_t& i) {
    const std::uint8_t c = text[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte alone tells how many bytes follow, and they are read without a bound. That is
    // why display_name_valid runs utf8_valid first; cut-off text would be read past its end. For
    // e2 80 8b the value goes from 2 to 0x80 to 0x200b.
    std::size_t extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : 3;
    std::uint32_t cp = c & (extra == 1 ? 0x1f : extra == 2 ? 0x0f : 0x07);
    for (std::size_t k = 1; k <= extra; ++k)
        cp = cp << 6 | (text[i + k] & 0x3f);
    i += extra + 1;
    return cp;
}

// Folds ASCII letters of `text` only, so `word` must be given in lower case or it can never match.
bool equals_folded(const std::uint8_t* text, std::size_t length, const char* word) {
    if (length != std::strlen(word))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<std::uint8_t>(c - 'A' + 'a');
        if (c != static_cast<std::uint8_t>(word[i]))
            return false;
    }
    return true;
}

bool display_name_valid(const std::uint8_t* text, std::size_t length) {
    // The limit counts bytes, not characters: 64 ASCII letters fit, but only 21 characters of
    // three bytes each.
    if (length < 1 || length > 64 || !utf8_valid(text, length))
        return false;
    std::size_t run = 0;
    for (std::size_t i = 0; i < length;) {
        const std::uint32_t cp = next_code_point(text, i);
        if (forbidden_code_point(cp))
            return false;
        // Two marks in a row are accepted and a third is refused. Any code point that is not a
        // mark starts the count again.
        run = combining_mark(cp) ? run + 1 : 0;
        if (run >= 3)
            return false;
    }
    // Spaces are trimmed for the comparison only, so " This Computer " is refused like the bare
    // words. Other names keep their outer spaces and are not refused for them.
    std::size_t start = 0, end = length;
    while (start < end && text[start] == ' ')
        ++start;
    while (end > start && text[end - 1] == ' ')
        --end;
    const std::uint8_t* trimmed = text + start;
    return !equals_folded(trimmed, end - start, "this computer") &&
           !equals_folded(trimmed, end - start, "another device");
}

} // namespace

extern "C" pelko_status pelko_session_group(const uint8_t* status, ptrdiff_t status_length,
                                            const uint8_t* last_status,
                                            ptrdiff_t last_status_length, const uint8_t* activity,
                                            ptrdiff_t activity_length, uint32_t exit_present,
                                            int32_t exit_status, uint32_t need,
                                            pelko_session_summary_out* out) {
    if (!words_ok(status, status_length, last_status, last_status_length, activity, activity_length,
                  out, sizeof *out) ||
        !flag_ok(exit_present) || need > 2) {
        return PELKO_BAD_ARGUMENT;
    }
    const Summary summary =
        session_summary(text_of(status, status_length), text_of(last_status, last_status_length),
                        text_of(activity, activity_length), exit_present == 1, exit_status, need);
    out->group = summary.group;
    out->outcome = summary.outcome;
    return PELKO_OK;
}

extern "C" pelko_status pelko_session_activity(const uint8_t* status, ptrdiff_t status_length,
                                               const uint8_t* last_status,
                                               ptrdiff_t last_status_length,
                                               const uint8_t* activity, ptrdiff_t activity_length,
                                               uint32_t exit_present, int32_t exit_status,
                                               uint64_t need_and_flag, uint32_t* out) {
    // Two arguments share one integer: need in the low half, the flag in the high half, so
    // 0x100000002 is need 2 with flag 1. The flag keeps its full width so that a stray high bit is
    // refused below.
    const auto need = static_cast<std::uint32_t>(need_and_flag & 0xffffffffu);
    const std::uint64_t flag = need_and_flag >> 32;
    if (!words_ok(status, status_length, last_status, last_status_length, activity, activity_length,
                  out, sizeof *out) ||
        !flag_ok(exit_present) || need > 2 || flag > 1) {
        return PELKO_BAD_ARGUMENT;
    }
    const Summary summary =
        session_summary(text_of(status, status_length), text_of(last_status, last_status_length),
                        text_of(activity, activity_length), exit_present == 1, exit_status, need);
    // The outcome goes before need, unlike in the group: a failed session with a need is in
    // kNeedsYou, yet its activity is kActivityFailed. kWaiting comes from need alone; the activity
    // word "waiting" without a need counts as busy and gives kRunning. "finished" and
    // "interrupted" show only with the flag set, otherwise the answer stays kActivityIdle.
    std::uint32_t result = kActivityIdle;
    if (summary.outcome == kFailed) {
        result = kActivityFailed;
    } else if (summary.outcome == kEnded) {
        result = kActivityEnded;
    } else if (need != 0) {
        result = kWaiting;
    } else if (summary.group == kWorking) {
        result = kRunning;
    } else if (flag == 1 && summary.activity.is("finished")) {
        result = kFinished;
    } else if (flag == 1 && summary.activity.is("interrupted")) {
        result = kInterrupted;
    }
    *out = result;
    return PELKO_OK;
}

extern "C" pelko_status pelko_failure_class_entry(const uint8_t* code, ptrdiff_t code_length,
                                                  uint32_t* out) {
    if (!input_and_output_ok(code, code_length, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    *out = failure_class(text_of(code, code_length));
    return PELKO_OK;
}

extern "C" pelko_status pelko_receipt_retry(uint32_t direct, uint32_t succeeded,
                                            const uint8_t* state, ptrdiff_t state_length,
                                            const uint8_t* code, ptrdiff_t code_length,
                                            uint32_t not_dispatched, uint32_t attempt,
                                            pelko_receipt_retry_out* out) {
    if (out == nullptr || !range_ok(state, state_length) || !range_ok(code, code_length) ||
        !flag_ok(direct) || !flag_ok(succeeded) || !flag_ok(not_dispatched)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (overlaps(state, usize(state_length), out, sizeof *out) ||
        overlaps(code, usize(code_length), out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    // A pending receipt is due for another try whatever `succeeded` says.
    bool due = text_of(state, state_length).is("pending");
    // A direct failure is due unless `not_dispatched` is set, and its code is not read. Any other
    // failure is due only when its code falls in kHostBusy.
    if (!due && succeeded == 0) {
        due = direct == 1 ? not_dispatched == 0
                          : failure_class(text_of(code, code_length)) == kHostBusy;
    }
    out->retry = due ? 1 : 0;
    out->delay_ms = 0;
    if (due) {
        // Doubles from 250: attempt 4 waits 4000, and from attempt 5 on 8000 is cut to 5000. The
        // bound on the shift also keeps a large attempt from exceeding the width of the type.
        const std::uint32_t shift = attempt < 5 ? attempt : 5;
        const std::uint32_t delay = 250u << shift;
        out->delay_ms = delay < 5000 ? delay : 5000;
    }
    return PELKO_OK;
}

extern "C" pelko_status pelko_account_state(uint32_t enabled, uint32_t authentication,
                                            const pelko_account_window* windows, ptrdiff_t count,
                                            int64_t now, uint32_t* out) {
    static_assert(sizeof(pelko_account_window) == 24);
    static_assert(offsetof(pelko_account_window, capacity) == 16);
    // `count` is bounded before it is multiplied, so the byte size below cannot come from a
    // negative number.
    if (out == nullptr || !flag_ok(enabled) || count < 0 || count > PELKO_ACCOUNT_MAX_WINDOWS) {
        return PELKO_BAD_ARGUMENT;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(pelko_account_window);
    if (!range_ok(windows, bytes) || overlaps(windows, bytes, out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint32_t state = 8; // signedIn
    // The first condition that holds wins: a disabled account hides its authentication, and a
    // problem with authentication hides the windows. Values 2 to 4 pass through unchanged, so they
    // must keep matching the answer codes; 0 or anything above 4 becomes 1.
    if (enabled == 0) {
        state = 0;
    } else if (authentication >= 2 && authentication <= 4) {
        state = authentication; // identityChanged, checkFailed, needsAttention
    } else if (authentication != 1) {
        state = 1;
    } else if (count == 0) {
        state = 5;
    } else {
        bool stale = false, limited = false;
        for (ptrdiff_t i = 0; i < count; ++i) {
            // A window is stale from the very moment `fresh_until` equals `now`. One stale window
            // outranks a limited one, even if they are different windows.
            stale = stale || windows[i].fresh_until <= now;
            limited = limited || windows[i].capacity == 2;
        }
        state = stale ? 6 : limited ? 7 : 8;
    }
    *out = state;
    return PELKO_OK;
}

extern "C" pelko_status pelko_window_state(const int64_t* times, int64_t now, uint32_t* out) {
    // `times` must hold two values. A first value of zero or less gives 0 whatever the second is;
    // otherwise `now` equal to the second already gives 1.
    if (times == nullptr || out == nullptr ||
        overlaps(times, 2 * sizeof *times, out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (times[0] <= 0) {
        *out = 0;
    } else {
        *out = now < times[1] ? 2 : 1;
    }
    return PELKO_OK;
}

extern "C" pelko_status pelko_display_name_valid(const uint8_t* text, ptrdiff_t length,
                                                 uint32_t* out) {
    // A refused name is still PELKO_OK with 0 in `out`; the error status speaks only of the
    // arguments.
    if (!input_and_output_ok(text, length, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    *out = display_name_valid(text, usize(length)) ? 1 : 0;
    return PELKO_OK;
}

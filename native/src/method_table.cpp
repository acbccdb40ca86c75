/*
 * Holds the fixed table of method names with their property bits, and finds a method by name or
 * describes it by code. A method's code is its row number, so the row order is part of the
 * interface. The compiler checks the table and builds an index that groups codes by name length;
 * `method_lookup` searches one such group, and the C functions below check their arguments before
 * using it or the table. All of the data is constant, so calls share no changing state and need no
 * set order.
 */
#include "method_table.h"

#include "common.h"

#include <pelko/method.h>

namespace pelko::native {
namespace {

// Short names for the public property bits, which rows combine with "|". A row with 0 has none of
// them.
constexpr std::uint32_t kSent = PELKO_METHOD_SENT;
constexpr std::uint32_t kCommand = PELKO_METHOD_COMMAND;
constexpr std::uint32_t kReadRetry = PELKO_METHOD_READ_RETRY;
constexpr std::uint32_t kNativeBody = PELKO_METHOD_NATIVE_BODY;

// The name is a NUL-terminated literal. Its length is not stored but worked out by `length_of`
// where needed.
struct Method {
    const char* name;
    std::uint32_t properties;
};

// In code order: a method's code is its row. Codes never travel on the wire, but they are fixed.
constexpr Method kMethods[] = {
    {"hello", kSent | kReadRetry},                     // 0
    {"stats", 0},                                      // 1
    {"host.identity", kSent},                          // 2
    {"host.observation.read", 0},                      // 3
    {"host.observation.subscribe", 0},                 // 4
    {"host.observation.unsubscribe", 0},               // 5
    {"relay.status", kSent},                           // 6
    {"relay.enable_v2", kSent | kCommand},             // 7
    {"relay.retire_legacy", kSent | kCommand},         // 8
    {"host.catalog", kSent | kReadRetry},              // 9
    {"host.provider", kSent | kReadRetry},             // 10
    {"host.directories", kSent | kReadRetry},          // 11
    {"host.models", kSent | kReadRetry},               // 12
    {"host.accounts.read", kSent | kReadRetry},        // 13
    {"host.accounts.configure", kSent | kCommand},     // 14
    {"host.accounts.refresh", kSent | kReadRetry},     // 15
    {"host.accounts.login", kSent | kCommand},         // 16
    {"host.accounts.disconnect", kSent | kCommand},    // 17
    {"host.accounts.cancel", kSent | kCommand},        // 18
    {"device.invite", kSent | kCommand},               // 19
    {"device.invite.revoke", kSent | kCommand},        // 20
    {"device.list", kSent},                            // 21
    {"device.approve", kSent | kCommand},              // 22
    {"device.revoke", kSent | kCommand},               // 23
    {"device.enroll", kSent | kCommand},               // 24
    {"device.status", kSent},                          // 25
    {"draft.recipients", 0},                           // 26
    {"draft.list", 0},                                 // 27
    {"draft.read", 0},                                 // 28
    {"draft.offer", 0},                                // 29
    {"draft.cancel", 0},                               // 30
    {"push.status", kSent},                            // 31
    {"push.authorize", kSent},                         // 32
    {"push.register", kSent | kCommand},               // 33
    {"push.disable", kSent | kCommand},                // 34
    {"model.plan", 0},                                 // 35
    {"command.receipt", kSent},                        // 36
    {"asset.begin", kSent},                            // 37
    {"asset.chunk", kSent},                            // 38
    {"asset.finish", kSent},                           // 39
    {"asset.import", kSent},                           // 40
    {"asset.discard", kSent},                          // 41
    {"asset.status", kSent},                           // 42
    {"asset.read", kSent},                             // 43
    {"project.list", kSent | kReadRetry},              // 44
    {"project.read", kSent | kReadRetry},              // 45
    {"project.git", kReadRetry},                       // 46
    {"session.list", kSent | kReadRetry},              // 47
    {"session.status", kSent | kReadRetry},            // 48
    {"session.events", kSent},                         // 49
    {"session.sync", kSent},                           // 50
    {"fleet.next", kSent},                             // 51
    {"terminal.snapshot", 0},                          // 52
    {"session.start", kSent},                          // 53
    {"session.input", kSent},                          // 54
    {"session.message", kSent},                        // 55
    {"session.configure", kSent},                      // 56
    {"session.message.check", kSent},                  // 57
    {"session.answer", kSent},                         // 58
    {"session.approve", kSent},                        // 59
    {"session.deny", kSent},                           // 60
    {"session.resume", kSent},                         // 61
    {"session.activity", kSent | kReadRetry},          // 62
    {"attention.list", kSent | kReadRetry},            // 63
    {"attention.cleared", kSent | kReadRetry},         // 64
    {"attention.subscribe", kSent},                    // 65
    {"attention.unsubscribe", 0},                      // 66
    {"attention.ack", kSent},                          // 67
    {"attention.handled", kSent},                      // 68
    {"session.interrupt", kSent},                      // 69
    {"session.stop", kSent},                           // 70
    {"session.kill", kSent},                           // 71
    {"session.resize", kSent},                         // 72
    {"session.subscribe", kSent},                      // 73
    {"session.unsubscribe", 0},                        // 74
    {"preview.create", kSent},                         // 75
    {"preview.revoke", kSent},                         // 76
    {"preview.read", kSent},                           // 77
    {"preview.status", 0},                             // 78
    {"preview.open", 0},                               // 79
    {"preview.send", 0},                               // 80
    {"preview.close", 0},                              // 81
    {"tunnel.open", 0},                                // 82
    {"tunnel.send", 0},                                // 83
    {"tunnel.close", 0},                               // 84
    {"host.trust.status", 0},                          // 85
    {"repo.status", kSent | kNativeBody | kReadRetry}, // 86
    {"repo.forge", kSent | kNativeBody | kReadRetry},  // 87
    {"repo.ship", kSent | kNativeBody},                // 88
    {"host.ports", kSent | kNativeBody | kReadRetry},  // 89
    {"preview.fetch", 0},                              // 90
    {"host.status", kSent | kReadRetry},               // 91
    {"host.rename", kSent | kCommand},                 // 92
    {"host.pause", kSent | kCommand},                  // 93
    {"host.accounts.code", kSent | kCommand},          // 94
    {"host.accounts.route", kSent | kReadRetry},       // 95
    {"host.worktree_name", kSent | kReadRetry},        // 96
    {"host.search", kSent | kReadRetry},               // 97
    {"host.storage.reset", kCommand},                  // 98
    {"push.activity", kSent | kCommand},               // 99
    {"session.permission", kSent},                     // 100
    {"permission.challenge", kSent},                   // 101
    {"presence.report", kSent},                        // 102
    {"attention.opened", kSent},                       // 103
    {"notification.settings", kReadRetry},             // 104
    {"notification.configure", kCommand},              // 105
    {"terminal.watch", 0},                             // 106
    {"terminal.geometry", 0},                          // 107
    {"terminal.unwatch", 0},                           // 108
    {"device.subscribe", 0},                           // 109
    {"device.unsubscribe", 0},                         // 110
    {"terminal.history", kReadRetry},                  // 111
    {"device.status.subscribe", kSent},                // 112
    {"api.list", kReadRetry},                          // 113
    {"api.describe", kReadRetry},                      // 114
    {"host.accounts.usage", 0},                        // 115
    {"session.unqueue", kSent},                        // 116
    {"owner.confirmation.list", kSent | kReadRetry},   // 117
    {"owner.confirmation.wait", kSent},                // 118
    {"owner.confirmation.confirm", kSent},             // 119
    {"owner.confirmation.decline", kSent},             // 120
    {"owner.app.prove", kSent},                        // 121
    {"grant.create", kSent},                           // 122
    {"grant.narrow", 0},                               // 123
    {"grant.revoke", kSent},                           // 124
    {"grant.list", kSent | kReadRetry},                // 125
    {"grant.explain", kSent | kReadRetry},             // 126
    {"policy.show", kSent | kReadRetry},               // 127
    {"policy.set", kSent},                             // 128
    {"contact.invite", kSent | kCommand},              // 129
    {"contact.accept", kSent | kCommand},              // 130
    {"contact.approve", kSent | kCommand},             // 131
    {"contact.reject", kSent | kCommand},              // 132
    {"contact.list", kSent | kReadRetry},              // 133
    {"contact.show", kSent | kReadRetry},              // 134
    {"contact.revoke", kSent | kCommand},              // 135
    {"contact.trust", kSent | kCommand},               // 136
    {"contact.ask", kSent | kCommand},                 // 137
    {"gateway.issue", 0},                              // 138
    {"gateway.list", kReadRetry},                      // 139
    {"gateway.revoke", 0},                             // 140
    {"gateway.decide", 0},                             // 141
    {"agent.a2a", 0},                                  // 142
    {"home.show", kSent | kReadRetry},                 // 143
    {"home.set", kSent},                               // 144
    {"card.list", kSent | kReadRetry},                 // 145
    {"card.set", kSent},                               // 146
    {"repo.approve_hooks", kSent | kCommand},          // 147
    {"fleet.task", 0},                                 // 148
};

constexpr std::size_t kCount = sizeof kMethods / sizeof kMethods[0];
// Ties the public count to the rows, so adding a method without raising the count stops the build.
// With 149 rows, both the codes and the positions in the index fit in 8 bits.
static_assert(kCount == PELKO_METHOD_COUNT);

// Written out because `std::strlen` is not guaranteed to work in a constant expression, and the
// table checks run in the compiler.
constexpr std::size_t length_of(const char* text) {
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Stops at the first difference or at the end of either text. The last comparison then separates a
// name from a longer one that starts with it: "device.status" and "device.status.subscribe" agree
// up to index 13, where one has a NUL and the other a dot.
constexpr bool same(const char* a, const char* b) {
    std::size_t i = 0;
    for (; a[i] != 0 && b[i] != 0; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return a[i] == b[i];
}

// The length limits matter beyond style: `make_index` and `method_lookup` cover only lengths up to
// the maximum, so a longer name would be in the table yet impossible to find.
constexpr bool name_ok(const char* name) {
    const std::size_t n = length_of(name);
    if (n < PELKO_METHOD_MIN_LENGTH || n > PELKO_METHOD_MAX_LENGTH)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = name[i];
        // Capitals, hyphens and spaces are refused. Lookup compares exact bytes, so a caller's
        // name has to be in lower case too.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_')) {
            return false;
        }
    }
    return true;
}

// Runs only in the compiler, through the assertion below, so its nested loops cost nothing at run
// time.
constexpr bool table_ok() {
    std::size_t commands = 0, retries = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (!name_ok(kMethods[i].name))
            return false;
        // Starting at `i + 1` compares each pair once. With a duplicate name, lookup would find
        // only the lower code and the other row could not be reached by name.
        for (std::size_t j = i + 1; j < kCount; ++j) {
            if (same(kMethods[i].name, kMethods[j].name))
                return false;
        }
        const auto p = kMethods[i].properties;
        // A method may be a command or open to a read retry, but not both.
        if ((p & kCommand) && (p & kReadRetry))
            return false;
        commands += (p & kCommand) ? 1 : 0;
        retries += (p & kReadRetry) ? 1 : 0;
    }
    // The totals are a guard against accidental edits: setting or clearing one of these two bits
    // in a row changes a total and stops the build until the number here is changed as well. A
    // swap that keeps both totals is not noticed.
    return commands == 27 && retries == 35;
}
static_assert(table_ok());

// Lengths run from 0 to the maximum, which takes maximum + 1 entries. The one extra entry lets
// `first[length + 1]` end the group of the longest names too.
constexpr std::size_t kLengths = PELKO_METHOD_MAX_LENGTH + 2;

// Codes ordered by name length, and for each length the first position of that length, so a
// lookup compares only the names of its own length.
struct Index {
    // Holds method codes, not positions; within one length they rise, because `make_index` goes
    // through the codes in order.
    std::uint8_t by_length[kCount]{};
    // The group for a length runs from `first[length]` up to, but not including, `first[length +
    // 1]`. Equal neighbours mean that no name has that length.
    std::uint8_t first[kLengths]{};
};

// Makes one pass over the table for each length. The only names of 5 characters are "hello" and
// "stats", and none is shorter, so `first[5]` is 0 and `first[6]` is 2. No name has 6 or 7
// characters, so `first[7]` and `first[8]` are 2 as well, and the codes 113, 144 and 146 of the
// 8-character names follow from position 2.
constexpr Index make_index() {
    Index index{};
    std::size_t at = 0;
    for (std::size_t length = 0; length < kLengths; ++length) {
        // Must be stored before the inner loop moves `at`, as it marks where this length begins.
        index.first[length] = static_cast<std::uint8_t>(at);
        for (std::size_t code = 0; code < kCount; ++code) {
            if (length_of(kMethods[code].name) == length) {
                // Each name has exactly one length within the covered range, so `at` ends at
                // `kCount` and every slot is filled once.
                index.by_length[at++] = static_cast<std::uint8_t>(code);
            }
        }
    }
    return index;
}

constexpr Index kIndex = make_index();

// The size of the largest group is the most name comparisons one lookup can need.
constexpr std::size_t largest_group() {
    std::size_t largest = 0;
    for (std::size_t length = 0; length + 1 < kLengths; ++length) {
        const std::size_t n = kIndex.first[length + 1] - kIndex.first[length];
        if (n > largest)
            largest = n;
    }
    return largest;
}
// Pins that worst case. A new or renamed method that makes the largest group bigger stops the
// build, so the added cost has to be accepted by changing the number.
static_assert(largest_group() == 25);

// The family is the part before the first dot: 4 for "host.accounts.read", whose second dot plays
// no role. A name without a dot is its own family, so "hello" gives 5.
std::size_t family_length(const char* name) {
    std::size_t n = 0;
    while (name[n] != 0 && name[n] != '.')
        ++n;
    return n;
}

// The command and read-retry checks accept 1 to 64 bytes and then need a real method.
pelko_status checked_lookup(const uint8_t* name, ptrdiff_t length, const void* out,
                            std::uint8_t* code) {
    // `out` is the caller's result byte. It is tested for null and overlap here but not written,
    // which is why its type does not matter.
    if (out == nullptr || name == nullptr || !range_ok(name, length))
        return PELKO_BAD_ARGUMENT;
    // This limit belongs to the check functions. A name within it but longer than the longest
    // method name goes on to `method_lookup`, which refuses it.
    if (length < 1 || length > PELKO_METHOD_CHECK_MAX_LENGTH)
        return PELKO_BAD_ARGUMENT;
    if (overlaps(name, usize(length), out, 1))
        return PELKO_BAD_ARGUMENT;
    // An unknown name is an error here, unlike in `pelko_method_code`, which reports it as a
    // normal result.
    if (!method_lookup(name, usize(length), code))
        return PELKO_BAD_ARGUMENT;
    return PELKO_OK;
}

} // namespace

// Takes the name by length, with no NUL needed. `*code` is written only when a method is found.
bool method_lookup(const std::uint8_t* name, std::size_t length, std::uint8_t* code) {
    // Must come before the index is used: a length above the maximum would read past the end of
    // `first`.
    if (length < PELKO_METHOD_MIN_LENGTH || length > PELKO_METHOD_MAX_LENGTH)
        return false;
    for (std::size_t at = kIndex.first[length]; at < kIndex.first[length + 1]; ++at) {
        const std::uint8_t candidate = kIndex.by_length[at];
        // Every candidate in this group has exactly `length` characters, so comparing that many
        // bytes is a full match and not just a prefix.
        if (std::memcmp(kMethods[candidate].name, name, length) == 0) {
            *code = candidate;
            return true;
        }
    }
    return false;
}

// A code past the table gives 0, which is also the value of methods without properties, so 0 does
// not prove that a code is unknown.
std::uint32_t method_properties(std::uint8_t code) {
    return code < kCount ? kMethods[code].properties : 0;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_method_code(const uint8_t* name, ptrdiff_t length, uint8_t* found,
                                          uint8_t* code) {
    // The two results must be separate bytes, or storing the code would overwrite the flag.
    if (found == nullptr || code == nullptr || found == code || !range_ok(name, length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto size = usize(length);
    // Neither result may lie inside the name, which is input and must stay unchanged.
    if (overlaps(name, size, found, 1) || overlaps(name, size, code, 1))
        return PELKO_BAD_ARGUMENT;
    std::uint8_t result = 0;
    // An unknown name still returns `PELKO_OK`, with both results 0. Since 0 is also the code of
    // "hello", the caller has to look at `found` before using `code`.
    const bool hit = method_lookup(name, size, &result);
    *found = hit ? 1 : 0;
    *code = hit ? result : 0;
    return PELKO_OK;
}

// Valid codes run from 0 to one less than this, so a caller can list the methods by passing each
// to `pelko_method_describe`.
extern "C" uint32_t pelko_method_count(void) {
    return PELKO_METHOD_COUNT;
}

extern "C" pelko_status pelko_method_describe(uint32_t code, pelko_method_info* info) {
    // `info` is left untouched when the code is out of range.
    if (info == nullptr || code >= kCount)
        return PELKO_BAD_ARGUMENT;
    const auto& method = kMethods[code];
    // Points into the constant table, so it stays valid for as long as the library is loaded and
    // must not be freed.
    info->name = reinterpret_cast<const uint8_t*>(method.name);
    info->name_length = static_cast<ptrdiff_t>(length_of(method.name));
    // Counted from the start of the same name, so the family needs no pointer of its own. For
    // "device.status.subscribe" the lengths are 23 and 6.
    info->family_length = static_cast<ptrdiff_t>(family_length(method.name));
    info->code = code;
    info->properties = method.properties;
    return PELKO_OK;
}

// Tells whether an existing method is a command, not whether the name exists. "device.invite"
// gives 1 and "session.start" gives 0, while an unknown name returns an error and leaves `*flag`
// as it was.
extern "C" pelko_status pelko_command_known(const uint8_t* name, ptrdiff_t length, uint8_t* flag) {
    std::uint8_t code = 0;
    if (auto status = checked_lookup(name, length, flag, &code); status != PELKO_OK)
        return status;
    *flag = (kMethods[code].properties & kCommand) ? 1 : 0;
    return PELKO_OK;
}

// The same answer under a second name, including the errors and the untouched flag on failure.
extern "C" pelko_status pelko_command_is_marked(const uint8_t* name, ptrdiff_t length,
                                                uint8_t* flag) {
    return pelko_command_known(name, length, flag);
}

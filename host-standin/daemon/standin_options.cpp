/*
 * Turns the daemon's argument list into a DaemonOptions value or throws UsageError at the first
 * thing that does not fit. DaemonOptions::parse looks at the first argument: a word without
 * leading dashes hands the whole list to parseSubcommand, and anything else is read by a Cursor
 * that moves strictly forward. In the daemon form a flag is therefore accepted only at its own
 * place, while parseSubcommand fixes the place of the verb and `--state-dir` and then takes the
 * remaining flags in any order from a grammar table. Neither path touches the disk; the checks
 * concern spelling, order, presence and form.
 */
#include "host-standin/daemon/standin_options.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace pelko::standin {
namespace {

// One policy flag with its accepted values and the Policy member that receives the chosen one. The
// pointer to member lets parse fill four different fields with a single loop.
struct Choice {
    std::string_view flag;
    std::array<std::string_view, 3> values;
    std::string DaemonOptions::Policy::*field;
};

// The service definition's order; the store key sits between confinement and mailbox.
constexpr std::array<std::string_view, 5> kPolicyFlags = {"--owner-proof", "--session-confinement",
                                                          "--store-key", "--relay-mailbox-access",
                                                          "--relay-registration"};

// The rows must follow the order of kPolicyFlags with `--store-key` left out, because parse pairs
// the two tables by position. A swapped row would check a flag's value against another flag's list
// and store it in the wrong field.
const std::array<Choice, 4> kChoices = {{
    {"--owner-proof", {"required", "session", ""}, &DaemonOptions::Policy::ownerProof},
    {"--session-confinement",
     {"state", "project", "none"},
     &DaemonOptions::Policy::sessionConfinement},
    {"--relay-mailbox-access",
     {"keys", "transition", ""},
     &DaemonOptions::Policy::relayMailboxAccess},
    {"--relay-registration", {"v2", "v1", ""}, &DaemonOptions::Policy::relayRegistration},
}};

constexpr std::array<std::string_view, 2> kStoreKeys = {"file", "os"};

// A read position over the argument list. It keeps a reference and no copy, so the vector must
// outlive the cursor.
class Cursor {
  public:
    explicit Cursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool done() const { return at_ == arguments_.size(); }
    // False at the end of the list, so optional flags can be probed without a separate bounds
    // check.
    bool next(std::string_view flag) const { return !done() && arguments_[at_] == flag; }
    // The value after `flag`, which must stand next.
    std::string take(std::string_view flag) {
        // The message depends on why the flag is not next: the list has run out, or another
        // argument stands in its place.
        if (!next(flag))
            throw UsageError(done() ? "missing " + std::string(flag)
                                    : "unexpected argument " + arguments_[at_] + ", expected " +
                                          std::string(flag));
        if (at_ + 1 == arguments_.size())
            throw UsageError(std::string(flag) + " needs a value");
        // Steps over flag and value together, then looks back one place. With the flag at index 0,
        // at_ becomes 2 and the value returned is arguments_[1].
        at_ += 2;
        return arguments_[at_ - 1];
    }
    // take accepts an empty string as a value; flags whose value is free text come through here so
    // that an empty one is refused like an absent one.
    std::string takeNonEmpty(std::string_view flag) {
        std::string value = take(flag);
        if (value.empty())
            throw UsageError(std::string(flag) + " needs a value");
        return value;
    }
    // Call only while done() is false, since the index is not checked.
    const std::string& peek() const { return arguments_[at_]; }

  private:
    const std::vector<std::string>& arguments_;
    std::size_t at_ = 0;
};

template <std::size_t N>
std::string oneOf(std::string value, std::string_view flag,
                  const std::array<std::string_view, N>& allowed) {
    // The empty test stands before the search, so an empty value is refused whatever the list of
    // allowed values holds.
    const bool known = !value.empty() && std::find(allowed.begin(), allowed.end(),
                                                   std::string_view(value)) != allowed.end();
    if (!known)
        throw UsageError("unknown value " + value + " for " + std::string(flag));
    return value;
}

// Each subcommand's verbs (none: the subcommand has no verb) and the flags each verb takes
// after `--state-dir D`.
struct SubcommandGrammar {
    std::string_view name;
    std::string_view verb;
    std::vector<std::string_view> flags;
};

// Built on the first call and kept for the rest of the program, so iterators and references into
// it stay valid. A subcommand with several verbs has one row for each.
const std::vector<SubcommandGrammar>& subcommandGrammar() {
    static const std::vector<SubcommandGrammar> grammar = {
        {"end-sessions", "", {}},
        {"state-data", "inspect", {}},
        {"state-data", "recover", {"--confirm-host", "--public-key"}},
        {"state-data", "review", {"--operation-id"}},
        {"state-data", "status", {"--operation-id"}},
        {"state-data", "erase", {"--operation-id", "--confirm-host", "--confirm-review"}},
        {"trust-generation", "status", {"--operation-id"}},
        {"trust-generation", "retirement-review", {"--operation-id"}},
        {"trust-generation", "prepare", {"--operation-id", "--host", "--public-key", "--reason"}},
        {"trust-generation", "publish", {"--operation-id", "--review-digest"}},
        {"trust-generation",
         "retire",
         {"--operation-id", "--retirement-id", "--review-digest", "--grant-revision"}},
        {"trust-generation", "abandon", {"--operation-id"}},
        {"fresh-host",
         "prepare",
         {"--operation-id", "--store-key", "--original-host", "--original-public-key"}},
        {"fresh-host", "status", {"--operation-id"}},
    };
    return grammar;
}

DaemonOptions parseSubcommand(const std::vector<std::string>& arguments) {
    DaemonOptions options;
    options.subcommand = arguments.front();
    const auto& grammar = subcommandGrammar();
    // Whether a verb is expected comes from the table, so a new row with a verb makes the verb
    // compulsory for that name. An unknown name has no rows, skips this step and is refused at the
    // rule lookup below.
    const bool hasVerbs = std::any_of(grammar.begin(), grammar.end(), [&](const auto& g) {
        return g.name == arguments.front() && !g.verb.empty();
    });
    std::size_t at = 1;
    if (hasVerbs) {
        // Without the test for dashes, a forgotten verb would make `--state-dir` the verb and give
        // a misleading message.
        if (at >= arguments.size() || arguments[at].starts_with("--"))
            throw UsageError(arguments.front() + " needs a verb");
        options.verb = arguments[at++];
    }
    // Name and verb must match the same row; options.verb is still empty for a subcommand that
    // takes none.
    const auto rule = std::find_if(grammar.begin(), grammar.end(), [&](const auto& g) {
        return g.name == arguments.front() && g.verb == options.verb;
    });
    if (rule == grammar.end())
        throw UsageError("unknown subcommand " + arguments.front() +
                         (options.verb.empty() ? "" : " " + options.verb));
    if (at >= arguments.size() || arguments[at] != "--state-dir")
        throw UsageError(arguments.front() + " needs --state-dir");
    if (at + 1 >= arguments.size() || arguments[at + 1].empty())
        throw UsageError("--state-dir needs a value");
    options.stateDirectory = arguments[at + 1];
    if (!options.stateDirectory.starts_with('/'))
        throw UsageError("--state-dir must be an absolute path");
    // Flags and values are read in pairs. For `state-data status --state-dir /d --operation-id x`,
    // at is 2 on reaching `--state-dir`, 4 at `--operation-id` and 6 at the end, which equals the
    // list's size.
    for (at += 2; at < arguments.size(); at += 2) {
        const std::string& flag = arguments[at];
        if (std::find(rule->flags.begin(), rule->flags.end(), flag) == rule->flags.end())
            throw UsageError("unexpected argument " + flag);
        if (options.subcommandFlags.contains(flag))
            throw UsageError(flag + " given twice");
        if (at + 1 >= arguments.size() || arguments[at + 1].empty())
            throw UsageError(flag + " needs a value");
        options.subcommandFlags.emplace(flag, arguments[at + 1]);
    }
    // Unknown and repeated flags were refused in the loop above, so after this check the map holds
    // exactly the flags of the rule.
    for (std::string_view flag : rule->flags)
        if (!options.subcommandFlags.contains(std::string(flag)))
            throw UsageError(std::string(flag) + " is missing");
    return options;
}

// A port in decimal digits, 0 to 65535.
std::uint16_t portOf(const std::string& text) {
    // Five characters at most keep the number far below the overflow limit of std::stoul, so
    // "99999" reaches the range check and is refused there. The text must not be empty, as all_of
    // accepts an empty range and std::stoul would then throw its own exception; the caller ensures
    // this with takeNonEmpty.
    if (text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError("--direct-port needs a port number");
    const unsigned long port = std::stoul(text);
    if (port > 65535)
        throw UsageError("--direct-port needs a port number");
    return static_cast<std::uint16_t>(port);
}

} // namespace

DaemonOptions DaemonOptions::parse(const std::vector<std::string>& arguments) {
    DaemonOptions options;
    Cursor cursor(arguments);
    // An empty list does not count as a subcommand; it falls through and is reported as a missing
    // `--state-dir`.
    if (!cursor.done() && !cursor.peek().starts_with("--"))
        return parseSubcommand(arguments);
    options.stateDirectory = cursor.takeNonEmpty("--state-dir");
    if (!options.stateDirectory.starts_with('/'))
        throw UsageError("--state-dir must be an absolute path");

    // The first policy flag decides for the whole group: once it is present, the loop demands all
    // five in order. Without it, `--store-key` must come next, and policy stays absent.
    if (cursor.next(kPolicyFlags.front())) {
        Policy policy;
        std::size_t choice = 0;
        for (std::string_view flag : kPolicyFlags) {
            if (flag == "--store-key") {
                options.storeKey = oneOf(cursor.take(flag), flag, kStoreKeys);
                continue;
            }
            // choice advances only for flags that have a row, so `--store-key` in the middle does
            // not shift the pairing: `--relay-mailbox-access` is fifth-from-start minus two, index
            // 3 in kPolicyFlags but index 2 in kChoices.
            const Choice& row = kChoices[choice++];
            policy.*row.field = oneOf(cursor.take(flag), flag, row.values);
        }
        options.policy = std::move(policy);
    } else {
        options.storeKey = oneOf(cursor.take("--store-key"), "--store-key", kStoreKeys);
    }
    // Each optional flag is tried once, in this order. `--push-url` before `--relay` leaves
    // `--relay` unread, and the final check reports it as unexpected.
    if (cursor.next("--relay"))
        options.relay = cursor.takeNonEmpty("--relay");
    if (cursor.next("--push-url"))
        options.pushURL = cursor.takeNonEmpty("--push-url");
    if (cursor.next("--direct-port"))
        options.directPort = portOf(cursor.takeNonEmpty("--direct-port"));
    if (!cursor.done())
        throw UsageError("unexpected argument " + cursor.peek());
    return options;
}

} // namespace pelko::standin

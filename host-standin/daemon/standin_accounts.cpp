// Provider accounts: the configuration the owner writes, what the host observed of each account,
// and sign-ins with their prompt. The stand-in talks to no provider: a sign-in finishes when the
// user's code arrives or a test hook says so, and, on the development host, a device code counts
// as typed at the provider's page a few seconds after it is shown.

#include "core/bytes/byte_helpers.h"
#include "host-standin/daemon/standin_host.h"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <cctype>

namespace pelko::standin {
namespace {

// Seconds added to the time of a snapshot to give its `fresh_until`: one taken at 1000 is stated
// to be fresh until 1300.
constexpr std::int64_t kFreshSeconds = 300;
// Seconds from the start of a sign-in to its `expires_at`: one begun at 1000 expires at 1900.
constexpr std::int64_t kLoginSeconds = 900;

// How each adapter signs in, and the provider page its prompt names. The pages are the ones the
// engine's prompt check admits; the stand-in never opens them.
struct Adapter {
    std::string_view id;
    // Decides the prompt and what the user may send back. A device code is shown to the user and
    // no code is expected in return; the other two expect one through host.accounts.code, and an
    // API key is also marked as secret input.
    enum class SignIn { deviceCode, authorizationCode, apiKey } signIn;
    std::string_view page;
    std::string_view provider; // whose tasks the account runs
};

// An entry added here needs the array's size raised with it. The views point at literals, so they
// stay valid for as long as the program runs, which accountRoutes relies on when it collects
// provider names.
constexpr std::array<Adapter, 3> kAdapters = {{
    {"codex-native", Adapter::SignIn::deviceCode, "https://auth.openai.com/codex/device", "codex"},
    {"claude-native", Adapter::SignIn::authorizationCode, "https://claude.ai/oauth/authorize",
     "claude"},
    {"groq-api-key", Adapter::SignIn::apiKey, "https://console.groq.com/keys", "opencode"},
}};

// Null means the id is unknown. accountAction dereferences the result without a test, so it
// depends on configured accounts having passed the adapter check in configureAccounts.
const Adapter* adapterNamed(std::string_view id) {
    auto found = std::find_if(kAdapters.begin(), kAdapters.end(),
                              [&](const Adapter& a) { return a.id == id; });
    return found == kAdapters.end() ? nullptr : &*found;
}

// One to 64 characters. The ranges are spelled out so that the locale has no say: "work_2-b"
// passes, "work.2" and an empty text do not.
bool identifier(std::string_view text) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

} // namespace

// The reference points into the configured list, so it holds only until configureAccounts replaces
// that list.
const CoreProviderAccountReference& StandinHost::accountNamed(const StandinRequest& request) const {
    const std::string id = request.requiredText("account_id");
    const auto& accounts = state_.accounts.accounts;
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const CoreProviderAccountReference& a) { return a.id == id; });
    if (found == accounts.end())
        throw Refusal("UnknownAccount");
    return *found;
}

StandinHost::Fields StandinHost::accountsSnapshot() const {
    boost::json::array statuses;
    for (const auto& account : state_.accounts.accounts) {
        // An account without a recorded status is reported with the defaults of the type. The
        // lookup uses find because this method is const and must not create entries.
        StandinAccountStatus status;
        if (auto found = state_.accountStatuses.find(account.id);
            found != state_.accountStatuses.end())
            status = found->second;
        boost::json::object snapshot{{"authentication", status.authentication},
                                     {"observed_at", now()},
                                     {"fresh_until", now() + kFreshSeconds},
                                     {"windows", boost::json::array{}}};
        // Health appears only while a failure is recorded, for example "login_failed" during
        // "login" from finishLogin. A failure without an operation is reported as "check", and the
        // correlation is drawn anew for each snapshot.
        if (status.failure)
            snapshot["health"] = {{"checked_at", now()},
                                  {"code", *status.failure},
                                  {"operation", status.failedOperation.value_or("check")},
                                  {"correlation", coreHexString(coreRandomBytes(16))}};
        statuses.push_back({{"id", account.id}, {"snapshot", std::move(snapshot)}});
    }
    Fields fields{{"host", hostHex()},
                  {"account_configuration", state_.accounts.toJSON()},
                  {"account_statuses", std::move(statuses)}};
    // The account is looked up again to learn its adapter; without a known adapter there is no
    // page to name, so all the login fields are left out together.
    if (const auto& login = state_.login) {
        const Adapter* adapter = nullptr;
        for (const auto& account : state_.accounts.accounts)
            if (account.id == login->account)
                adapter = adapterNamed(account.adapter);
        if (adapter) {
            fields["login_account"] = login->account;
            fields["login_attempt"] = login->attempt;
            // The remaining time is held at zero once the sign-in has expired: with an expiry of
            // 1900 it is 900000 ms at 1000, and 0 rather than -100000 at 2000.
            boost::json::object prompt{
                {"account", login->account},
                {"login_attempt", login->attempt},
                {"url", adapter->page},
                {"expects_code", adapter->signIn != Adapter::SignIn::deviceCode},
                {"expires_at", login->expiresAt},
                {"expires_in_ms", std::max<std::int64_t>(0, login->expiresAt - now()) * 1000}};
            if (adapter->signIn == Adapter::SignIn::deviceCode) {
                // The code is derived from the attempt, so repeated snapshots of one attempt show
                // the same one: an attempt starting "9fa3" gives "STND-9FA3".
                std::string code = "STND-" + login->attempt.substr(0, 4);
                std::transform(code.begin(), code.end(), code.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                prompt["user_code"] = code;
            }
            if (adapter->signIn == Adapter::SignIn::apiKey)
                prompt["secret_input"] = true;
            fields["login_prompt"] = std::move(prompt);
        }
    }
    return fields;
}

// The new configuration is parsed and checked in full in `next` before any state changes, so a
// refusal leaves the old configuration and the sign-in in progress as they were.
StandinHost::Fields StandinHost::configureAccounts(const StandinRequest& request) {
    const auto* given = request.body.if_contains("account_configuration");
    if (!given || !given->is_object())
        throw Refusal("InvalidRequest");
    boost::json::object document = given->as_object();
    const auto* expected = document.if_contains("expected_revision");
    const std::uint64_t current = state_.accounts.revision;
    // A caller that names a revision must name the current one, so that it cannot overwrite a
    // change it has not seen: with revision 4 in force, 3 is refused. Leaving it out skips the
    // comparison. The sign is tested before the cast, since -1 would turn into a huge unsigned
    // number.
    if (expected && !(expected->is_int64() && expected->as_int64() >= 0 &&
                      static_cast<std::uint64_t>(expected->as_int64()) == current))
        throw Refusal("AccountConfigurationChanged");
    document.erase("expected_revision");
    // The host numbers the revisions itself: whatever revision the caller sent is overwritten, and
    // 4 is followed by 5.
    document["revision"] = current + 1;
    CoreProviderAccountConfiguration next;
    try {
        next = CoreProviderAccountConfiguration::fromJSON(document);
    } catch (const std::exception&) {
        throw Refusal("InvalidRequest");
    }
    for (const auto& account : next.accounts)
        if (!identifier(account.id) || !adapterNamed(account.adapter))
            throw Refusal("InvalidRequest");
    // A sign-in whose account is dropped from the configuration ends as failed, so the login does
    // not go on naming an account that is gone.
    if (state_.login && std::none_of(next.accounts.begin(), next.accounts.end(),
                                     [&](const auto& a) { return a.id == state_.login->account; }))
        endLogin(false);
    state_.accounts = std::move(next);
    return accountsSnapshot();
}

// Each operation checks everything it needs before it changes the login or the status, and the
// answer is a full snapshot. Unlike finishLogin, this method does not call save() itself.
StandinHost::Fields StandinHost::accountAction(const StandinRequest& request,
                                               const std::string& commandID) {
    const CoreProviderAccountReference& account = accountNamed(request);
    const std::string& op = request.op;
    // Creates a default entry on first use, even if the operation is then refused.
    // accountsSnapshot reports such an entry just as it reports a missing one.
    StandinAccountStatus& status = state_.accountStatuses[account.id];
    const bool ownLogin = state_.login && state_.login->account == account.id;
    if (op == "host.accounts.login") {
        if (!account.enabled)
            throw Refusal("AccountUnavailable");
        if (const auto from = request.text("adopt_from")) {
            // The sign-in in progress of another account of the same adapter becomes this one's.
            if (!state_.login || state_.login->account != *from || *from == account.id)
                throw Refusal("NoAccountLogin");
            const auto& accounts = state_.accounts.accounts;
            // The page and the kind of prompt follow from the adapter, so a prompt already shown
            // stays right only if both accounts use the same one.
            const bool sameAdapter = std::any_of(accounts.begin(), accounts.end(), [&](auto& a) {
                return a.id == *from && a.adapter == account.adapter;
            });
            if (!sameAdapter)
                throw Refusal("WrongAccountProfile");
            // Only the owner changes. The attempt, its expiry and any command waiting on it carry
            // over, so the user can go on with the prompt already open.
            state_.login->account = account.id;
            status.failure.reset();
            return accountsSnapshot();
        }
        // The host holds a single sign-in at a time, so another account has to wait, cancel or
        // adopt.
        if (state_.login && !ownLogin)
            throw Refusal("AccountLoginBusy");
        if (ownLogin)
            endLogin(false); // started again: the earlier attempt is over
        StandinLogin login{account.id, coreHexString(coreRandomBytes(16)), now() + kLoginSeconds};
        // Only a device code that will be answered by itself remembers its command, so that
        // endLogin can settle that command's receipt later. For other sign-ins endLogin leaves the
        // receipts alone.
        if (deviceCodeAnswer_ &&
            adapterNamed(account.adapter)->signIn == Adapter::SignIn::deviceCode) {
            login.command = commandID;
            login.answeredAt = now() + *deviceCodeAnswer_;
        }
        state_.login = std::move(login);
        status.failure.reset();
    } else if (op == "host.accounts.cancel") {
        // ownLogin comes first because it proves that there is a login to read. The attempt must
        // match too, so a late cancel of an earlier attempt cannot end the one that replaced it.
        if (!ownLogin || request.requiredText("login_attempt") != state_.login->attempt)
            throw Refusal("NoAccountLogin");
        endLogin(false);
    } else if (op == "host.accounts.code") {
        if (!ownLogin)
            throw Refusal("NoAccountLogin");
        // The attempt may be left out here, but one that is given must be the current one.
        if (const auto attempt = request.text("login_attempt");
            attempt && *attempt != state_.login->attempt)
            throw Refusal("NoAccountLogin");
        const Adapter* adapter = adapterNamed(account.adapter);
        if (adapter->signIn == Adapter::SignIn::deviceCode)
            throw Refusal("AccountLoginCodeUnexpected");
        // The text is tested only for spaces, tabs and line breaks. A refusal comes before
        // endLogin, so the sign-in stays open for another try.
        if (request.requiredText("data").find_first_of(" \t\r\n") != std::string::npos)
            throw Refusal("InvalidAccountLoginCode");
        endLogin(true);
        // Replaces the whole status, which also clears an earlier failure.
        status = {"signed_in", {}, {}};
    } else if (op == "host.accounts.disconnect") {
        if (ownLogin)
            endLogin(false);
        status = {"disconnected", {}, {}};
    } else {
        throw Refusal("UnsupportedMethod");
    }
    return accountsSnapshot();
}

// For each provider with a configured account, the account a new task would run on: the first
// enabled, signed-in account in the configured order. The stand-in knows no quotas, so it never
// reports capacity or a reset time.
StandinHost::Fields StandinHost::accountRoutes(const StandinRequest& request) const {
    (void)request.text("project"); // accepted; the stand-in routes every project alike
    boost::json::array routes;
    std::vector<std::string_view> seen;
    for (const auto& first : state_.accounts.accounts) {
        const Adapter* adapter = adapterNamed(first.adapter);
        // A provider gets one route, at the place of its first configured account, even when that
        // account itself is disabled or signed out.
        if (!adapter || std::find(seen.begin(), seen.end(), adapter->provider) != seen.end())
            continue;
        seen.push_back(adapter->provider);
        std::vector<const CoreProviderAccountReference*> eligible;
        for (const auto& account : state_.accounts.accounts) {
            const Adapter* own = adapterNamed(account.adapter);
            auto status = state_.accountStatuses.find(account.id);
            if (own && own->provider == adapter->provider && account.enabled &&
                status != state_.accountStatuses.end() &&
                status->second.authentication == "signed_in")
                eligible.push_back(&account);
        }
        boost::json::object route{{"provider", adapter->provider}};
        if (eligible.empty()) {
            route["blocked"] = "no_eligible_account";
        } else {
            // With A signed out and B and C signed in, in that order, the route names B with the
            // basis "in_order"; with B alone signed in it is "only_available".
            route["basis"] = eligible.size() == 1 ? "only_available" : "in_order";
            route["account"] = eligible.front()->id;
            route["label"] = eligible.front()->label;
        }
        routes.push_back(std::move(route));
    }
    return {{"host", hostHex()}, {"routes", std::move(routes)}};
}

// Settles the receipt of the command that started the sign-in, if one was remembered and still
// exists, and then forgets the login. The account's status is left to the caller, and without a
// login nothing happens.
void StandinHost::endLogin(bool signedIn) {
    if (!state_.login)
        return;
    if (state_.login->command)
        if (auto found = state_.receipts.find(*state_.login->command);
            found != state_.receipts.end())
            found->second["state"] = signedIn ? "dispatched" : "failed";
    state_.login.reset();
}

// Does nothing until the answer time is reached, and nothing again afterwards because the login is
// then gone, so it can be called as often as needed.
void StandinHost::answerDueDeviceCode() {
    if (!state_.login || !state_.login->answeredAt || now() < *state_.login->answeredAt)
        return;
    // Copied because endLogin destroys the login that holds the name.
    const std::string account = state_.login->account;
    endLogin(true);
    state_.accountStatuses[account] = StandinAccountStatus{"signed_in", {}, {}};
    save();
}

// `account` must not refer to the login's own string: endLogin destroys that before the name is
// used as a key below.
void StandinHost::finishLogin(const std::string& account, bool succeeded) {
    if (!state_.login || state_.login->account != account)
        throw Refusal("NoAccountLogin");
    endLogin(succeeded);
    // A failed sign-in leaves the account disconnected even if it was signed in before, and the
    // failure shows up as health in the next snapshot.
    state_.accountStatuses[account] =
        succeeded ? StandinAccountStatus{"signed_in", {}, {}}
                  : StandinAccountStatus{"disconnected", "login_failed", "login"};
    save();
}

} // namespace pelko::standin

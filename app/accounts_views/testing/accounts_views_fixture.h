/*
 * Builds account values with fixed dates, so views drawn from them do not depend on the system
 * clock. The builders fill in the fields the views read and leave the rest at their defaults,
 * which a test may then change on the returned value. RecordingOperations turns each control press
 * into a line of text that a test compares with what it expects. None of the fakes feeds a result
 * back into the input; a test that needs the outcome of an action sets it by hand.
 */
#pragma once

// Small account values for the accounts views' tests (and the onboarding's, which draws the
// accounts list), the platform services' fakes, and a recording fake of the operations.

#include "app/accounts_views/host_accounts_view_input.h"

#include <string>
#include <vector>

namespace pelko::accounts_views_testing {

using Authentication = CoreProviderAccountStatus::Authentication;
using Capacity = CoreProviderQuotaWindow::Capacity;

// Use is in basis points, so 2500 means a quarter used and 10000 all of it; nullopt stands for
// unknown use. The ids "week" and "session" get readable labels, and any other id is its own
// label.
inline CoreProviderQuotaWindow window(std::string id, std::optional<std::uint32_t> used,
                                      Capacity capacity = Capacity::available) {
    CoreProviderQuotaWindow w;
    w.id = id;
    w.label = id == "week" ? "This week" : id == "session" ? "This session" : id;
    w.usedBasisPoints = used;
    w.capacity = capacity;
    w.observedAt = json::Date{800'000'000};
    w.freshUntil = json::Date{900'000'000};
    return w;
}

// Without an authentication the row has no status at all, and the windows passed in are dropped.
// The id "acct-1" is labelled "Personal"; "a" becomes "Account a". Rows for Codex have to pass
// their own adapter, since the default is Claude's.
inline HostAccountRow row(std::string id, std::optional<Authentication> authentication,
                          std::vector<CoreProviderQuotaWindow> windows = {},
                          std::string adapter = "claude-native") {
    HostAccountRow r;
    r.account.id = id;
    r.account.adapter = std::move(adapter);
    r.account.label = id == "acct-1" ? "Personal" : "Account " + id;
    if (authentication) {
        CoreProviderAccountStatus status;
        status.id = id;
        status.authentication = *authentication;
        status.windows = std::move(windows);
        status.observedAt = json::Date{800'000'000};
        status.freshUntil = json::Date{900'000'000};
        r.status = std::move(status);
    }
    return r;
}

// The prompt expires 600 after the 800'000'000 that the other builders use as their observation
// date. A text that does not parse as a URL makes the boost::urls::url constructor throw.
inline CoreAccountLoginPrompt prompt(std::string account, std::string url, bool expectsCode,
                                     std::optional<bool> secret,
                                     std::optional<std::string> attempt) {
    CoreAccountLoginPrompt p;
    p.account = std::move(account);
    p.url = boost::urls::url(url);
    p.expectsCode = expectsCode;
    p.secretInput = secret;
    p.attemptID = std::move(attempt);
    p.userCode = "WXYZ-1234";
    p.expiresAt = json::Date{800'000'600};
    return p;
}

inline CoreProviderInstallation installation(CoreSessionLaunch::Provider provider,
                                             CoreProviderInstallation::State state,
                                             std::optional<std::string> version = std::nullopt) {
    CoreProviderInstallation i;
    i.id = std::string(CoreSessionLaunch::rawValue(provider));
    i.provider = provider;
    i.state = state;
    i.version = std::move(version);
    // Reads i.id, so the id must be set first. For Claude the result is "npm install -g
    // @example/claude", the text the copy button is expected to put on the pasteboard.
    i.action = "npm install -g @example/" + i.id;
    return i;
}

// The platform services the accounts views are handed in tests: fakes that keep what they were
// asked, read back by the test.
struct FakeViewServices {
    app::MemoryPasteboard pasteboard;
    app::RecordingURLOpener opener;
    app::CountingHaptics haptics;
    app::FixedReduceMotion reduceMotion;
    app::ManualApplicationState applicationState;

    // Hands out this object's own fakes, so it has to live as long as the view that uses them.
    app::ViewServices services() {
        return {pasteboard, opener, haptics, reduceMotion, applicationState};
    }
};

// Calls are kept in order in one list, so comparing the whole vector also catches an extra,
// missing or swapped call.
struct RecordingOperations final : HostAccountsOperations {
    std::vector<std::string> calls;
    void refresh() override { calls.push_back("refresh"); }
    void signIn(std::string id) override { calls.push_back("signIn " + id); }
    void cancelSignIn(std::string id) override { calls.push_back("cancelSignIn " + id); }
    void submitInput(std::string text, std::string id,
                     std::optional<std::string> attempt) override {
        // A missing attempt is written as "-", which keeps it apart from an empty one.
        calls.push_back("submitInput " + text + " " + id + " " + attempt.value_or("-"));
    }
    void refreshAccount(std::string id) override { calls.push_back("refreshAccount " + id); }
    void setEnabled(std::string id, bool enabled) override {
        calls.push_back("setEnabled " + id + (enabled ? " true" : " false"));
    }
    void rename(std::string id, std::string label) override {
        // The brackets make spaces at either end of the label visible, as in "rename acct-1 [
        // Work ]".
        calls.push_back("rename " + id + " [" + label + "]");
    }
    void disconnect(std::string id) override { calls.push_back("disconnect " + id); }
    void addAccount(HostAccountProvider p) override {
        calls.push_back("addAccount " + std::string(p.rawValue()));
    }
    void setUsesAllAccounts(HostAccountProvider p, bool on) override {
        calls.push_back("setUsesAllAccounts " + std::string(p.rawValue()) +
                        (on ? " true" : " false"));
    }
    void setAllowsUnknownCapacity(HostAccountProvider p, bool on) override {
        calls.push_back("setAllowsUnknownCapacity " + std::string(p.rawValue()) +
                        (on ? " true" : " false"));
    }
    void followReceipts() override { calls.push_back("followReceipts"); }
};

} // namespace pelko::accounts_views_testing

// The accounts controller's failure sentences: one table of errors against the three rules.
#include "core/platform/strings_table.h"
#include "host-installation/accounts/host_account_failure_words.h"

#include <gtest/gtest.h>
#include <vector>

namespace pelko {
namespace {

// Each error goes through failure, signInFailure and signInRefreshFailure, because the same error
// reads differently depending on what was being done. AccountBusy, for example, names the busy
// session for the first two, but after a completed sign-in it gives only the unconfirmed refresh.
TEST(HostAccountFailureWords, OneTableForTheThreeRules) {
    const std::string changed =
        "Accounts changed elsewhere on this Mac. Review the list and try again.";
    const std::string saveUnconfirmed =
        "Pelko couldn’t confirm the change. The list below is what this Mac has saved.";
    const std::string signInFailed = "Sign-in didn’t finish. Try again when you’re ready.";
    const std::string signInUnconfirmed =
        "Pelko couldn’t confirm the sign-in. The account below shows what this Mac knows.";
    const std::string refreshUnconfirmed = "Sign-in completed, but Pelko couldn’t refresh this "
                                           "account. Choose Refresh account to check again.";
    const std::string loginBusy = "Another sign-in is still open. Finish it first.";
    const std::string notReady = "Install this agent on this Mac first.";
    const std::string unsupported = "This agent version isn’t supported by Pelko. Update Pelko or "
                                    "use a supported version, then refresh the account.";
    const std::string accountBusy = "A session is using this account. Stop it, then sign in again.";
    const std::string saidNo = "Pelko Host said no. Nothing was changed.";
    const std::string notAnswering = "Pelko Host isn’t answering. Nothing was changed.";
    const std::string probeTimeout =
        "The agent didn’t answer in time. Check it on the computer, then refresh.";

    // One error and the sentence expected from each of the three functions, in the order they are
    // called in the loop below.
    struct Row {
        LocalCoreError error;
        std::string failure;
        std::string signIn;
        std::string refresh;
    };
    using E = LocalCoreError;
    // Codes given through both refused and host expect the same words, so the way a code arrived
    // must not matter. The empty code and the lower-case "accountbusy" fall through to the general
    // sentences, which pins an exact match on codes. Errors such as a timeout or a lost connection
    // leave the outcome open, so they expect unconfirmed words, not a claim that nothing changed.
    const std::vector<Row> rows = {
        {E::refused("AccountConfigurationChanged"), changed, signInFailed, changed},
        {E::host("AccountConfigurationChanged"), changed, signInFailed, changed},
        {E::refused("AccountLoginBusy"), loginBusy, loginBusy, refreshUnconfirmed},
        {E::host("AccountLoginBusy"), loginBusy, loginBusy, refreshUnconfirmed},
        {E::refused("ProviderNotReady"), notReady, notReady, notReady},
        {E::refused("ProviderVersionUnsupported"), unsupported, unsupported, unsupported},
        {E::refused("ProviderProbeTimeout"), probeTimeout, signInFailed, refreshUnconfirmed},
        {E::refused("AccountBusy"), accountBusy, accountBusy, refreshUnconfirmed},
        {E::refused("AccountAuthenticationChanged"), saidNo, signInFailed, changed},
        {E::refused(""), saidNo, signInFailed, refreshUnconfirmed},
        {E::refused("accountbusy"), saidNo, signInFailed, refreshUnconfirmed},
        {E::host("SomethingNew"), saidNo, signInFailed, refreshUnconfirmed},
        {E::unavailable(), notAnswering, signInUnconfirmed, refreshUnconfirmed},
        {E::peerIdentity(), saidNo, signInUnconfirmed, refreshUnconfirmed},
        {E::timedOut(), saveUnconfirmed, signInUnconfirmed, refreshUnconfirmed},
        {E::disconnected(), saveUnconfirmed, signInUnconfirmed, refreshUnconfirmed},
        {E::wrongResponse(), saveUnconfirmed, signInUnconfirmed, refreshUnconfirmed},
        {E::invalidEnvelope(), saveUnconfirmed, signInUnconfirmed, refreshUnconfirmed},
        {E::alreadyReserved(), saveUnconfirmed, signInUnconfirmed, refreshUnconfirmed},
        {E::repositoryFilterRefused("lfs"), saveUnconfirmed, signInUnconfirmed, refreshUnconfirmed},
    };
    for (const auto& row : rows) {
        // Puts the kind and the code into the failure message; the rows have no names of their
        // own.
        SCOPED_TRACE(std::string(rawValue(row.error.kind())) + " " + row.error.refusalCode());
        EXPECT_EQ(HostAccountFailureWords::failure(row.error), row.failure);
        EXPECT_EQ(HostAccountFailureWords::signInFailure(row.error), row.signIn);
        EXPECT_EQ(HostAccountFailureWords::signInRefreshFailure(row.error), row.refresh);
    }
    // Every client-worded code gives the client's own sentence.
    for (const char* code :
         {"ProviderProbeFailed", "ProviderProbeOutputLimit", "AccountInUse",
          "AccountCredentialBusy", "AccountSecureStorageRequired", "AccountStorage",
          "ProviderContractChanged", "ProviderExecutableChanged", "ProviderVersionUnavailable"}) {
        SCOPED_TRACE(code);
        // Compared with the client's description, not with a literal, so a rewording in the client
        // needs no change here.
        EXPECT_EQ(HostAccountFailureWords::failure(E::refused(code)),
                  E::refused(code).errorDescription());
        // The equality above would also hold if the client's own sentence were the general
        // refusal; this rules that out.
        EXPECT_NE(HostAccountFailureWords::failure(E::refused(code)), saidNo);
    }
}

// The sentences only `failure` gives are looked up by their own keys each time.
TEST(HostAccountFailureWords, TheFailureSentencesGoByTheirKeys) {
    using E = LocalCoreError;
    // A string key paired with an error whose sentence should be looked up under it.
    struct Row {
        const char* key;
        LocalCoreError error;
    };
    const std::vector<Row> rows = {
        {"g.837f73d98af9c07fa39d", E::refused("AccountLoginBusy")},
        {"g.dff18f98cc366cb972e0", E::refused("ProviderNotReady")},
        {"g.1b8717c7d09beb62fb14", E::refused("ProviderVersionUnsupported")},
        {"g.41d43b07d6d0c6249b29", E::refused("AccountBusy")},
        {"g.0c1bc21d25f8f1b7d616", E::refused("SomethingNew")},
        {"g.8b8b02c71e0ee2837992", E::unavailable()},
    };
    auto table = std::make_shared<platform::MemoryStringsTable>();
    // Each text contains its own key, so the result tells which key was looked up. The English
    // default or another row's text would fail the comparison.
    for (const auto& row : rows)
        table->set(row.key, std::string("text of ") + row.key);
    // Must be a named variable: a temporary would be destroyed at the end of this statement,
    // before the loop below makes its lookups. It is installed after the table is filled.
    platform::ScopedStringsTable installed(table);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(HostAccountFailureWords::failure(row.error), std::string("text of ") + row.key);
    }
}

} // namespace
} // namespace pelko

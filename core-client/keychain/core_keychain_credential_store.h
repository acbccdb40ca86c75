#pragma once

// This device's key pairs and relay mailbox tokens in the desktop's keychain, the Secret Service
// (gnome-keyring, KWallet and the like, reached over the session D-Bus through libsecret), where
// the desktop keeps its other passwords instead of in files of their own.
//
//   auto store = coreDefaultCredentialStore(engine.blockingExecutor());
//   CoreDeviceCredential made = co_await store->makeCredential(reference);
//
// Each secret is one item of the default collection, found by the schema "sh.pelko.Credential"
// and the attributes "reference" (the credential reference's text) and "kind" ("device-key" or
// "mailbox-token"); its value is the 32 raw bytes. The Secret Service's calls block on D-Bus, so
// they run on the blocking executor the store is given.

#include "core-client/credentials/core_credential_store.h"
#include "core/base/error.h"

#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelko {

enum class CoreKeychainErrorCase {
    // The Secret Service did not answer, or refused to read or keep an item.
    unavailable,
};

class CoreKeychainError final : public CaseError<CoreKeychainErrorCase> {
  public:
    explicit CoreKeychainError(std::string detail)
        : CaseError(CoreKeychainErrorCase::unavailable), detail_(std::move(detail)) {}
    std::string description() const override;
    std::string_view domain() const override { return "CoreKeychainError"; }
    // The Secret Service's own words, never a secret.
    const std::string& detail() const { return detail_; }

  private:
    std::string detail_;
};

class CoreKeychainCredentialStore final : public CoreCredentialStore {
  public:
    explicit CoreKeychainCredentialStore(boost::asio::any_io_executor blocking);

    // Whether a Secret Service answers on the session bus: a session with it can be opened and
    // it has a default collection to keep items in.
    static bool available();

    async::Awaitable<CoreDeviceCredential> credential(Uuid reference) override;
    async::Awaitable<CoreDeviceCredential> makeCredential(Uuid reference) override;
    async::Awaitable<std::optional<Bytes>> mailboxToken(Uuid reference) override;
    async::Awaitable<void> storeMailboxToken(Bytes token, Uuid reference) override;

  private:
    boost::asio::any_io_executor blocking_;
    // Makes the look-up and the keeping of a new key pair one step.
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};

// The store this device keeps its credentials in: the keychain where a Secret Service answers,
// otherwise the files of CoreFileCredentialStore under `fileFolder` (its default when none),
// with one warning in the log that says so.
std::shared_ptr<CoreCredentialStore>
coreDefaultCredentialStore(boost::asio::any_io_executor blocking,
                           std::optional<std::filesystem::path> fileFolder = std::nullopt);

} // namespace pelko

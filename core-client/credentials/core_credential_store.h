#pragma once

// Where this device keeps its key pair for each host it joined, found by the host record's
// credential reference, and the relay mailbox token that goes with it. The embedding
// application supplies the store; two stand-ins live here: files under the user's data folder,
// and memory for tests.

#include "core-client/credentials/core_device_credential.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/channel/noise_key_pair.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace pelko {

class CoreCredentialStore {
  public:
    virtual ~CoreCredentialStore() = default;
    // The key pair under `reference`; CoreConnectionError credentialUnavailable when none is
    // kept, the store's own error when it cannot be read.
    virtual async::Awaitable<CoreDeviceCredential> credential(Uuid reference) = 0;
    // The key pair under `reference`, made and kept first when there is none.
    virtual async::Awaitable<CoreDeviceCredential> makeCredential(Uuid reference) = 0;
    virtual async::Awaitable<std::optional<Bytes>> mailboxToken(Uuid reference) = 0;
    virtual async::Awaitable<void> storeMailboxToken(Bytes token, Uuid reference) = 0;
};

// The device credential of a kept private key, nothing when no key was kept; the key's bytes are
// wiped either way, and bytes of another length than a key's are CoreConnectionError
// credentialUnavailable. What every store reads its kept keys through.
std::optional<CoreDeviceCredential> credentialOfKeptKey(std::optional<Bytes> key);

// One folder, 0700; per reference a "<reference>.key" file of the 32-byte private key and a
// "<reference>.token" file, both 0600 and written atomically. A file that is a symbolic link,
// owned by another user or writable by group or others is refused with files::FileError and
// left as it is.
class CoreFileCredentialStore final : public CoreCredentialStore {
  public:
    // pelkoDataDirectory()/"Credentials" by default.
    explicit CoreFileCredentialStore(std::optional<std::filesystem::path> folder = std::nullopt);

    const std::filesystem::path& folder() const { return folder_; }

    async::Awaitable<CoreDeviceCredential> credential(Uuid reference) override;
    async::Awaitable<CoreDeviceCredential> makeCredential(Uuid reference) override;
    async::Awaitable<std::optional<Bytes>> mailboxToken(Uuid reference) override;
    async::Awaitable<void> storeMailboxToken(Bytes token, Uuid reference) override;

    std::filesystem::path keyPath(const Uuid& reference) const;
    std::filesystem::path tokenPath(const Uuid& reference) const;

  private:
    std::optional<CoreDeviceCredential> readCredential(const Uuid& reference) const;
    void prepareFolder() const;

    std::filesystem::path folder_;
    std::mutex lock_;
};

class CoreMemoryCredentialStore final : public CoreCredentialStore {
  public:
    void insert(const Uuid& reference, NoiseKeyPair keyPair);
    // How many times credential() was asked, for tests that check nothing was asked.
    std::size_t credentialRequests() const;

    async::Awaitable<CoreDeviceCredential> credential(Uuid reference) override;
    async::Awaitable<CoreDeviceCredential> makeCredential(Uuid reference) override;
    async::Awaitable<std::optional<Bytes>> mailboxToken(Uuid reference) override;
    async::Awaitable<void> storeMailboxToken(Bytes token, Uuid reference) override;

  private:
    mutable std::mutex lock_;
    std::map<Uuid, NoiseKeyPair> keys_;
    std::map<Uuid, Bytes> tokens_;
    std::size_t requests_ = 0;
};

} // namespace pelko

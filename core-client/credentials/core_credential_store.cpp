/*
 * Keeps a key pair and a mailbox token per reference, in files or in maps. In the file store a
 * read goes through a checked read that turns a missing file into nothing, and key bytes then pass
 * a length check and a wipe; a write prepares the folder before it replaces the file. Each
 * coroutine holds its store's mutex for the whole look-up and write, so two makeCredential calls
 * on one store cannot both create a key. None of them awaits anything while it holds the lock.
 */
#include "core-client/credentials/core_credential_store.h"

#include "core-client/addressing/connection_error.h"
#include "core/files/atomic_file.h"
#include "core/platform/user_directories.h"

#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kTokenLength = 32;

[[noreturn]] void throwUnavailable() {
    throw CoreConnectionError(CoreConnectionError::Case::credentialUnavailable);
}

// The bytes of a checked file, or nothing when there is none.
std::optional<Bytes> readKept(const std::filesystem::path& path, std::size_t length) {
    files::ReadCheck check;
    // This bounds the size only from above; the callers compare the exact length themselves.
    check.limit = length;
    try {
        return files::readChecked(path, check);
    } catch (const files::FileError& error) {
        // Only ENOENT means that nothing is kept. Any other failure must go on to the caller,
        // because makeCredential would take "nothing" as leave to write a new key over one it
        // merely could not read.
        if (error.errorCase() == files::FileErrorCase::io && error.errnoValue() == ENOENT)
            return std::nullopt;
        throw;
    }
}

} // namespace

CoreFileCredentialStore::CoreFileCredentialStore(std::optional<std::filesystem::path> folder)
    : folder_(folder ? std::move(*folder) : platform::pelkoDataDirectory() / "Credentials") {}

std::filesystem::path CoreFileCredentialStore::keyPath(const Uuid& reference) const {
    return folder_ / (reference.string() + ".key");
}

std::filesystem::path CoreFileCredentialStore::tokenPath(const Uuid& reference) const {
    return folder_ / (reference.string() + ".token");
}

void CoreFileCredentialStore::prepareFolder() const {
    std::error_code error;
    // The outcome is not taken from this call: the lstat below decides, and reports ENOENT if the
    // folder still does not exist.
    std::filesystem::create_directories(folder_, error);
    struct stat info {};
    // lstat does not follow a link in the last path component, so a link in place of the folder
    // fails the directory test.
    if (::lstat(folder_.c_str(), &info) != 0)
        throw files::FileError(files::FileErrorCase::io, folder_, errno);
    if (!S_ISDIR(info.st_mode))
        throw files::FileError(files::FileErrorCase::notRegular, folder_);
    if (info.st_uid != ::geteuid())
        throw files::FileError(files::FileErrorCase::unsafeOwner, folder_);
    // 077 selects the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
    // leaves 0 and needs no chmod.
    if ((info.st_mode & 077) != 0 && ::chmod(folder_.c_str(), 0700) != 0)
        throw files::FileError(files::FileErrorCase::unsafeMode, folder_, errno);
}

std::optional<CoreDeviceCredential> credentialOfKeptKey(std::optional<Bytes> key) {
    if (!key)
        return std::nullopt;
    if (key->size() != kKeyLength) {
        sodium_memzero(key->data(), key->size());
        throwUnavailable();
    }
    // The pair has to be built before the wipe on the next line, which zeroes the bytes it is
    // built from.
    CoreDeviceCredential credential{NoiseKeyPair(ByteView(*key))};
    sodium_memzero(key->data(), key->size());
    return credential;
}

std::optional<CoreDeviceCredential>
CoreFileCredentialStore::readCredential(const Uuid& reference) const {
    return credentialOfKeptKey(readKept(keyPath(reference), kKeyLength));
}

async::Awaitable<CoreDeviceCredential> CoreFileCredentialStore::credential(Uuid reference) {
    std::lock_guard guard(lock_);
    auto kept = readCredential(reference);
    if (!kept)
        throwUnavailable();
    co_return *kept;
}

async::Awaitable<CoreDeviceCredential> CoreFileCredentialStore::makeCredential(Uuid reference) {
    std::lock_guard guard(lock_);
    // A kept key of the wrong length throws here, so it is never replaced by a new one.
    if (auto kept = readCredential(reference))
        co_return *kept;
    prepareFolder();
    NoiseKeyPair made;
    // Written before the pair is handed out: if the write throws, the caller gets no key that a
    // later read could not find.
    files::writeAtomically(keyPath(reference), made.privateKey, 0600);
    co_return CoreDeviceCredential{std::move(made)};
}

async::Awaitable<std::optional<Bytes>> CoreFileCredentialStore::mailboxToken(Uuid reference) {
    std::lock_guard guard(lock_);
    auto token = readKept(tokenPath(reference), kTokenLength);
    if (token && token->size() != kTokenLength)
        throwUnavailable();
    co_return token;
}

async::Awaitable<void> CoreFileCredentialStore::storeMailboxToken(Bytes token, Uuid reference) {
    // Checked first, so a token of the wrong length neither creates the folder nor replaces a kept
    // token.
    if (token.size() != kTokenLength)
        throwUnavailable();
    std::lock_guard guard(lock_);
    prepareFolder();
    files::writeAtomically(tokenPath(reference), token, 0600);
    // Without this statement the body would hold no coroutine keyword and would be a plain
    // function that returns nothing.
    co_return;
}

void CoreMemoryCredentialStore::insert(const Uuid& reference, NoiseKeyPair keyPair) {
    std::lock_guard guard(lock_);
    keys_.insert_or_assign(reference, std::move(keyPair));
}

std::size_t CoreMemoryCredentialStore::credentialRequests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

async::Awaitable<CoreDeviceCredential> CoreMemoryCredentialStore::credential(Uuid reference) {
    std::lock_guard guard(lock_);
    // Counted before the look-up, so a request that fails counts too; makeCredential does not
    // count.
    ++requests_;
    auto found = keys_.find(reference);
    if (found == keys_.end())
        throwUnavailable();
    co_return CoreDeviceCredential{found->second};
}

async::Awaitable<CoreDeviceCredential> CoreMemoryCredentialStore::makeCredential(Uuid reference) {
    std::lock_guard guard(lock_);
    // try_emplace default-constructs a pair only for a new reference, the same way the file store
    // gets a new one; an existing pair stays as it is.
    auto at = keys_.try_emplace(reference).first;
    co_return CoreDeviceCredential{at->second};
}

async::Awaitable<std::optional<Bytes>> CoreMemoryCredentialStore::mailboxToken(Uuid reference) {
    std::lock_guard guard(lock_);
    auto found = tokens_.find(reference);
    if (found == tokens_.end())
        co_return std::nullopt;
    co_return found->second;
}

async::Awaitable<void> CoreMemoryCredentialStore::storeMailboxToken(Bytes token, Uuid reference) {
    std::lock_guard guard(lock_);
    tokens_.insert_or_assign(reference, std::move(token));
    co_return;
}

} // namespace pelko

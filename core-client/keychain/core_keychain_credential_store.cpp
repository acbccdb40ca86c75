/*
 * Keeps device keys and mailbox tokens in the desktop's Secret Service through libsecret, under a
 * reference and a kind. The awaitable methods pack the blocking calls into lambdas and await them
 * on the `blocking_` executor; the lambdas go through `lookup` and `keep`, which turn a libsecret
 * error into CoreKeychainError. A missing key or a token of the wrong length is reported as
 * `credentialUnavailable` instead. Both writing methods hold the same lock, and
 * `coreDefaultCredentialStore` uses files when no service is available.
 */
#include "core-client/keychain/core_keychain_credential_store.h"

#include "core-client/addressing/connection_error.h"
#include "core/async/run_on.h"
#include "core/diagnostics/pelko_log.h"

#include <libsecret/secret.h>

namespace pelko {

namespace {

constexpr std::size_t kTokenLength = 32;
// The kind is one of the attributes an item is found by, so changing either text makes items
// already kept unreachable.
constexpr const char* kDeviceKey = "device-key";
constexpr const char* kMailboxToken = "mailbox-token";
constexpr const char* kContentType = "application/octet-stream";

// SECRET_SCHEMA_NONE makes the schema's name part of the match, so renaming it hides existing
// items. The entry with a null name ends the attribute list.
const SecretSchema& schema() {
    // The private reserved members, zero, are spelled out for -Wmissing-field-initializers.
    static const SecretSchema instance = {"sh.pelko.Credential",
                                          SECRET_SCHEMA_NONE,
                                          {{"reference", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                          0,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};
    return instance;
}

[[noreturn]] void throwUnavailable() {
    throw CoreConnectionError(CoreConnectionError::Case::credentialUnavailable);
}

// Takes the error: the keychain's words for it, thrown.
[[noreturn]] void throwKeychain(GError* error) {
    // The message is copied first because clearing the error frees it. A null error is allowed and
    // leaves the detail empty, for which `description` has its shorter sentence.
    std::string detail = error != nullptr && error->message != nullptr ? error->message : "";
    g_clear_error(&error);
    throw CoreKeychainError(std::move(detail));
}

// The item's bytes, or none when there is no such item; wiped where libsecret keeps them.
std::optional<Bytes> lookup(const std::string& reference, const char* kind) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        &schema(), nullptr, &error, "reference", reference.c_str(), "kind", kind, nullptr);
    // Tested before the value: a null value means "no such item" only when no error was set.
    if (error != nullptr)
        throwKeychain(error);
    if (value == nullptr)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to `value`, so they are copied before it is released.
    Bytes out(reinterpret_cast<const std::uint8_t*>(bytes),
              reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return out;
}

void keep(const std::string& reference, const char* kind, const char* label, ByteView bytes) {
    // The length is passed explicitly because a key may contain zero bytes. libsecret copies the
    // data, so the view need only last for this call.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                          static_cast<gssize>(bytes.size()), kContentType);
    GError* error = nullptr;
    // Storing under the same attributes replaces the earlier item, so a reference has at most one
    // item of a kind.
    const gboolean kept = secret_password_store_binary_sync(
        &schema(), SECRET_COLLECTION_DEFAULT, label, value, nullptr, &error, "reference",
        reference.c_str(), "kind", kind, nullptr);
    // Released before the check, since `throwKeychain` does not return.
    secret_value_unref(value);
    if (!kept || error != nullptr)
        throwKeychain(error);
}

std::optional<CoreDeviceCredential> readCredential(const std::string& reference) {
    return credentialOfKeptKey(lookup(reference, kDeviceKey));
}

} // namespace

std::string CoreKeychainError::description() const {
    return detail_.empty() ? "The keychain did not answer."
                           : "The keychain did not answer: " + detail_;
}

CoreKeychainCredentialStore::CoreKeychainCredentialStore(boost::asio::any_io_executor blocking)
    : blocking_(std::move(blocking)) {}

// Blocks the calling thread, unlike the awaitable methods, and answers false on an error instead
// of throwing.
bool CoreKeychainCredentialStore::available() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // Also sets `error` back to null, which GLib requires before it is passed to the next call.
    g_clear_error(&error);
    if (service == nullptr)
        return false;
    // A service without a default collection (a keyring never set up) has nowhere to keep items.
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(service);
    if (collection == nullptr)
        return false;
    g_object_unref(collection);
    return true;
}

async::Awaitable<CoreDeviceCredential> CoreKeychainCredentialStore::credential(Uuid reference) {
    auto read = [reference] {
        auto kept = readCredential(reference.string());
        if (!kept)
            throwUnavailable();
        return *kept;
    };
    co_return co_await async::runBlocking(blocking_, read);
}

async::Awaitable<CoreDeviceCredential> CoreKeychainCredentialStore::makeCredential(Uuid reference) {
    auto make = [reference, lock = lock_] {
        // Held over both the look-up and the store. Otherwise two calls for one reference could
        // both find nothing, and the second key would replace the one the first had already
        // returned.
        std::lock_guard guard(*lock);
        const std::string text = reference.string();
        // A failed look-up is thrown, never taken for a missing key: a new key pair would
        // replace the one the host knows.
        if (auto kept = readCredential(text))
            return *kept;
        NoiseKeyPair made;
        // Kept before it is returned: if storing throws, the caller never receives a key that
        // could not be found again.
        keep(text, kDeviceKey, "Pelko device key", made.privateKey);
        return CoreDeviceCredential{std::move(made)};
    };
    co_return co_await async::runBlocking(blocking_, make);
}

async::Awaitable<std::optional<Bytes>> CoreKeychainCredentialStore::mailboxToken(Uuid reference) {
    auto read = [reference] {
        auto token = lookup(reference.string(), kMailboxToken);
        // A missing token is a normal answer and is returned as none; only one of the wrong length
        // throws.
        if (token && token->size() != kTokenLength)
            throwUnavailable();
        return token;
    };
    co_return co_await async::runBlocking(blocking_, read);
}

async::Awaitable<void> CoreKeychainCredentialStore::storeMailboxToken(Bytes token, Uuid reference) {
    // Checked before the token is moved into the lambda, so a bad length never reaches the
    // keychain or replaces a good token.
    if (token.size() != kTokenLength)
        throwUnavailable();
    auto store = [reference, token = std::move(token), lock = lock_] {
        std::lock_guard guard(*lock);
        keep(reference.string(), kMailboxToken, "Pelko relay mailbox token", token);
    };
    co_await async::runBlocking(blocking_, store);
}

std::shared_ptr<CoreCredentialStore>
coreDefaultCredentialStore(boost::asio::any_io_executor blocking,
                           std::optional<std::filesystem::path> fileFolder) {
    if (CoreKeychainCredentialStore::available())
        return std::make_shared<CoreKeychainCredentialStore>(std::move(blocking));
    auto files = std::make_shared<CoreFileCredentialStore>(std::move(fileFolder));
    pelko_log::lifecycle().error(
        "no Secret Service answers; device keys and tokens are kept in files under %{private}s",
        {files->folder().string()});
    return files;
}

} // namespace pelko

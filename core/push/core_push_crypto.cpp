/*
 * Opens, seals and addresses push notices by wrapping the native push functions and copying
 * between their fixed-size struct and the C++ notice. Input sizes are checked before a native call
 * that takes a bare pointer, and native statuses become CorePushError cases. A receiver can read
 * the key ID from a record, derive the 32-byte key from its secret and the peer's key, and then
 * open the record with it. Nothing is kept between calls, so the caller holds the keys and
 * supplies the nonce and the time.
 */
#include "core/push/core_push_crypto.h"

#include "core/base/utf8.h"

#include <cstring>
#include <pelko/push.h>

namespace pelko {
namespace {

using Case = CorePushError::Case;

// Being noreturn, it lets the cases in check end without a break or return.
[[noreturn]] void fail(Case errorCase) {
    throw CorePushError(errorCase);
}

// Folds the native statuses into three cases: a wrong target or failed authentication is
// untrusted, a record past its time is expired, and anything else but success is invalid.
void check(pelko_status status) {
    switch (status) {
    case PELKO_OK:
        return;
    case PELKO_WRONG_TARGET:
    case PELKO_AUTHENTICATION_FAILED:
        fail(Case::untrusted);
    case PELKO_EXPIRED:
        fail(Case::expired);
    default:
        fail(Case::invalid);
    }
}

// The native buffers carry a separate length, so the text is built from both and does not rely on
// a terminating zero. Bytes that are not valid UTF-8 make the notice invalid.
std::string text(const std::uint8_t* data, std::uint32_t length) {
    std::string out(reinterpret_cast<const char*>(data), length);
    if (!isValidUTF8(out))
        fail(Case::invalid);
    return out;
}

// The native struct has no flag for absence, so length zero stands for it. An empty optional text
// therefore cannot be told from a missing one when a record is opened.
std::optional<std::string> optionalText(const std::uint8_t* data, std::uint32_t length) {
    if (length == 0)
        return std::nullopt;
    return text(data, length);
}

// A text into its native buffer; longer than the buffer is `invalid` before the core sees it.
template <std::size_t N>
void putText(const std::optional<std::string>& value, std::uint8_t (&out)[N],
             std::uint32_t& length) {
    // An absent value and an empty one both end up as length zero. N is taken from the array
    // itself, so the limit follows the native field.
    const std::string_view t = value ? std::string_view(*value) : std::string_view();
    if (t.size() > N)
        fail(Case::invalid);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!t.empty())
        std::memcpy(out, t.data(), t.size());
    length = static_cast<std::uint32_t>(t.size());
}

void requireSize(ByteView bytes, std::size_t size) {
    if (bytes.size() != size)
        fail(Case::invalid);
}

} // namespace

CorePushNotice CorePushCrypto::open(ByteView record, ByteView key, const CoreIdentity& host,
                                    const CoreIdentity& keyID, std::uint64_t now) {
    // The native call receives the key without a length, so a shorter view would be read past its
    // end.
    requireSize(key, 32);
    pelko_push_notice n;
    // The struct starts uninitialised; check throws on failure, so its fields are read only after
    // a successful open.
    check(pelko_push_notice_open(key.data(), host.bytes.data(), keyID.bytes.data(), now,
                                 record.empty() ? nullptr : record.data(), record.size(), &n));
    // Checked before the casts below, so that no number without an enumerator enters the notice.
    // Kind starts at 1, whereas risk, category and outcome may be 0.
    if (n.kind < 1 || n.kind > 4 || n.risk > 2 || n.category > 4 || n.outcome > 6)
        fail(Case::invalid);
    std::array<std::uint8_t, 32> dedup{};
    std::memcpy(dedup.data(), n.dedup_id, dedup.size());
    CorePushNotice notice(CoreSessionTarget(n.target), n.attention_id, n.sequence, n.issued_at,
                          n.expires_at, static_cast<CorePushNotice::Kind>(n.kind),
                          text(n.provider, n.provider_length), text(n.project, n.project_length),
                          dedup);
    notice.risk = static_cast<CorePushNotice::Risk>(n.risk);
    notice.approvable = n.approvable == 1;
    notice.worktree = optionalText(n.worktree, n.worktree_length);
    notice.requestID = optionalText(n.request_id, n.request_id_length);
    notice.summary = optionalText(n.summary, n.summary_length);
    // Outcome 0 means that the notice clears nothing, so clearing stays empty and the decision
    // fields are not read.
    if (n.outcome != 0) {
        notice.clearing = CorePushNotice::Clearing{static_cast<CorePushNotice::Outcome>(n.outcome),
                                                   optionalText(n.decided_by, n.decided_by_length),
                                                   n.decided_locally == 1};
    }
    notice.category = static_cast<CorePushNotice::Category>(n.category);
    return notice;
}

Bytes CorePushCrypto::seal(const CorePushNotice& notice, ByteView key, const CoreIdentity& keyID,
                           ByteView nonce) {
    requireSize(key, 32);
    // The nonce goes to the native call as a bare pointer too. It comes from the caller, and this
    // function neither makes one nor remembers which were used.
    requireSize(nonce, 24);
    // Zeroed first, so a notice without clearing keeps outcome 0, the value that open reads as no
    // clearing.
    pelko_push_notice n{};
    n.target = notice.target.native();
    n.attention_id = notice.attentionID;
    n.sequence = notice.sequence;
    n.issued_at = notice.issuedAt;
    n.expires_at = notice.expiresAt;
    n.kind = static_cast<std::uint32_t>(notice.kind);
    n.risk = static_cast<std::uint32_t>(notice.risk);
    n.approvable = notice.approvable ? 1 : 0;
    putText(notice.provider, n.provider, n.provider_length);
    putText(notice.project, n.project, n.project_length);
    putText(notice.worktree, n.worktree, n.worktree_length);
    putText(notice.requestID, n.request_id, n.request_id_length);
    putText(notice.summary, n.summary, n.summary_length);
    if (notice.clearing) {
        n.outcome = static_cast<std::uint32_t>(notice.clearing->outcome);
        n.decided_locally = notice.clearing->decidedLocally ? 1 : 0;
        putText(notice.clearing->decidedBy, n.decided_by, n.decided_by_length);
    }
    // The native call gets the full 1024 bytes as its capacity and reports how many it wrote; the
    // result is cut to that length. A failure throws before the resize.
    Bytes out(1024);
    std::size_t length = 0;
    check(pelko_push_notice_seal(key.data(), keyID.bytes.data(), nonce.data(), &n, out.data(),
                                 out.size(), &length));
    out.resize(length);
    return out;
}

// Needs no key, so a caller can use the result to find the key that belongs to a record. It does
// not authenticate the record; that is left to open.
CoreIdentity CorePushCrypto::keyID(ByteView record) {
    std::array<std::uint8_t, 16> receiver{};
    check(pelko_push_notice_receiver(record.empty() ? nullptr : record.data(), record.size(),
                                     receiver.data()));
    return CoreIdentity(receiver);
}

Bytes CorePushCrypto::derive(ByteView secret, ByteView remote, const CoreIdentity& host,
                             const CoreIdentity& keyID) {
    requireSize(secret, 32);
    requireSize(remote, 32);
    // The size matches the 32 bytes that open and seal demand of their key.
    Bytes key(32);
    // A zero identity or a peer key that gives no shared value is bad input, not a notice
    // from the wrong sender.
    if (pelko_push_key(secret.data(), remote.data(), host.bytes.data(), keyID.bytes.data(),
                       key.data()) != PELKO_OK)
        fail(Case::invalid);
    return key;
}

} // namespace pelko

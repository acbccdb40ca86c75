#pragma once

// Opening and sealing push notice records, reading their receiver, and deriving the push key a
// host and a device share, over the native core. Every failure is a CorePushError: a wrong
// receiver, host or tag is `untrusted`, a notice outside its time window `expired`, anything
// else `invalid`. Notice times are seconds since the Unix epoch.

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/push/core_push_error.h"
#include "core/push/core_push_notice.h"

#include <cstdint>

namespace pelko {

struct CorePushCrypto {
    CorePushCrypto() = delete;

    // `now` 0 skips the time check.
    static CorePushNotice open(ByteView record, ByteView key, const CoreIdentity& host,
                               const CoreIdentity& keyID, std::uint64_t now);
    // The record for `keyID`, sealed under the caller's 24-byte nonce.
    static Bytes seal(const CorePushNotice& notice, ByteView key, const CoreIdentity& keyID,
                      ByteView nonce);
    // The receiver named in a record's header, without opening it.
    static CoreIdentity keyID(ByteView record);
    // The 32-byte key from one side's private key and the other's public key, the host's
    // identity first and the receiver's second.
    static Bytes derive(ByteView secret, ByteView remote, const CoreIdentity& host,
                        const CoreIdentity& keyID);
};

} // namespace pelko

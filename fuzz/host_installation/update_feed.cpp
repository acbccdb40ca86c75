// Arbitrary bytes as an update feed, and the same bytes as a release signed with a fixed key:
// verification either gives a release or refuses with one of the feed's errors, never anything
// else. A verified release must survive being written and read again, and choosing its offer
// never fails.
#include "core/json/json_values.h"
#include "host-installation/update_feed/host_update_feed.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>

namespace {

struct Keys {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    Keys() {
        if (sodium_init() < 0)
            std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        crypto_sign_seed_keypair(publicKey, secretKey, seed);
    }
};

void check(pelko::ByteView feed, const Keys& keys) {
    try {
        auto release = pelko::HostUpdateFeed::verify(feed, {keys.publicKey, sizeof keys.publicKey},
                                                     "TEAM123456", true);
        if (pelko::HostUpdateRelease::fromJSON(release.toJSON()) != release)
            std::abort();
        (void)pelko::HostUpdateFeed::offer(release, 1, "macos-arm64");
    } catch (const pelko::HostUpdateFeedError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    check({data, size}, keys);

    std::string payload(reinterpret_cast<const char*>(data), size);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                         payload.size(), keys.secretKey);
    boost::json::object envelope{
        {"payload", payload},
        {"signature", pelko::json::base64Encode({signature, sizeof signature})}};
    std::string feed = boost::json::serialize(envelope);
    check({reinterpret_cast<const std::uint8_t*>(feed.data()), feed.size()}, keys);
    return 0;
}

#pragma once

// The engine's face over the native repository entries: request bodies built by the native
// encoder, and the host's replies read by the native readers into the repository records. Each
// call keeps nothing: its buffers are fresh, zero-filled and freed before it returns.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/repository/repo_records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <pelko/repo.h>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

class CoreRepoBindings {
  public:
    enum class Query : std::uint32_t { status, forge, ship, ports };

    static constexpr std::size_t kBodySize = 163840;
    static constexpr std::size_t kEncoderScratchSize = 262144;
    static constexpr std::size_t kReaderScratchSize = 6291456;

    // Keeps every text handed to one native call alive until the pool goes, right after the call.
    class Strings {
      public:
        Strings() = default;
        Strings(const Strings&) = delete;
        Strings& operator=(const Strings&) = delete;
        ~Strings() { release(); }

        // A copy in a buffer of its own: an empty text is a valid address with length 0.
        pelko_native_bytes copy(std::string_view text);
        // The texts as native byte records; an empty list is (null, 0).
        const pelko_native_bytes* list(const std::vector<std::string>& texts);
        void release();
        // The texts copied and not yet released.
        std::size_t count() const { return storage_.size(); }

      private:
        std::vector<std::unique_ptr<std::uint8_t[]>> storage_;
        std::vector<std::unique_ptr<pelko_native_bytes[]>> lists_;
    };

    // The request body; encoder refusals throw NoiseError malformed. A port of 0 is no port.
    static Bytes encodeRequest(Query query, const Uuid& requestID,
                               const std::optional<CoreSessionTarget>& target,
                               const std::optional<Uuid>& commandID = std::nullopt,
                               const std::optional<std::string>& path = std::nullopt,
                               std::optional<std::uint16_t> port = std::nullopt,
                               const std::optional<CoreShipStep>& step = std::nullopt);
    static pelko_repo_ship_step encodeShipStep(const CoreShipStep& step, Strings& strings);

    static CoreRepoStatus readStatus(const CoreSessionTarget& target, const Uuid& requestID,
                                     ByteView reply);
    static CoreForgeStatus readForge(const CoreSessionTarget& target, const Uuid& requestID,
                                     ByteView reply);
    static CoreShipResult readShip(const CoreSessionTarget& target, const Uuid& requestID,
                                   const Uuid& commandID, ByteView reply);
    static std::vector<CoreHostPort> readPorts(const CoreIdentity& host, const Uuid& requestID,
                                               ByteView reply);

    // Returns for kind 0, else throws the CoreRepoError of the kind; a kind without one of its
    // own is `host` with the message (empty when not UTF-8, "Unknown" when there is none).
    static void throwIfFailed(std::int32_t kind, const std::uint8_t* message, std::size_t length);

    // The native records as engine values.
    static CoreRepoRisk decodeRisk(const pelko_repo_risk& risk);
    static CoreRepoStatus decodeRepoStatus(const CoreSessionTarget& target,
                                           const pelko_repo_status_reply& reply);
    static CoreForgeStatus decodeForgeStatus(const CoreSessionTarget& target,
                                             const pelko_repo_forge_reply& reply);
    static CoreForgeStatus::Check decodeCheck(const pelko_repo_forge_check& check);
    static CoreShipResult decodeShipResult(const Uuid& commandID,
                                           const pelko_repo_ship_reply& reply);
    static CoreHostPort decodeHostPort(const CoreIdentity& host, const pelko_host_port& port);
    // A pull request's address: a URL whose scheme is exactly "https", or CoreSyncError
    // invalidTarget.
    static std::string httpsURL(const pelko_native_bytes& text);
};

} // namespace pelko

#pragma once

// The application side of the native account commands and accounts reply: values become the
// byte ranges the native builders take, and a host's reply, read by the native reader, becomes a
// snapshot. Every operation is a pure function; each call owns its working memory.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/json/json_values.h"
#include "core/provider_accounts/provider_account_configuration.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreProviderAccountBindings {
    enum class Action : std::uint32_t {
        refresh = 0,
        login = 1,
        disconnect = 2,
        cancel = 3,
        deviceLogin = 4,
    };
    // No action for 5 or more.
    static std::optional<Action> actionFromNumber(std::uint32_t number);

    static constexpr std::size_t kArenaSize = 524288;
    static constexpr std::size_t kOutputSize = 65536;
    static constexpr std::size_t kReplyAreaSize = 4194304;

    // A builder's working memory. The code command's are wiped after use, since they hold the
    // user's code or key; a caller may hand its own to see that.
    struct CommandBuffers {
        std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(kArenaSize);
        std::vector<std::uint8_t> output = std::vector<std::uint8_t>(kOutputSize);
    };

    // Each returns one complete command body as the builder wrote it, or throws NoiseError for a
    // builder's refusal (json::JsonError when the configuration cannot be encoded).
    static Bytes configureCommand(const CoreProviderAccountConfiguration& configuration,
                                  const Uuid& commandID);
    static Bytes actionCommand(Action action, std::string_view accountID, const Uuid& commandID);
    static Bytes cancelLoginCommand(std::string_view accountID, std::string_view loginAttempt,
                                    const Uuid& commandID);
    static Bytes codeCommand(std::string_view data, std::string_view accountID,
                             const std::optional<std::string_view>& loginAttempt,
                             const Uuid& commandID);
    static Bytes codeCommand(std::string_view data, std::string_view accountID,
                             const std::optional<std::string_view>& loginAttempt,
                             const Uuid& commandID, CommandBuffers& buffers);

    // Reads a host's accounts reply into a snapshot. A correlation that is not 16 bytes, an
    // authentication or capacity number out of range: CoreSyncError(invalidTarget); the reader's
    // refusals: NoiseError; an "auto_failover_queued" that is not a boolean: json::JsonError.
    // A prompt expires `now` plus its lifetime.
    static CoreProviderAccountsSnapshot decodeSnapshot(ByteView hostID, const Uuid& requestID,
                                                       ByteView envelopeCorrelation,
                                                       ByteView replyBody);
    static CoreProviderAccountsSnapshot decodeSnapshot(ByteView hostID, const Uuid& requestID,
                                                       ByteView envelopeCorrelation,
                                                       ByteView replyBody, json::Date now);
};

} // namespace pelko

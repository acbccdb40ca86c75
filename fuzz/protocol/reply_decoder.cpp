// Arbitrary bytes as a host's reply body: decoding either gives a record or refuses with one of
// the engine's errors; it never crashes and never throws anything else.
#include "core-client/protocol/attention_page.h"
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/session_status_records.h"
#include "core/json/json_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelko::ByteView body(data, size);
    try {
        auto reply = pelko::LocalCoreResponse::decode(body);
        if (auto error = reply.refusal(body))
            (void)error->errorDescription();
        if (reply.target)
            (void)reply.target->sessionTarget();
        if (reply.sessions) {
            for (const auto& entry : *reply.sessions)
                (void)entry.savedRecord();
        }
        if (reply.pendingRequests) {
            for (const auto& request : *reply.pendingRequests)
                (void)request.digest();
        }
    } catch (const pelko::Error&) {
    }
    try {
        (void)pelko::LocalCoreStatusAccount::fromBody(body);
    } catch (const pelko::Error&) {
    }
    try {
        auto page = pelko::LocalCoreAttentionPage::fromJSON(pelko::json::parse(body));
        (void)page.accept(std::nullopt, pelko::CoreIdentity());
    } catch (const pelko::Error&) {
    }
    return 0;
}

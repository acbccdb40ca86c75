// Arbitrary bytes reach the stand-in host twice: as a whole frame and as the body of a request
// frame. It answers with a reply of kind 2 or closes, and never crashes.

#include "core-client/protocol/local_core_frame.h"
#include "host-standin/daemon/standin_host.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace pelko;
using namespace pelko::standin;

// A fresh host now and then, so the in-memory state stays small.
StandinHost& host() {
    static std::unique_ptr<StandinHost> current;
    static unsigned uses = 0;
    if (!current || ++uses % 512 == 0)
        current = std::make_unique<StandinHost>(
            DaemonOptions::parse({"--state-dir", "/unused", "--store-key", "file", "--relay",
                                  "https://relay.invalid"}),
            std::nullopt, [] { return std::int64_t{1'800'000'000}; });
    return *current;
}

void check(const StandinHost::Answer& answer) {
    if (!answer.reply)
        return;
    if (answer.reply->kind != LocalCoreFrame::response)
        std::abort();
    (void)answer.reply->encoded();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    StandinConnection connection;
    check(host().answer(bytes, connection));
    if (size <= LocalCoreFrame::kMaxBodyLength) {
        LocalCoreFrame frame = LocalCoreFrame::forRequest(Uuid::random(), Bytes(data, data + size));
        check(host().answer(frame.encoded(), connection));
    }
    return 0;
}

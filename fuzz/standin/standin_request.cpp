// Arbitrary bytes reach the stand-in host twice: as a whole frame and as the body of a request
// frame. It answers with a reply of kind 2 or closes, and never crashes. The body's frame carries
// one fixed correlation, the id the seeds give their requests, since the host refuses a request
// whose id is not its frame's correlation before it reads anything else.

#include "core-client/protocol/local_core_frame.h"
#include "core/base/uuid.h"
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

const Uuid kCorrelation = *Uuid::parse("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    StandinConnection connection;
    check(host().answer(bytes, connection));
    if (size <= LocalCoreFrame::kMaxBodyLength) {
        LocalCoreFrame frame = LocalCoreFrame::forRequest(kCorrelation, Bytes(data, data + size));
        check(host().answer(frame.encoded(), connection));
    }
    return 0;
}

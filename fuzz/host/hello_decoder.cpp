// Arbitrary bytes as the body of a hello reply: the native compatibility check, then the hello
// JSON. Decoding either gives a hello or refuses with one of the engine's errors; it never
// crashes and never throws anything else.
#include "core-client/host/host_hello.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto hello = pelko::decodeHello(pelko::ByteView(data, size));
        (void)hello.hostVersion();
        (void)hello.replaces();
        (void)hello.resetAt();
    } catch (const pelko::Error&) {
    }
    return 0;
}

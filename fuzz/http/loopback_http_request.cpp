// Arbitrary bytes as what a client sends the loopback HTTP server of the tests, whole and cut at
// a point the first byte chooses. Reading never throws and never grows past its limits; the
// same bytes read in two pieces give the same request as read at once; a complete request's
// body is as long as its Content-Length, and it took no byte past its end.
#include "core/base/testing/loopback_http_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using pelko::ByteView;
using pelko::test_support::LoopbackHTTPRequestReader;
using State = LoopbackHTTPRequestReader::State;

void require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    LoopbackHTTPRequestReader whole;
    const State state = whole.take(bytes);
    require(whole.taken() <= size);
    require(whole.taken() <=
            LoopbackHTTPRequestReader::kMaxHeadBytes + LoopbackHTTPRequestReader::kMaxBodyBytes);
    require((state == State::bad) == !whole.error().empty());
    if (state == State::reading)
        require(whole.taken() == size);

    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    LoopbackHTTPRequestReader pieces;
    pieces.take(bytes.first(cut));
    pieces.take(bytes.subspan(cut));
    require(pieces.state() == state && pieces.taken() == whole.taken());
    if (state != State::complete)
        return 0;
    const auto& a = whole.request();
    const auto& b = pieces.request();
    require(a.method == b.method && a.target == b.target && a.minorVersion == b.minorVersion &&
            a.headers == b.headers && a.body == b.body);
    const auto length = a.header("Content-Length");
    require(a.body.size() == (length ? std::stoull(*length) : 0));
    require(!a.method.empty() && !a.target.empty());
    return 0;
}

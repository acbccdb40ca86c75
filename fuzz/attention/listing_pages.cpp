// Arbitrary bytes as one page of a host's card or grant listing: decoding either gives a page
// or refuses with the JSON layer's error; a decoded page's own coding decodes to the same page
// and encodes to the same bytes.
#include "core-client/attention/card_list.h"
#include "core-client/attention/grant_list.h"
#include "core/json/json_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <class Page> void roundTrip(pelko::ByteView body) {
    Page page;
    try {
        page = Page::decode(body);
    } catch (const pelko::json::JsonError&) {
        return;
    }
    const pelko::Bytes encoded = page.encoded();
    const Page again = Page::decode(encoded);
    if (!(again == page) || again.encoded() != encoded)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelko::ByteView body(data, size);
    roundTrip<pelko::CardList>(body);
    roundTrip<pelko::GrantList>(body);
    return 0;
}

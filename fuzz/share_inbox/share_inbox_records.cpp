// Arbitrary bytes as what another process left in the shared container: a first byte of 'c'
// reads the rest as the catalog of destinations, anything else as an envelope's
// `candidate.json`, whose folder name is the first line. Each reader either gives a record that
// passes its checks and reads back equal after writing, or refuses with an error of the system;
// it never crashes and never throws anything else.
#include "core-storage/share_inbox/share_records.h"
#include "core/base/error.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void catalog(pelko::ByteView bytes) {
    auto read = pelko::storage::CoreShareCatalog::decode(bytes);
    read.check();
    const auto again =
        pelko::storage::CoreShareCatalog::decode(pelko::json::writeBytes(read.toJSON()));
    if (again.sessions != read.sessions || again.version != read.version)
        std::abort();
}

void envelope(std::string_view folder, pelko::ByteView bytes) {
    const auto read = pelko::storage::CoreShareEnvelope::decode(bytes);
    read.check(folder);
    if (!(pelko::storage::CoreShareEnvelope::decode(read.encode()) == read))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        if (size > 0 && data[0] == 'c') {
            catalog(pelko::ByteView(data + 1, size - 1));
        } else {
            const std::uint8_t* end = data + size;
            const std::uint8_t* newline = std::find(data, end, '\n');
            const std::string_view folder(reinterpret_cast<const char*>(data),
                                          static_cast<std::size_t>(newline - data));
            envelope(folder, newline == end ? pelko::ByteView()
                                            : pelko::ByteView(newline + 1, static_cast<std::size_t>(
                                                                               end - newline - 1)));
        }
    } catch (const pelko::Error&) {
    }
    return 0;
}

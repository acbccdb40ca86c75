// Arbitrary bytes as one saved erasure operation: the first line is the file's name, the rest its
// content. The reader either gives an intent checked against its name and its record's rules,
// or refuses with the JSON layer's or the installer's error; it never crashes and never throws
// anything else. An intent that is read must be written and read back equal, under its name.
#include "core/base/error.h"
#include "core/json/json_writer.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* newline = std::find(data, end, '\n');
    const std::string_view name(reinterpret_cast<const char*>(data),
                                static_cast<std::size_t>(newline - data));
    const pelko::ByteView content =
        newline == end ? pelko::ByteView()
                       : pelko::ByteView(newline + 1, static_cast<std::size_t>(end - newline - 1));
    try {
        auto intent = pelko::decodeSavedIntent(content, name);
        auto written =
            pelko::json::writeBytes(intent.toJSON(), pelko::json::WriteOptions::prettySorted());
        if (!(pelko::decodeSavedIntent(written, name) == intent))
            std::abort();
        if (name != intent.id.string() + ".json")
            std::abort();
    } catch (const pelko::Error&) {
    }
    return 0;
}

/*
 * Copies the native core's method descriptions into one array and serves all rows from it. The
 * first use fills the array by asking the core for each code in turn, so a row's index is its
 * code. A name is first turned into a code by the core, and that code then picks the row.
 */
#include "core/methods/method_vocabulary.h"

#include <array>
#include <cstdlib>
#include <pelko/method.h>

namespace pelko {
namespace {

using Table = std::array<CoreMethod, CoreMethodVocabulary::kCount>;

// Read once from the core; the names point into the core's constant data.
Table loadTable() {
    static_assert(CoreMethodVocabulary::kCount == PELKO_METHOD_COUNT);
    Table table{};
    for (std::uint32_t code = 0; code < table.size(); ++code) {
        pelko_method_info info{};
        if (pelko_method_describe(code, &info) != PELKO_OK)
            std::abort();
        const std::string_view name(reinterpret_cast<const char*>(info.name),
                                    static_cast<std::size_t>(info.name_length));
        // The family is a prefix of the name: a length of 5 cuts "owner.confirmation.wait" to
        // "owner".
        table[code] = CoreMethod{
            .name = name,
            .family = name.substr(0, static_cast<std::size_t>(info.family_length)),
            .code = static_cast<std::uint8_t>(code),
            .sent = (info.properties & PELKO_METHOD_SENT) != 0,
            .command = (info.properties & PELKO_METHOD_COMMAND) != 0,
            .readRetry = (info.properties & PELKO_METHOD_READ_RETRY) != 0,
            .nativeBody = (info.properties & PELKO_METHOD_NATIVE_BODY) != 0,
        };
    }
    return table;
}

const Table& table() {
    // Initialized once even if several threads call first, and kept until exit, so spans over it
    // stay valid.
    static const Table instance = loadTable();
    return instance;
}

} // namespace

std::span<const CoreMethod> CoreMethodVocabulary::all() {
    return table();
}

std::optional<CoreMethod> CoreMethodVocabulary::named(std::string_view name) {
    std::uint8_t found = 0;
    std::uint8_t code = 0;
    const auto status = pelko_method_code(reinterpret_cast<const std::uint8_t*>(name.data()),
                                          static_cast<std::ptrdiff_t>(name.size()), &found, &code);
    // A failed call and a name not found both become nullopt; code is read only after both checks.
    if (status != PELKO_OK || found == 0)
        return std::nullopt;
    return table()[code];
}

std::optional<CoreMethod> CoreMethodVocabulary::withCode(std::uint32_t code) {
    if (code >= kCount)
        return std::nullopt;
    return table()[code];
}

} // namespace pelko

// Account removal on any document and id: the first byte gives the id's length. An accepted
// removal writes at most 32,768 bytes that read back: removing the same id again changes
// nothing, and one byte less of output is refused without touching the length.
#include <cstdlib>
#include <cstring>
#include <pelko/accounts.h>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

pelko_status removeOnce(const uint8_t* doc, size_t doc_length, const uint8_t* id, size_t id_length,
                        std::vector<uint8_t>& out, ptrdiff_t capacity, ptrdiff_t* length) {
    static std::vector<uint8_t> arena(1 << 20);
    return pelko_account_configuration_remove(
        doc, static_cast<ptrdiff_t>(doc_length), id, static_cast<ptrdiff_t>(id_length),
        arena.data(), static_cast<ptrdiff_t>(arena.size()), out.data(), capacity, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t id_length = data[0] % 66 < size ? data[0] % 66 : size - 1;
    const std::vector<uint8_t> id(data + 1, data + 1 + id_length);
    const std::vector<uint8_t> doc(data + 1 + id_length, data + size);
    std::vector<uint8_t> out(40000);
    ptrdiff_t length = -5;
    const pelko_status s = removeOnce(doc.data(), doc.size(), id.data(), id.size(), out,
                                      static_cast<ptrdiff_t>(out.size()), &length);
    require(s == PELKO_OK || s == PELKO_BAD_ARGUMENT || s == PELKO_OUTPUT_TOO_SMALL);
    if (s != PELKO_OK) {
        require(length == -5);
        return 0;
    }
    require(length > 0 && length <= 32768);
    const std::vector<uint8_t> first(out.begin(), out.begin() + length);
    std::vector<uint8_t> again(40000);
    ptrdiff_t again_length = 0;
    require(removeOnce(first.data(), first.size(), id.data(), id.size(), again,
                       static_cast<ptrdiff_t>(again.size()), &again_length) == PELKO_OK);
    require(again_length == length && std::memcmp(again.data(), first.data(), first.size()) == 0);
    ptrdiff_t tight = -5;
    require(removeOnce(first.data(), first.size(), id.data(), id.size(), again, length - 1,
                       &tight) == PELKO_OUTPUT_TOO_SMALL &&
            tight == -5);
    return 0;
}

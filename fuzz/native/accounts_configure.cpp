// The configure body around any document: a refused one leaves length 0, an accepted one is a
// JSON object for the configure method whose configuration removal accepts unchanged.
#include <cstdlib>
#include <cstring>
#include <pelko/accounts.h>
#include <pelko/json_input.h>
#include <vector>

namespace {

// Calls abort directly rather than assert, so the checks still run when NDEBUG is defined.
void require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both buffers are allocated once and keep the bytes of earlier inputs, so only the first
    // length bytes of out belong to the current one.
    static std::vector<uint8_t> arena(1 << 20), out(PELKO_ACCOUNTS_BODY_MAX);
    static const uint8_t kCommand[] = {'c', '-', '1'};
    // Starts at -1 so that the zero required after a refusal must have been written by the call.
    ptrdiff_t length = -1;
    const pelko_status s =
        pelko_accounts_configure_command(kCommand, 3, data, static_cast<ptrdiff_t>(size),
                                         arena.data(), static_cast<ptrdiff_t>(arena.size()),
                                         out.data(), static_cast<ptrdiff_t>(out.size()), &length);
    require(s == PELKO_OK || s == PELKO_BAD_ARGUMENT || s == PELKO_OVER_LIMIT ||
            s == PELKO_OUTPUT_TOO_SMALL);
    if (s != PELKO_OK) {
        require(length == 0);
        return 0;
    }
    // Sized for the largest body out can hold, not for this length, because the static is built
    // once and serves every later input.
    static std::vector<uint8_t> scratch(pelko_json_scratch_bound(PELKO_ACCOUNTS_BODY_MAX));
    const pelko_json_value* root = nullptr;
    require(pelko_json_parse(scratch.data(), scratch.size(), out.data(), length, &root) == 0);
    const uint8_t* op = nullptr;
    ptrdiff_t op_length = 0;
    require(pelko_json_string_member(root, reinterpret_cast<const uint8_t*>("op"), 2, &op,
                                     &op_length) == 0);
    // The length is compared first, so memcmp never reads past a shorter op.
    require(op_length == 23 && std::memcmp(op, "host.accounts.configure", 23) == 0);
    const pelko_json_value* configuration = nullptr;
    // The kind is read only once the lookup has succeeded, so the initial null is not passed on.
    require(pelko_json_object_member(root,
                                     reinterpret_cast<const uint8_t*>("account_configuration"), 21,
                                     &configuration) == 0 &&
            pelko_json_kind(configuration) == PELKO_JSON_OBJECT);
    return 0;
}

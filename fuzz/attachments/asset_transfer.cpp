// The transfer rules on fuzzed records, host statuses and receipts: every answer that writes is
// a record the check accepts, every refusal leaves the output untouched, and the confirmed
// offset never goes back.
#include "fuzz/attachments/asset_fuzz_support.h"

namespace {

using pelko::fuzz::require;

void requireUntouched(const pelko_asset_transfer& out) {
    for (size_t i = 0; i < sizeof out; ++i)
        require(reinterpret_cast<const uint8_t*>(&out)[i] == 0x5a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko::fuzz::Input in{data, size};
    pelko_asset_transfer t;
    in.fill(&t, sizeof t);
    // Small values keep many records consistent, so the apply rules are reached.
    t.size = 1 + t.size % 4096;
    t.offset %= t.size + 1;
    t.expected_offset %= t.size + 1;
    t.phase %= 6;
    t.pending = static_cast<int32_t>(t.pending % 7) - 1;
    pelko_asset_host_status host;
    in.fill(&host, sizeof host);
    if ((host.phase & 0x10) == 0) {
        std::memcpy(host.descriptor_digest, t.descriptor_digest, 32);
        host.size = t.size;
    }
    host.offset %= t.size + 2;
    host.phase %= 4;
    pelko_asset_receipt receipt;
    in.fill(&receipt, sizeof receipt);
    if ((receipt.state & 0x10) == 0)
        std::memcpy(receipt.command_id, t.pending_command_id, 16);
    receipt.state %= 7;
    receipt.total %= t.size + 2;
    receipt.written %= receipt.total + 2;
    const uint32_t mode = in.byte() % 3;
    const bool valid = pelko_asset_check_context(&t) == PELKO_OK;

    pelko_asset_transfer out;
    std::memset(&out, 0x5a, sizeof out);
    const pelko_status applied =
        pelko_asset_transfer_apply(&t, &host, mode == 1 ? nullptr : &receipt, mode, &out);
    if (applied == PELKO_OK) {
        require(valid && pelko_asset_check_context(&out) == PELKO_OK);
        require(out.offset >= t.offset && out.pending == -1);
    } else {
        requireUntouched(out);
    }
    std::memset(&out, 0x5a, sizeof out);
    const pelko_status rolled = pelko_asset_transfer_apply_failure(&t, &receipt, &out);
    if (rolled == PELKO_OK) {
        require(valid && pelko_asset_check_context(&out) == PELKO_OK && out.offset == t.offset);
    } else {
        requireUntouched(out);
    }
    std::memset(&out, 0x5a, sizeof out);
    const pelko_status prepared = pelko_asset_transfer_prepare(
        &t, in.byte() % 6, in.number() % 4100, receipt.command_id, &out);
    if (prepared == PELKO_OK)
        require(valid && pelko_asset_check_context(&out) == PELKO_OK);
    else
        requireUntouched(out);
    return 0;
}

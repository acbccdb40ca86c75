// The incremental attachment verifier over arbitrary sequences of calls: descriptors begun
// (some with the digest of bytes the input then feeds), ranges asked for, bytes fed at the
// offset asked for or another, finishes, clears and a block copied elsewhere. Every answer is
// what a model of the verifier expects: a refused begin leaves a block every entry refuses, the
// next range starts at the bytes fed so far, and a finish succeeds exactly when every byte is in
// and their SHA-256 is the descriptor's.
#include "fuzz/attachments/asset_fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using pelko::fuzz::Input;
using pelko::fuzz::require;

struct Model {
    bool usable = false;
    bool finished = false;
    uint64_t size = 0;
    uint8_t expected[32] = {};
    std::vector<uint8_t> fed;
};

alignas(PELKO_ASSET_VERIFIER_ALIGN) uint8_t block[PELKO_ASSET_VERIFIER_SIZE];
alignas(PELKO_ASSET_VERIFIER_ALIGN) uint8_t moved[PELKO_ASSET_VERIFIER_SIZE];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    Model model;
    std::memset(block, 0, sizeof block);
    // The bytes a descriptor's digest was made of, fed when the input asks for them.
    std::vector<uint8_t> planned;
    for (int step = 0; step < 64 && in.size > 0; ++step) {
        const uint8_t op = in.byte();
        switch (op % 7) {
        case 0: { // begin
            pelko_asset_descriptor d = pelko::fuzz::descriptorFrom(in);
            const uint8_t how = in.byte();
            if ((how & 1) != 0 && d.size <= 4096) {
                planned.resize(static_cast<size_t>(d.size));
                in.fill(planned.data(), planned.size());
                require(pelko_asset_sha256(planned.data(), planned.size(), d.sha256) == PELKO_OK);
            }
            const pelko_status status = pelko_asset_verifier_begin(
                block, (how & 2) != 0 ? sizeof block - 1 : sizeof block, &d);
            if ((how & 2) != 0) {
                require(status == PELKO_BAD_ARGUMENT);
                break; // a short block is refused before it is touched
            }
            require(status == pelko_asset_descriptor_check(&d));
            model = Model{};
            if (status == PELKO_OK) {
                model.usable = true;
                model.size = d.size;
                std::memcpy(model.expected, d.sha256, sizeof model.expected);
            }
            break;
        }
        case 1: { // next
            uint64_t offset = 99, length = 99;
            const pelko_status status = pelko_asset_verifier_next(block, &offset, &length);
            require((status == PELKO_OK) == model.usable);
            if (status == PELKO_OK) {
                require(offset == model.fed.size());
                const uint64_t left = model.size - model.fed.size();
                require(length ==
                        (model.finished ? 0 : std::min<uint64_t>(left, PELKO_ASSET_CHUNK_MAX)));
            }
            break;
        }
        case 2:   // bytes at the offset asked for
        case 3: { // or at another one
            const size_t n = in.byte();
            const uint8_t from = in.byte();
            std::vector<uint8_t> bytes(n);
            const size_t at = model.fed.size();
            if ((from & 1) != 0 && at < planned.size()) {
                const size_t take = std::min(n, planned.size() - at);
                std::copy_n(planned.begin() + static_cast<std::ptrdiff_t>(at), take, bytes.begin());
            } else {
                in.fill(bytes.data(), bytes.size());
            }
            const uint64_t offset = op % 7 == 2 ? at : at + 1 + (from >> 1);
            const pelko_status status = pelko_asset_verifier_update(
                block, offset, bytes.empty() ? nullptr : bytes.data(), bytes.size());
            const bool accepted =
                model.usable && !model.finished && n > 0 && offset == at && n <= model.size - at;
            require((status == PELKO_OK) == accepted);
            if (model.usable && !accepted)
                require(status == PELKO_REFUSED_STATE);
            if (accepted)
                model.fed.insert(model.fed.end(), bytes.begin(), bytes.end());
            break;
        }
        case 4: { // finish
            const pelko_status status = pelko_asset_verifier_finish(block);
            if (!model.usable) {
                require(status != PELKO_OK);
                break;
            }
            if (model.finished || model.fed.size() < model.size) {
                require(status == PELKO_REFUSED_STATE);
                break;
            }
            uint8_t digest[32];
            require(pelko_asset_sha256(model.fed.data(), model.fed.size(), digest) == PELKO_OK);
            const bool equal = std::memcmp(digest, model.expected, 32) == 0;
            require(status == (equal ? PELKO_OK : PELKO_AUTHENTICATION_FAILED));
            model.finished = equal;
            break;
        }
        case 5: // clear
            pelko_asset_verifier_clear(block);
            model.usable = false;
            break;
        case 6: { // a copy of the block elsewhere is refused
            std::memcpy(moved, block, sizeof moved);
            uint64_t offset = 0, length = 0;
            require(pelko_asset_verifier_next(moved, &offset, &length) != PELKO_OK);
            require(pelko_asset_verifier_finish(moved) != PELKO_OK);
            break;
        }
        }
    }
    return 0;
}

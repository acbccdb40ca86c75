/*
 * Follows the record that tracks one asset upload from staged to ready. Each step is prepared
 * first, which marks the record uncertain and notes the command and the offset it should reach;
 * then a receipt together with the host's status, the host's status alone, or a failure receipt
 * settles it. Small helpers build matching inputs and check the success of each call, so the tests
 * can chain steps. The last test starts from those valid records and changes one thing at a time,
 * expecting a refusal and an untouched output.
 */
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/assets.h>
#include <string>

namespace {

// The fields fill the record with no gaps: 32 + 8 + 8 + 8 + 4 + 4 + 16 = 80. That also makes it
// sound to compare whole records with memcmp, since there is no padding with unknown contents.
static_assert(sizeof(pelko_asset_transfer) == 80);
static_assert(offsetof(pelko_asset_transfer, descriptor_digest) == 0);
static_assert(offsetof(pelko_asset_transfer, size) == 32);
static_assert(offsetof(pelko_asset_transfer, offset) == 40);
static_assert(offsetof(pelko_asset_transfer, expected_offset) == 48);
static_assert(offsetof(pelko_asset_transfer, phase) == 56);
static_assert(offsetof(pelko_asset_transfer, pending) == 60);
static_assert(offsetof(pelko_asset_transfer, pending_command_id) == 64);

constexpr uint64_t kMiB = 1048576;
// The descriptors point into these two strings instead of copying them, so they have to live as
// long as the program.
const std::string kName = "film.mov";
const std::string kMime = "video/quicktime";

// Valid for sizes from 1 byte to 64 MiB. The tests that need a bad descriptor change the version
// or pass size 0.
pelko_asset_descriptor descriptorOf(uint64_t size) {
    pelko_asset_descriptor d{};
    d.version = 1;
    std::memset(&d.target, 1, sizeof d.target);
    std::memset(d.id, 9, 16);
    std::memset(d.sha256, 0x5e, 32);
    d.size = size;
    d.name = {reinterpret_cast<const uint8_t*>(kName.data()), kName.size()};
    d.mime = {reinterpret_cast<const uint8_t*>(kMime.data()), kMime.size()};
    return d;
}

// Seeds must differ between steps for their commands to be told apart. Seed 0 gives the all-zero
// id, which prepare refuses.
std::array<uint8_t, 16> commandID(uint8_t seed) {
    std::array<uint8_t, 16> id{};
    id.fill(seed);
    return id;
}

// Copies the digest and size from the transfer, so the host is seen to hold the same asset. Only
// the offset and the phase are left for the caller to choose.
pelko_asset_host_status hostOf(const pelko_asset_transfer& t, uint64_t offset, uint32_t phase) {
    pelko_asset_host_status s{};
    std::memcpy(s.descriptor_digest, t.descriptor_digest, 32);
    s.size = t.size;
    s.offset = offset;
    s.phase = phase;
    return s;
}

// The delivered receipt of the transfer's pending step.
pelko_asset_receipt receiptOf(const pelko_asset_transfer& t, uint32_t state = 2) {
    pelko_asset_receipt r{};
    std::memcpy(r.command_id, t.pending_command_id, 16);
    r.state = state;
    // The total is the number of bytes the pending step covers. A chunk of 100 prepared at offset
    // 1048576 expects 1048676, giving 100; begin and finish move nothing and give 0.
    r.total = t.expected_offset - t.offset;
    // Only state 2 reports the bytes as written. With another state the count is 0, which a
    // rollback requires.
    r.written = state == 2 ? r.total : 0;
    return r;
}

pelko_asset_transfer started(uint64_t size) {
    const auto d = descriptorOf(size);
    pelko_asset_transfer t{};
    EXPECT_EQ(pelko_asset_transfer_start(&d, &t), PELKO_OK);
    return t;
}

// The input record is left as it was and the result comes back as a new one. A test can therefore
// branch several times from the same state.
pelko_asset_transfer prepared(const pelko_asset_transfer& t, uint32_t step, uint64_t length,
                              uint8_t seed) {
    const auto id = commandID(seed);
    pelko_asset_transfer out{};
    EXPECT_EQ(pelko_asset_transfer_prepare(&t, step, length, id.data(), &out), PELKO_OK);
    return out;
}

// Settles the pending step with a receipt that matches it. The host's offset and phase must agree
// too: a delivered receipt is not enough if the host has not reached the expected offset.
pelko_asset_transfer delivered(const pelko_asset_transfer& t, uint64_t hostOffset,
                               uint32_t hostPhase) {
    const auto host = hostOf(t, hostOffset, hostPhase);
    const auto receipt = receiptOf(t);
    pelko_asset_transfer out{};
    EXPECT_EQ(pelko_asset_transfer_apply(&t, &host, &receipt, PELKO_ASSET_APPLY_RECEIPT, &out),
              PELKO_OK);
    return out;
}

void expectAt(const pelko_asset_transfer& t, uint32_t phase, uint64_t offset, int32_t pending,
              const char* where) {
    EXPECT_EQ(t.phase, phase) << where;
    EXPECT_EQ(t.offset, offset) << where;
    EXPECT_EQ(t.pending, pending) << where;
    // Checks the record's own invariants at each stop on the way, not just at the end.
    EXPECT_EQ(pelko_asset_check_context(&t), PELKO_OK) << where;
}

TEST(AssetTransfer, UploadOfThreeMiBWalksEveryPhase) {
    const auto d = descriptorOf(3 * kMiB);
    auto t = started(3 * kMiB);
    std::array<uint8_t, 32> digest{};
    ASSERT_EQ(pelko_asset_descriptor_digest(&d, digest.data()), PELKO_OK);
    // The transfer keeps the descriptor's digest, which is what later host statuses are matched
    // against.
    EXPECT_EQ(std::memcmp(t.descriptor_digest, digest.data(), 32), 0);
    EXPECT_EQ(t.size, 3 * kMiB);
    expectAt(t, PELKO_ASSET_STAGED, 0, -1, "start");

    // Preparing changes the phase and the pending step but not the offset. That moves only once
    // the step is settled, so an unanswered command never counts as progress.
    t = prepared(t, PELKO_ASSET_BEGIN, 0, 1);
    expectAt(t, PELKO_ASSET_UNCERTAIN, 0, PELKO_ASSET_BEGIN, "begin pending");
    t = delivered(t, 0, PELKO_ASSET_HOST_UPLOADING);
    expectAt(t, PELKO_ASSET_UPLOADING, 0, -1, "begun");
    for (uint8_t i = 1; i <= 3; ++i) {
        // For the second chunk the offset is still 1 MiB while expected_offset is already 2 MiB.
        // The command seeds are 11, 12 and 13, so no two chunks share an id.
        t = prepared(t, PELKO_ASSET_CHUNK, kMiB, static_cast<uint8_t>(10 + i));
        EXPECT_EQ(t.expected_offset, i * kMiB);
        expectAt(t, PELKO_ASSET_UNCERTAIN, (i - 1) * kMiB, PELKO_ASSET_CHUNK, "chunk pending");
        t = delivered(t, i * kMiB, PELKO_ASSET_HOST_UPLOADING);
        expectAt(t, PELKO_ASSET_UPLOADING, i * kMiB, -1, "chunk taken");
    }
    // Finish is allowed only now that the offset equals the size. It carries no bytes, so its
    // length is 0 and the expected offset stays at 3 MiB.
    t = prepared(t, PELKO_ASSET_FINISH, 0, 20);
    expectAt(t, PELKO_ASSET_UNCERTAIN, 3 * kMiB, PELKO_ASSET_FINISH, "finish pending");
    t = delivered(t, 3 * kMiB, PELKO_ASSET_HOST_READY);
    expectAt(t, PELKO_ASSET_READY, 3 * kMiB, -1, "ready");
    // With nothing pending, the expected offset equals the offset again and the command id is
    // cleared.
    EXPECT_EQ(t.expected_offset, 3 * kMiB);
    EXPECT_EQ(t.pending_command_id[0], 0);
}

TEST(AssetTransfer, RollbackAndTheHostsOwnStatus) {
    const auto uploading = delivered(prepared(started(10 * kMiB), PELKO_ASSET_BEGIN, 0, 1), 0,
                                     PELKO_ASSET_HOST_UPLOADING);
    const auto chunk = prepared(uploading, PELKO_ASSET_CHUNK, 100, 2);
    pelko_asset_transfer out{};
    // State 3 is a failure with nothing written. Rolling back returns the record to the phase
    // before the step: a chunk goes back to uploading with its expected offset dropping from 100
    // to 0, and a begin goes back to staged.
    const auto failed = receiptOf(chunk, 3);
    ASSERT_EQ(pelko_asset_transfer_apply_failure(&chunk, &failed, &out), PELKO_OK);
    expectAt(out, PELKO_ASSET_UPLOADING, 0, -1, "failed chunk");
    EXPECT_EQ(out.expected_offset, 0u);

    const auto begin = prepared(started(5), PELKO_ASSET_BEGIN, 0, 3);
    const auto failedBegin = receiptOf(begin, 3);
    ASSERT_EQ(pelko_asset_transfer_apply_failure(&begin, &failedBegin, &out), PELKO_OK);
    expectAt(out, PELKO_ASSET_STAGED, 0, -1, "failed begin");

    // The host's status alone moves the offset past the pending step and clears it.
    const auto host = hostOf(chunk, 5 * kMiB, PELKO_ASSET_HOST_UPLOADING);
    // Status mode needs no receipt. The pending chunk expected offset 100, but the host reports 5
    // MiB, and the host's figure wins.
    ASSERT_EQ(pelko_asset_transfer_apply(&chunk, &host, nullptr, PELKO_ASSET_APPLY_STATUS, &out),
              PELKO_OK);
    expectAt(out, PELKO_ASSET_UPLOADING, 5 * kMiB, -1, "status alone");
    // In place: the output may be the input.
    auto inPlace = chunk;
    ASSERT_EQ(
        pelko_asset_transfer_apply(&inPlace, &host, nullptr, PELKO_ASSET_APPLY_STATUS, &inPlace),
        PELKO_OK);
    // Compares with the result written to a separate record, so a call that overwrote its input
    // too early would differ.
    EXPECT_EQ(std::memcmp(&inPlace, &out, sizeof out), 0);
}

// Every refusal: the entry, what it is handed, and the status; the output stays untouched.
TEST(AssetTransfer, Refusals) {
    // The records below are reached through the real calls, so each is valid and a refusal can
    // come only from what its row changes. The 10 MiB asset supplies the steps midway, the 9-byte
    // one the end of an upload.
    const auto staged = started(10 * kMiB);
    const auto uploading =
        delivered(prepared(staged, PELKO_ASSET_BEGIN, 0, 1), 0, PELKO_ASSET_HOST_UPLOADING);
    const auto atOneMiB = delivered(prepared(uploading, PELKO_ASSET_CHUNK, kMiB, 2), kMiB,
                                    PELKO_ASSET_HOST_UPLOADING);
    // The record most rows start from: offset 1048576, 100 bytes pending, expected offset 1048676.
    // A host at 1048675 is therefore one byte short of confirming it.
    const auto chunk = prepared(atOneMiB, PELKO_ASSET_CHUNK, 100, 3);
    const auto small =
        delivered(prepared(started(9), PELKO_ASSET_BEGIN, 0, 4), 0, PELKO_ASSET_HOST_UPLOADING);
    const auto whole =
        delivered(prepared(small, PELKO_ASSET_CHUNK, 9, 5), 9, PELKO_ASSET_HOST_UPLOADING);
    const auto finish = prepared(whole, PELKO_ASSET_FINISH, 0, 6);
    const auto ready = delivered(finish, 9, PELKO_ASSET_HOST_READY);
    const auto zeroID = commandID(0);
    const auto someID = commandID(7);

    using Call = std::function<pelko_status(pelko_asset_transfer*)>;
    // Copies the transfer into the returned call, which runs only in the loop at the end. The id
    // is copied as a pointer, so the arrays behind it must stay alive until then.
    auto prepare = [&](pelko_asset_transfer t, uint32_t step, uint64_t length,
                       const uint8_t* id) -> Call {
        return [=](pelko_asset_transfer* out) {
            return pelko_asset_transfer_prepare(&t, step, length, id, out);
        };
    };
    // Builds the receipt that would be accepted and lets edit spoil one field of it. Passing none
    // leaves the receipt valid, so that the host's status or the mode is the thing being refused.
    auto apply = [&](pelko_asset_transfer t, pelko_asset_host_status host,
                     std::function<void(pelko_asset_receipt&)> edit, uint32_t mode = 0) -> Call {
        return [=](pelko_asset_transfer* out) {
            auto r = receiptOf(t);
            edit(r);
            return pelko_asset_transfer_apply(&t, &host, &r, mode, out);
        };
    };
    // Starts from state 3, the one a rollback accepts, and then applies the edit.
    auto rollback = [&](pelko_asset_transfer t,
                        std::function<void(pelko_asset_receipt&)> edit) -> Call {
        return [=](pelko_asset_transfer* out) {
            auto r = receiptOf(t, 3);
            edit(r);
            return pelko_asset_transfer_apply_failure(&t, &r, out);
        };
    };
    // Spoils a copy of the pending chunk record and checks it directly. The output argument goes
    // unused because the check writes nothing.
    auto broken = [&](std::function<void(pelko_asset_transfer&)> edit) -> Call {
        return [=](pelko_asset_transfer*) {
            auto t = chunk;
            edit(t);
            return pelko_asset_check_context(&t);
        };
    };
    const auto none = [](pelko_asset_receipt&) {};
    // Phase 0 is a host that is still uploading, the answer expected while a chunk is pending.
    const auto hostAt = [](const pelko_asset_transfer& t, uint64_t offset, uint32_t phase = 0) {
        return hostOf(t, offset, phase);
    };
    auto otherDigest = hostAt(chunk, chunk.expected_offset);
    // One bit in the last byte of the digest is enough to make it another asset. This status and
    // the next agree with the pending step otherwise.
    otherDigest.descriptor_digest[31] ^= 1;
    auto otherSize = hostAt(chunk, chunk.expected_offset);
    otherSize.size += 1;
    auto hostPhase3 = hostAt(chunk, chunk.expected_offset, 3);
    auto version2 = descriptorOf(5);
    version2.version = 2;
    auto sizeZero = descriptorOf(0);

    struct Row {
        const char* name;
        Call call;
        pelko_status status;
    };
    // The statuses follow a pattern. A number outside its known range, such as step 5, receipt
    // state 6 or mode 2, is a bad argument, while a known value that does not fit the moment, such
    // as a discard here or receipt state 4, is a refused state. A host holding another digest or
    // size gets PELKO_CHANGED. Spoiled records are the exception: even phase 5 inside one counts
    // as a refused state.
    const Row rows[] = {
        // Start.
        {"start version 2",
         [&](auto* out) { return pelko_asset_transfer_start(&version2, out); },
         PELKO_UNSUPPORTED_VERSION},
        {"start size 0", [&](auto* out) { return pelko_asset_transfer_start(&sizeZero, out); },
         PELKO_OVER_LIMIT},
        {"start null descriptor",
         [&](auto* out) { return pelko_asset_transfer_start(nullptr, out); }, PELKO_BAD_ARGUMENT},
        // The record's invariants.
        {"phase 5", broken([](auto& t) { t.phase = 5; }), PELKO_REFUSED_STATE},
        {"pending 5", broken([](auto& t) { t.pending = 5; }), PELKO_REFUSED_STATE},
        {"size 0", broken([](auto& t) { t.size = 0; }), PELKO_REFUSED_STATE},
        {"size over 64 MiB", broken([](auto& t) { t.size = 67108865; }), PELKO_REFUSED_STATE},
        {"offset past size", broken([](auto& t) { t.offset = t.size + 1; }),
         PELKO_REFUSED_STATE},
        {"uncertain without a pending step",
         broken([](auto& t) {
             // All three fields are reset together so that they agree with having no pending step.
             // The uncertain phase is then the only contradiction left.
             t.pending = -1;
             std::memset(t.pending_command_id, 0, 16);
             t.expected_offset = t.offset;
         }),
         PELKO_REFUSED_STATE},
        {"pending without a command id",
         broken([](auto& t) { std::memset(t.pending_command_id, 0, 16); }), PELKO_REFUSED_STATE},
        {"pending discard", broken([](auto& t) { t.pending = 4; }), PELKO_REFUSED_STATE},
        {"pending chunk over 1 MiB",
         broken([](auto& t) { t.expected_offset = t.offset + kMiB + 1; }), PELKO_REFUSED_STATE},
        {"staged past offset 0",
         [&](auto*) {
             auto t = staged;
             // Both offsets move together, because a record with nothing pending keeps them equal.
             // What remains wrong is a staged transfer that has progress.
             t.offset = t.expected_offset = 1;
             return pelko_asset_check_context(&t);
         },
         PELKO_REFUSED_STATE},
        {"ready below size",
         [&](auto*) {
             auto t = ready;
             // The same for a ready transfer, which must stand at its full size: 8 of 9 bytes is
             // not ready.
             t.offset = t.expected_offset = 8;
             return pelko_asset_check_context(&t);
         },
         PELKO_REFUSED_STATE},
        {"check null", [](auto*) { return pelko_asset_check_context(nullptr); },
         PELKO_BAD_ARGUMENT},
        // Prepare.
        {"chunk of 1 MiB and a byte", prepare(uploading, 1, kMiB + 1, someID.data()),
         PELKO_REFUSED_STATE},
        {"chunk of 10 when 9 remain", prepare(small, 1, 10, someID.data()), PELKO_REFUSED_STATE},
        {"chunk of 0", prepare(uploading, 1, 0, someID.data()), PELKO_REFUSED_STATE},
        {"begin while uploading", prepare(uploading, 0, 0, someID.data()), PELKO_REFUSED_STATE},
        {"begin twice", prepare(prepared(staged, 0, 0, 8), 0, 0, someID.data()),
         PELKO_REFUSED_STATE},
        {"chunk while staged", prepare(staged, 1, 1, someID.data()), PELKO_REFUSED_STATE},
        {"finish before the last byte", prepare(uploading, 2, 0, someID.data()),
         PELKO_REFUSED_STATE},
        {"finish once ready", prepare(ready, 2, 0, someID.data()), PELKO_REFUSED_STATE},
        {"host import", prepare(uploading, 3, 0, someID.data()), PELKO_REFUSED_STATE},
        {"discard", prepare(uploading, 4, 0, someID.data()), PELKO_REFUSED_STATE},
        {"step 5", prepare(uploading, 5, 0, someID.data()), PELKO_BAD_ARGUMENT},
        {"all-zero command id", prepare(staged, 0, 0, zeroID.data()), PELKO_BAD_ARGUMENT},
        {"null command id", prepare(staged, 0, 0, nullptr), PELKO_BAD_ARGUMENT},
        // Apply with the receipt.
        {"receipt of another command",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.command_id[0] ^= 1; }),
         PELKO_REFUSED_STATE},
        {"total one byte off",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.total += 1; }),
         PELKO_REFUSED_STATE},
        {"written below total",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.written -= 1; }),
         PELKO_REFUSED_STATE},
        {"written above total",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.written += 1; }),
         PELKO_REFUSED_STATE},
        {"receipt uncertain",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.state = 5; }),
         PELKO_REFUSED_STATE},
        {"receipt partial",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.state = 4; }),
         PELKO_REFUSED_STATE},
        {"receipt state 6",
         apply(chunk, hostAt(chunk, chunk.expected_offset), [](auto& r) { r.state = 6; }),
         PELKO_BAD_ARGUMENT},
        {"host below the expected offset", apply(chunk, hostAt(chunk, chunk.expected_offset - 1), none),
         PELKO_REFUSED_STATE},
        {"finish while the host uploads", apply(finish, hostAt(finish, 9), none),
         PELKO_REFUSED_STATE},
        {"receipt while nothing is pending", apply(uploading, hostAt(uploading, 0), none),
         PELKO_REFUSED_STATE},
        {"mode 0 without a receipt",
         [&](auto* out) {
             const auto host = hostAt(chunk, chunk.expected_offset);
             return pelko_asset_transfer_apply(&chunk, &host, nullptr, 0, out);
         },
         PELKO_BAD_ARGUMENT},
        {"mode 2", apply(chunk, hostAt(chunk, chunk.expected_offset), none, 2),
         PELKO_BAD_ARGUMENT},
        {"host phase 3", apply(chunk, hostPhase3, none), PELKO_BAD_ARGUMENT},
        // Reconcile.
        {"host of another digest", apply(chunk, otherDigest, none), PELKO_CHANGED},
        {"host of another size", apply(chunk, otherSize, none, 1), PELKO_CHANGED},
        {"host below the offset", apply(chunk, hostAt(chunk, kMiB - 1), none, 1),
         PELKO_REFUSED_STATE},
        {"host past the size", apply(chunk, hostAt(chunk, 10 * kMiB + 1), none, 1),
         PELKO_REFUSED_STATE},
        {"host ready below the size", apply(chunk, hostAt(chunk, kMiB, 1), none, 1),
         PELKO_REFUSED_STATE},
        {"ready transfer, host uploading", apply(ready, hostAt(ready, 9), none, 1),
         PELKO_REFUSED_STATE},
        {"failed transfer, host uploading",
         [&](auto* out) {
             auto failed = uploading;
             // The phase is set by hand on a record with nothing pending. The host's digest, size
             // and offset all match it, so the failed phase is what stops the status from being
             // applied.
             failed.phase = PELKO_ASSET_FAILED;
             const auto host = hostAt(failed, 0);
             return pelko_asset_transfer_apply(&failed, &host, nullptr, 1, out);
         },
         PELKO_REFUSED_STATE},
        // Rollback.
        {"rollback with a byte written", rollback(chunk, [](auto& r) { r.written = 1; }),
         PELKO_REFUSED_STATE},
        {"rollback of a dispatched command", rollback(chunk, [](auto& r) { r.state = 2; }),
         PELKO_REFUSED_STATE},
        {"rollback of another command", rollback(chunk, [](auto& r) { r.command_id[3] ^= 1; }),
         PELKO_REFUSED_STATE},
        {"rollback with total off", rollback(chunk, [](auto& r) { r.total = 99; }),
         PELKO_REFUSED_STATE},
        {"rollback with nothing pending", rollback(uploading, none), PELKO_REFUSED_STATE},
        {"rollback state 6", rollback(chunk, [](auto& r) { r.state = 6; }), PELKO_BAD_ARGUMENT},
        {"rollback null receipt",
         [&](auto* out) { return pelko_asset_transfer_apply_failure(&chunk, nullptr, out); },
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        pelko_asset_transfer out;
        // A fixed fill makes any write visible, including one to a single field. The loop below
        // compares each of the 80 bytes, so a refusal that stored part of a result fails on the
        // row that caused it.
        std::memset(&out, 0x6b, sizeof out);
        EXPECT_EQ(row.call(&out), row.status) << row.name;
        for (size_t i = 0; i < sizeof out; ++i)
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(&out)[i], 0x6b) << row.name;
    }
}

} // namespace

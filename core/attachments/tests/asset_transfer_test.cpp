/*
 * Walks an attachment transfer through its steps and checks what each step accepts, refuses and
 * writes out. A step starts with reserving, which records an operation, a command id and the
 * offset to reach; acknowledged then takes the host's report together with the dispatched command
 * and confirms that offset. A pending step can also end through resumed, which goes by the host's
 * report alone, or through resumingUnsent, which rolls back a failed command. These calls return a
 * new transfer, so the tests keep earlier values and branch from them.
 */
#include "core/attachments/asset_transfer.h"
#include "core/attachments/tests/asset_test_support.h"
#include "core/json/json_error.h"
#include "core/json/json_values.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using Phase = CoreAssetTransfer::Phase;
using Op = CoreAssetOperation;
using State = CoreCommand::State;
// Also the largest chunk that reserving takes: the refusal rows try exactly this length and one
// byte more, on an asset of 10 MiB, so that the asset's size is not what stops the longer one.
constexpr std::uint64_t kMiB = 1048576;

// The command of the transfer's pending step, delivered in full unless told otherwise.
CorePendingCommand commandOf(const CoreAssetTransfer& t, State state = State::dispatched) {
    // The bytes the pending step adds: a chunk of 100 reserved at offset 0 gives 100 - 0 = 100,
    // and a begin gives 0. A dispatched command reports the total as written, while another state
    // reports 0 written of the same total.
    const std::uint64_t total = t.expectedOffset - t.offset;
    // Both optionals are read without a check, so the transfer must have a step pending. Rows
    // about a transfer with nothing pending pass the command of another transfer for this reason.
    return assetCommand(*t.pendingCommandID, std::string(wireName(*t.pending)),
                        CoreCommand(state, state == State::dispatched ? total : 0, total));
}

// The default phase suits a begin or a chunk. A finish needs ready passed in, because acknowledged
// refuses it while the host still reports uploading.
CoreAssetHostStatus
hostAt(const CoreAssetDescriptor& d, std::uint64_t offset,
       CoreAssetHostStatus::Phase phase = CoreAssetHostStatus::Phase::uploading) {
    return {d, offset, phase};
}

TEST(CoreAssetTransfer, UploadWalksEveryPhaseFromReceipts) {
    // Exactly three of the largest chunks, so the loop below ends on the last byte and finish
    // becomes allowed.
    const auto d = assetDescriptor(3 * kMiB);
    CoreAssetTransfer t(d);
    const auto digest = d.digest();
    EXPECT_EQ(t.descriptorDigest, Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(t.phase, Phase::staged);
    // Reserving already moves the phase to uncertain: until a receipt arrives, the transfer cannot
    // tell whether the host took the step.
    t = t.reserving(Op::begin, 0, uuidOf(1));
    EXPECT_EQ(t.phase, Phase::uncertain);
    EXPECT_EQ(t.pending, Op::begin);
    t = t.acknowledged(hostAt(d, 0), commandOf(t));
    EXPECT_EQ(t.phase, Phase::uploading);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        // The ids run from 2 to 4, apart from the 1 of begin and the 9 of finish, so each step in
        // this walk has its own.
        t = t.reserving(Op::chunk, kMiB, uuidOf(static_cast<std::uint8_t>(i + 1)));
        // The expected offset moves at the reservation and the confirmed one at the
        // acknowledgement. In the second round the step runs from 1 MiB to 2 MiB.
        EXPECT_EQ(t.expectedOffset, i * kMiB);
        t = t.acknowledged(hostAt(d, i * kMiB), commandOf(t));
        EXPECT_EQ(t.offset, i * kMiB);
        // The operation and its id are cleared together; validate refuses an operation left
        // without its id.
        EXPECT_FALSE(t.pending);
        EXPECT_FALSE(t.pendingCommandID);
    }
    t = t.reserving(Op::finish, 0, uuidOf(9));
    t = t.acknowledged(hostAt(d, 3 * kMiB, CoreAssetHostStatus::Phase::ready), commandOf(t));
    EXPECT_EQ(t.phase, Phase::ready);
    EXPECT_NO_THROW(t.validate());
    // A failed chunk rolls back to the confirmed offset; a failed begin to staged.
    CoreAssetTransfer up = CoreAssetTransfer(d).reserving(Op::begin, 0, uuidOf(1));
    const auto staged = up.resumingUnsent(commandOf(up, State::failed));
    // Comparing the whole value shows that the rollback leaves no trace of the failed begin,
    // neither its id nor its operation.
    EXPECT_EQ(staged, CoreAssetTransfer(d));
    up = up.acknowledged(hostAt(d, 0), commandOf(up)).reserving(Op::chunk, 10, uuidOf(2));
    const auto rolled = up.resumingUnsent(commandOf(up, State::failed));
    // The phase is uploading and not staged because the begin before this chunk was confirmed. The
    // expected offset falls from 10 back to 0.
    EXPECT_EQ(rolled.phase, Phase::uploading);
    EXPECT_EQ(rolled.offset, 0u);
    EXPECT_EQ(rolled.expectedOffset, 0u);
    // The host's report alone moves the offset on and clears the pending step.
    const auto resumed = up.resumed(hostAt(d, 2 * kMiB));
    // The pending chunk of this transfer would have reached offset 10, yet the report of 2 MiB is
    // taken as it stands, without a command to match.
    EXPECT_EQ(resumed.offset, 2 * kMiB);
    EXPECT_FALSE(resumed.pending);
}

TEST(CoreAssetTransfer, Refusals) {
    const auto d = assetDescriptor(10 * kMiB);
    const CoreAssetTransfer staged(d);
    // From here each fixture is one step further on: begun and chunk have a step pending,
    // uploading has none.
    const auto begun = staged.reserving(Op::begin, 0, uuidOf(1));
    const auto uploading = begun.acknowledged(hostAt(d, 0), commandOf(begun));
    const auto chunk = uploading.reserving(Op::chunk, 100, uuidOf(2));
    // Nine bytes fit one chunk, so this asset reaches its end in a single step. A further chunk of
    // 1 would then reach 10, past the size of 9, while a finish is accepted.
    const auto small = assetDescriptor(9);
    auto whole = CoreAssetTransfer(small).reserving(Op::begin, 0, uuidOf(3));
    whole =
        whole.acknowledged(hostAt(small, 0), commandOf(whole)).reserving(Op::chunk, 9, uuidOf(4));
    whole = whole.acknowledged(hostAt(small, 9), commandOf(whole));
    const auto finish = whole.reserving(Op::finish, 0, uuidOf(5));
    const auto ready =
        finish.acknowledged(hostAt(small, 9, CoreAssetHostStatus::Phase::ready), commandOf(finish));
    // Takes the command by value and hands back the changed copy, so a row can spoil one field of
    // an otherwise matching command.
    auto edited = [](CorePendingCommand c, auto edit) {
        edit(c);
        return c;
    };
    // Differs from d in the asset's identity alone, and the next one in the target alone. The
    // first is refused as changedAsset and the second as wrongTarget.
    const auto otherAsset = assetDescriptor(10 * kMiB, 0x01);
    const auto otherSession = assetDescriptor(10 * kMiB, 0xf0, kOtherAssetTarget);
    const CoreAssetErrorCase invalid = CoreAssetErrorCase::invalidProgress;
    struct Row {
        const char* name;
        std::function<void()> call;
        std::optional<CoreAssetErrorCase> error;
    };
    // The calls hold the fixtures by reference and run in the loop at the end of this test, so the
    // fixtures must stay alive and unchanged until then.
    const Row rows[] = {
        // reserving
        {"chunk of 1 MiB", [&] { (void)uploading.reserving(Op::chunk, kMiB, uuidOf(7)); },
         std::nullopt},
        {"chunk of 1 MiB and a byte",
         [&] { (void)uploading.reserving(Op::chunk, kMiB + 1, uuidOf(7)); }, invalid},
        {"chunk of 0", [&] { (void)uploading.reserving(Op::chunk, 0, uuidOf(7)); }, invalid},
        {"chunk past the size", [&] { (void)whole.reserving(Op::chunk, 1, uuidOf(7)); }, invalid},
        {"finish before the last byte",
         [&] { (void)uploading.reserving(Op::finish, 0, uuidOf(7)); }, invalid},
        {"begin twice", [&] { (void)begun.reserving(Op::begin, 0, uuidOf(7)); }, invalid},
        {"host import", [&] { (void)uploading.reserving(Op::hostImport, 0, uuidOf(7)); }, invalid},
        {"zero command id", [&] { (void)staged.reserving(Op::begin, 0, Uuid()); },
         CoreAssetErrorCase::invalidDescriptor},
        {"broken value before the command id",
         [&] {
             // Two things are wrong here, the phase and the zero id. The expected invalidProgress
             // shows that the transfer's own state is checked before the id, which alone would
             // give invalidDescriptor.
             auto t = staged;
             t.phase = Phase::ready;
             (void)t.reserving(Op::begin, 0, Uuid());
         },
         invalid},
        // acknowledged
        {"command without a target",
         [&] {
             (void)chunk.acknowledged(hostAt(d, kMiB),
                                      edited(commandOf(chunk), [](auto& c) { c.target.reset(); }));
         },
         CoreAssetErrorCase::wrongTarget},
        {"report of another session",
         [&] { (void)chunk.acknowledged(hostAt(otherSession, 100), commandOf(chunk)); },
         CoreAssetErrorCase::wrongTarget},
        {"command of another step",
         [&] {
             (void)chunk.acknowledged(hostAt(d, 100), edited(commandOf(chunk), [](auto& c) {
                                          // An operation that does not match the pending step
                                          // counts as wrongTarget in acknowledged, but as
                                          // invalidProgress in resumingUnsent further down.
                                          c.operation = "asset.finish";
                                      }));
         },
         CoreAssetErrorCase::wrongTarget},
        {"nothing pending", [&] { (void)uploading.acknowledged(hostAt(d, 0), commandOf(chunk)); },
         CoreAssetErrorCase::wrongTarget},
        {"another command id",
         [&] {
             (void)chunk.acknowledged(hostAt(d, 100),
                                      edited(commandOf(chunk), [](auto& c) { c.id = uuidOf(8); }));
         },
         invalid},
        {"written below total",
         [&] {
             (void)chunk.acknowledged(hostAt(d, 100), edited(commandOf(chunk), [](auto& c) {
                                          // Leaves 99 of 100 bytes written; a dispatched command
                                          // confirms a step only when it was written in full.
                                          c.lifecycle.written -= 1;
                                      }));
         },
         invalid},
        {"command still uncertain",
         [&] { (void)chunk.acknowledged(hostAt(d, 100), commandOf(chunk, State::uncertain)); },
         invalid},
        {"host behind the step", [&] { (void)chunk.acknowledged(hostAt(d, 99), commandOf(chunk)); },
         invalid},
        {"finish while the host uploads",
         [&] { (void)finish.acknowledged(hostAt(small, 9), commandOf(finish)); }, invalid},
        {"report of another asset",
         [&] { (void)chunk.acknowledged(hostAt(otherAsset, 100), commandOf(chunk)); },
         CoreAssetErrorCase::changedAsset},
        // resumed
        {"report below the confirmed offset",
         [&] {
             (void)uploading.reserving(Op::chunk, kMiB, uuidOf(7))
                 .acknowledged(hostAt(d, kMiB),
                               commandOf(uploading.reserving(Op::chunk, kMiB, uuidOf(7))))
                 .resumed(hostAt(d, kMiB - 1));
         },
         invalid},
        {"ready transfer told uploading", [&] { (void)ready.resumed(hostAt(small, 9)); }, invalid},
        {"ready report below the size",
         [&] { (void)chunk.resumed(hostAt(d, 100, CoreAssetHostStatus::Phase::ready)); }, invalid},
        {"report of another asset while staged",
         [&] { (void)staged.resumed(hostAt(otherAsset, 0)); }, CoreAssetErrorCase::changedAsset},
        // resumingUnsent
        {"rollback with a byte written",
         [&] {
             (void)chunk.resumingUnsent(
                 edited(commandOf(chunk, State::failed), [](auto& c) { c.lifecycle.written = 1; }));
         },
         invalid},
        {"rollback of a partial command",
         [&] { (void)chunk.resumingUnsent(commandOf(chunk, State::partial)); }, invalid},
        {"rollback of another step",
         [&] {
             (void)chunk.resumingUnsent(edited(commandOf(chunk, State::failed),
                                               [](auto& c) { c.operation = "asset.begin"; }));
         },
         invalid},
        {"rollback with nothing pending",
         [&] { (void)uploading.resumingUnsent(commandOf(chunk, State::failed)); }, invalid},
        // validate: a pending step without its command id decodes but is refused.
        {"pending without a command id",
         [&] {
             // The fields can be set directly, so these rows build states that the calls
             // themselves would refuse to produce.
             auto t = chunk;
             t.pendingCommandID.reset();
             t.validate();
         },
         invalid},
        // The all-zero command id stands for none and is never a step's id.
        {"nothing pending with the all-zero command id",
         [&] {
             // The optional now holds a value, which is not the same as being empty, and validate
             // tells the two apart.
             auto t = uploading;
             t.pendingCommandID = Uuid(Uuid::Octets{});
             t.validate();
         },
         invalid},
        {"a chunk reserved with the all-zero command id left behind",
         [&] {
             // Reserving would set a new id anyway, but it checks the old state first and so
             // refuses instead of covering up the leftover.
             auto t = uploading;
             t.pendingCommandID = Uuid(Uuid::Octets{});
             (void)t.reserving(Op::chunk, 10, uuidOf(5));
         },
         invalid},
        {"a pending step under the all-zero command id",
         [&] {
             auto t = chunk;
             t.pendingCommandID = Uuid(Uuid::Octets{});
             t.validate();
         },
         invalid},
        {"digest of 31 bytes",
         [&] {
             auto t = staged;
             // Leaves 31 bytes; a digest of the wrong length is refused before its content could
             // matter.
             t.descriptorDigest.pop_back();
             t.validate();
         },
         invalid},
    };
    // A row without an error expects "none", so accepted and refused calls share one comparison,
    // and the row's name marks the one that fails.
    for (const auto& row : rows)
        EXPECT_EQ(nameOf(assetErrorOf(row.call)), nameOf(row.error)) << row.name;
}

TEST(CoreAssetTransfer, JSONKeysAndRawNumbers) {
    const auto d = assetDescriptor(5);
    const auto t = CoreAssetTransfer(d).reserving(Op::begin, 0, uuidOf(0xab));
    const auto digest = d.digest();
    // Phase and pending are stored as raw numbers, here 2 for uncertain and 0 for begin, so
    // renumbering either enumeration would change the meaning of saved transfers. The id is
    // written in upper case.
    const boost::json::object expected{
        {"descriptorDigest", json::base64Encode(ByteView(digest.data(), digest.size()))},
        {"size", 5},
        {"offset", 0},
        {"expectedOffset", 0},
        {"phase", 2},
        {"pending", 0},
        {"pendingCommandID", "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB"}};
    EXPECT_EQ(t.toJSON(), expected);
    EXPECT_EQ(CoreAssetTransfer::fromJSON(expected), t);
    const auto staged = CoreAssetTransfer(d).toJSON();
    // Empty optionals leave their keys out altogether instead of writing null.
    EXPECT_FALSE(staged.contains("pending"));
    EXPECT_FALSE(staged.contains("pendingCommandID"));
    // The all-zero id is no command, and is not written as one.
    auto zeroID = CoreAssetTransfer(d);
    zeroID.pendingCommandID = Uuid(Uuid::Octets{});
    EXPECT_FALSE(zeroID.toJSON().contains("pendingCommandID"));
    auto savedZero = staged;
    savedZero["pendingCommandID"] = "00000000-0000-0000-0000-000000000000";
    // Decoding and validating both run inside the call, so this check does not tell which of them
    // refuses.
    EXPECT_EQ(nameOf(assetErrorOf([&] { CoreAssetTransfer::fromJSON(savedZero).validate(); })),
              "invalidProgress");
    // A pending step without its command id decodes, and validate refuses it.
    auto noID = expected;
    noID.erase("pendingCommandID");
    // Decoded outside the checked call: an exception here would fail the test, so the refusal
    // below has to come from validate.
    const auto decoded = CoreAssetTransfer::fromJSON(noID);
    EXPECT_EQ(nameOf(assetErrorOf([&] { decoded.validate(); })), "invalidProgress");
    for (const char* key : {"phase", "pending"}) {
        // A fresh copy for each key keeps one value wrong at a time.
        auto bad = expected;
        bad[key] = 5;
        // Caught by hand because assetErrorOf handles CoreAssetError and would let a JsonError
        // through.
        try {
            (void)CoreAssetTransfer::fromJSON(bad);
            ADD_FAILURE() << key;
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.errorCase(), json::JsonErrorCase::invalidValue) << key;
        }
    }
    pelko_asset_transfer record = t.native();
    // The same out-of-range 5 as in the JSON cases, but a native record reports it as a
    // CoreAssetError and not as a JsonError.
    record.phase = 5;
    EXPECT_EQ(nameOf(assetErrorOf([&] { (void)CoreAssetTransfer::fromNative(record); })),
              "invalidProgress");
}

} // namespace
} // namespace pelko

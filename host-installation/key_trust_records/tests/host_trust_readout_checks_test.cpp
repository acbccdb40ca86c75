/*
 * Runs the validate functions of a status, a retirement review and a saved review over tables of
 * named cases. A case starts from a valid value built by HostTrustFixture, applies its edit, and
 * compares what passes() reports with the case's valid flag. Where an edit would disturb a second
 * rule, many cases adjust other fields too, so that the named rule is the one left to decide. The
 * fixture builds a new value on each call, so edits do not carry over from case to case. The limit
 * on listed grants has a loop of its own.
 */
#include "core/base/testing/error_case.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-installation/key_trust_records/host_trust_texts.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/service_files/host_service_error.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Role = HostTrustGrant::Role;
using test_support::HostTrustFixture;

// Works on its own copy and leaves the caller's text alone. Applied to hex, 5c5c… becomes 5C5C…:
// the same bytes in a spelling the checks must refuse. The cast to unsigned char is needed because
// std::toupper is undefined for negative values.
std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The outcome of a check: passed, or refused with the one sentence every check uses.
::testing::AssertionResult passes(const std::function<void()>& check) {
    // Only HostServiceError is turned into a result. An exception of another type, such as the
    // context parser's NoiseError, leaves this function and fails the test, even in a case that
    // expects a refusal.
    try {
        check();
        return ::testing::AssertionSuccess();
    } catch (const HostServiceError& error) {
        // Both the error case and the English text are compared. The message goes into the result,
        // so a valid case that is refused for another reason shows which one.
        if (error.errorCase() != HostServiceErrorCase::invalid ||
            error.message() != host_trust_texts::kInvalidTrustReadout.english)
            return ::testing::AssertionFailure() << "another refusal: " << error.message();
        return ::testing::AssertionFailure() << "refused";
    }
}

TEST(HostTrustReadoutChecks, Status) {
    HostTrustFixture f;
    // The daemon's status carrying the context of a rotation that differs in one field.
    auto rotated = [&](const std::function<void(test_support::TrustRecordBuilder&)>& change) {
        // Only the context and its digest come from the changed rotation; the record stays that of
        // the unchanged fixture. The digest therefore still fits its context, and a refusal has to
        // come from comparing the context with the record.
        HostTrustFixture other = f;
        change(other.rotation);
        auto status = f.status();
        status.context = other.context();
        status.contextDigest = other.contextDigest();
        return status;
    };
    struct Case {
        std::string_view name;
        std::function<HostTrustStatus()> status;
        bool valid;
    };
    // Returns a function that builds the status only when its case runs. The phase and the edit
    // are parameters of this lambda and are captured by copy, because they are gone once it
    // returns; the fixture outlives the table and is captured by reference.
    auto edited = [&](std::string phase, std::function<void(HostTrustStatus&)> edit) {
        return [=, &f] {
            auto s = f.status(phase);
            edit(s);
            return s;
        };
    };
    auto none = [](HostTrustStatus&) {};
    // Single-character edits keep the text well formed, so that comparison and not format decides:
    // the host 1a1a… becomes 2a1a…, and the previous key 5c5c… becomes 6c5c…. The added "/" shows
    // that state directories are compared as text, even where both spellings name the same folder.
    const Case cases[] = {
        {"claimed with its context", edited("claimed", none), true},
        {"key_pending without a context", edited("key_pending", none), true},
        {"abandoned without a context", edited("abandoned", none), true},
        {"claimed without a context",
         edited("claimed",
                [](auto& s) {
                    // The digest and the fence go too, since either of them without a context is
                    // refused on its own. What remains is a claimed phase that lacks its context.
                    s.context.reset();
                    s.contextDigest.reset();
                    s.record.fence.reset();
                }),
         false},
        {"key_pending with a context",
         edited("claimed", [](auto& s) { s.record.phase = "key_pending"; }), false},
        {"abandoned with a context",
         edited("claimed", [](auto& s) { s.record.phase = "abandoned"; }), false},
        {"an unknown phase", edited("key_pending", [](auto& s) { s.record.phase = "retired"; }),
         false},
        {"ordinal 0", edited("claimed", [](auto& s) { s.record.ordinal = 0; }), false},
        {"ordinal 1", edited("claimed", [](auto& s) { s.record.ordinal = 1; }), true},
        {"ordinal 64", edited("claimed", [](auto& s) { s.record.ordinal = 64; }), true},
        {"ordinal 65", edited("claimed", [](auto& s) { s.record.ordinal = 65; }), false},
        {"anchor key in upper case",
         edited("claimed",
                [](auto& s) { s.record.anchorPublicKey = upper(s.record.anchorPublicKey); }),
         false},
        {"anchor key of 62 digits",
         edited("claimed", [](auto& s) { s.record.anchorPublicKey.resize(62); }), false},
        {"anchor key of 66 digits",
         edited("claimed", [](auto& s) { s.record.anchorPublicKey += "ab"; }), false},
        {"version 2", edited("claimed", [](auto& s) { s.record.version = 2; }), false},
        {"operation id in upper case",
         edited("claimed", [](auto& s) { s.record.operationId = upper(s.record.operationId); }),
         false},
        {"another state directory",
         edited("claimed", [](auto& s) { s.record.stateDirectory += "/"; }), false},
        {"another host", edited("claimed", [](auto& s) { s.record.anchorHost[0] = '2'; }), false},
        {"another previous key",
         edited("claimed", [](auto& s) { s.record.previous.publicKey[0] = '6'; }), false},
        {"another reason",
         edited("claimed", [](auto& s) { s.record.reason = HostTrustReason::suspectedCompromise; }),
         false},
        {"previous id not the context's",
         edited("claimed", [](auto& s) { s.record.previous.id[0] = '1'; }), false},
        {"previous serial not the context's",
         edited("claimed", [](auto& s) { s.record.previous.serial = 1; }), false},
        {"kind, device, inode, active and recovery are not compared",
         edited("claimed",
                [](auto& s) {
                    // These values disagree with the fixture all at once and the status still
                    // passes. Code that relies on one of these fields cannot count on validate
                    // having compared it.
                    s.record.previous.kind = "generation";
                    s.record.directoryDevice = 1;
                    s.record.directoryInode = 2;
                    s.record.fence = "x";
                    s.active = false;
                    s.recovery = "retired";
                }),
         true},
        {"a context of another operation",
         [&] {
             // The context carries a random operation id while the record keeps the review's. Its
             // digest is computed from that same context, so the pair agrees with itself and only
             // the operation is wrong.
             HostTrustFixture other = f;
             other.reviewId = Uuid::random();
             auto status = f.status();
             status.context = other.context();
             status.contextDigest = other.contextDigest();
             return status;
         },
         false},
        {"a context of another host's key", [&] { return rotated([](auto& r) { r.host = 0x12; }); },
         false},
        {"a context for a suspected compromise",
         [&] { return rotated([](auto& r) { r.reason = 1; }); }, false},
        {"a context whose previous generation is numbered",
         [&] {
             // The context now names a previous generation of kind 2 with id bytes 0x3C and serial
             // 3, and the candidate's serial moves on to 4. The record still describes the
             // fixture's legacy generation, so the two no longer agree.
             return rotated([](auto& r) {
                 r.previousKind = 2;
                 r.previousId = 0x3C;
                 r.previousSerial = 3;
                 r.candidateSerial = 4;
             });
         },
         false},
        {"a context whose previous key differs",
         [&] { return rotated([](auto& r) { r.previousKey = 0x5D; }); }, false},
        {"a context of another candidate",
         [&] { return rotated([](auto& r) { r.candidateKey = 0x6F; }); }, true},
    };
    // One review serves all cases, as validate takes it by const reference and the edits touch
    // only the status.
    const auto review = f.review();
    for (const auto& c : cases) {
        // The status is built outside passes(), so an exception while building it cannot be
        // mistaken for a refusal by validate.
        auto status = c.status();
        if (c.valid)
            EXPECT_TRUE(passes([&] { status.validate(review); })) << c.name;
        else
            EXPECT_FALSE(passes([&] { status.validate(review); })) << c.name;
    }
}

TEST(HostTrustReadoutChecks, RetirementReview) {
    HostTrustFixture f;
    using Edit = std::function<void(HostTrustRetirementReview&, HostTrustIntent&)>;
    // Decodes one grant by wrapping it in a minimal retirement review, because the renaming of
    // daemon keys is offered for the whole review and not for a single grant. The empty texts and
    // zeros are enough: decoding does not check them, and the wrapper is dropped.
    auto grant = [&](Role role, std::uint8_t device, std::string state = "approved") {
        auto json = f.daemonGrant(role, device, state);
        HostTrustRetirementReview holder = HostTrustRetirementReview::fromDaemonJSON(
            boost::json::object{{"operation_id", ""},
                                {"host", ""},
                                {"context_digest", ""},
                                {"grant_revision", 0},
                                {"inventory_digest", ""},
                                {"devices", 0},
                                {"grants", boost::json::array{json}}});
        return (*holder.grants)[0];
    };
    // Returns a reference, so an edit through it changes the review under test. The first grant is
    // the predecessor grant of device 0xD1.
    auto first = [](HostTrustRetirementReview& r) -> HostTrustGrant& { return (*r.grants)[0]; };
    struct Case {
        std::string_view name;
        Edit edit;
        bool valid;
    };
    // The starting review lists predecessor grants for devices 0xD1 and 0xD2 and an approved
    // candidate grant for 0xD1, with devices 2 and an approved count of 1. An edit that adds or
    // removes grants has to keep these counts right unless the count is what it tests.
    const Case cases[] = {
        {"the daemon's review", [](auto&, auto&) {}, true},
        {"grants and approved count absent, context never read",
         [](auto& r, auto& review) {
             // The text could not be parsed as a context, yet the review passes: without grants
             // there are no generations to compare, and the saved digest alone is matched.
             r.grants.reset();
             r.candidateApprovedDevices.reset();
             review.status->context = "not a context";
         },
         true},
        {"grants absent, approved count present", [](auto& r, auto&) { r.grants.reset(); }, false},
        {"grants present, approved count absent",
         [](auto& r, auto&) { r.candidateApprovedDevices.reset(); }, false},
        {"no grants, no devices",
         [](auto& r, auto&) {
             // emplace() makes a list that is present and empty. With a list present the counts
             // are compared with it, so both have to be 0.
             r.grants.emplace();
             r.devices = 0;
             r.candidateApprovedDevices = 0;
         },
         true},
        {"no grants but a device",
         [](auto& r, auto&) {
             // A present list with no predecessor grants means 0 devices, so a count of 1
             // contradicts it. With the list absent, the count would have nothing to be compared
             // with.
             r.grants.emplace();
             r.devices = 1;
             r.candidateApprovedDevices = 0;
         },
         false},
        {"no grants and a saved status without a context",
         [](auto& r, auto& review) {
             // The saved digest stays and still matches. A present list needs the context itself,
             // even when it has no grants to compare.
             r.grants.emplace();
             r.devices = 0;
             r.candidateApprovedDevices = 0;
             review.status->context.reset();
             review.status->record.fence.reset();
         },
         false},
        {"duplicate grant keys with other names",
         [&](auto& r, auto&) {
             // The copy has the same role, generation and device, and therefore the same id, under
             // another name. Raising devices to 3 keeps the count in step with three predecessor
             // grants, which leaves the repetition as the only fault.
             auto copy = first(r);
             copy.name = "Another name";
             r.grants->push_back(copy);
             r.devices = 3;
         },
         false},
        {"a pending candidate does not count",
         [&](auto& r, auto&) { r.grants->push_back(grant(Role::candidate, 0xD2, "pending")); },
         true},
        {"a pending candidate counted",
         [&](auto& r, auto&) {
             // The list now has two candidate grants but only one is approved, so the expected
             // count is 1 and 2 is refused. The case before adds the same grant with the count
             // left at 1 and passes; it also shows that candidate grants do not add to devices.
             r.grants->push_back(grant(Role::candidate, 0xD2, "pending"));
             r.candidateApprovedDevices = 2;
         },
         false},
        {"name of 64 bytes", [&](auto& r, auto&) { first(r).name = std::string(64, 'n'); }, true},
        {"name of 64 bytes in 32 letters",
         [&](auto& r, auto&) {
             // Thirty-two letters of two UTF-8 bytes each make exactly 64 bytes. The case shows
             // that bytes above the ASCII range are accepted in a name, while the tab and DEL
             // cases further down are refused.
             first(r).name.clear();
             for (int i = 0; i < 32; ++i)
                 first(r).name += "\xC3\xA9";
         },
         true},
        {"name of 65 bytes", [&](auto& r, auto&) { first(r).name = std::string(65, 'n'); }, false},
        {"empty name", [&](auto& r, auto&) { first(r).name.clear(); }, false},
        {"name with a tab", [&](auto& r, auto&) { first(r).name = "Ana's\tphone"; }, false},
        {"name with DEL", [&](auto& r, auto&) { first(r).name = "Ana's\x7Fphone"; }, false},
        {"generation kind 0", [&](auto& r, auto&) { first(r).generation.kind = 0; }, false},
        {"generation kind 3", [&](auto& r, auto&) { first(r).generation.kind = 3; }, false},
        {"predecessor grant of the candidate generation",
         [&](auto& r, auto&) {
             // Device 0xD1 already has a candidate grant of this generation, but the role still
             // tells the two apart. The refusal is thus about a predecessor grant naming the wrong
             // generation, not about a duplicate.
             auto candidate = grant(Role::candidate, 0xD1);
             first(r).generation = candidate.generation;
         },
         false},
        {"candidate grant of the previous generation",
         [&](auto& r, auto&) { (*r.grants)[2].generation = first(r).generation; }, false},
        {"another context digest", [](auto& r, auto&) { r.contextDigest[0] = 'f'; }, false},
        {"no saved status",
         [](auto& r, auto& review) {
             // Grants and count are removed so that nothing needs the context. The review is still
             // refused, because its context digest has no saved status to be matched against.
             review.status.reset();
             r.grants.reset();
             r.candidateApprovedDevices.reset();
         },
         false},
        {"saved status without a digest",
         [](auto&, auto& review) { review.status->contextDigest.reset(); }, false},
        {"another operation", [](auto& r, auto&) { r.operationId[0] = 'f'; }, false},
        {"another host", [](auto& r, auto&) { r.host[0] = 'f'; }, false},
        {"inventory digest in upper case",
         [](auto& r, auto&) { r.inventoryDigest = upper(r.inventoryDigest); }, false},
        {"129 devices",
         [](auto& r, auto&) {
             // With grants listed, 129 would already fail against the two predecessor grants.
             // Removing the list leaves the upper limit as the only rule in question; the next
             // case does the same with 128, the last value allowed.
             r.grants.reset();
             r.candidateApprovedDevices.reset();
             r.devices = 129;
         },
         false},
        {"128 devices without grants",
         [](auto& r, auto&) {
             r.grants.reset();
             r.candidateApprovedDevices.reset();
             r.devices = 128;
         },
         true},
        {"device in upper case", [&](auto& r, auto&) { first(r).device = upper(first(r).device); },
         false},
        {"revoked state", [&](auto& r, auto&) { first(r).state = "revoked"; }, true},
        {"unknown state", [&](auto& r, auto&) { first(r).state = "Approved"; }, false},
        {"view permission under a view ceiling",
         [&](auto& r, auto&) {
             // Both fields are lowered together, so the permission does not exceed its ceiling.
             first(r).permission = "view";
             first(r).ceiling = "view";
         },
         true},
        {"unknown permission", [&](auto& r, auto&) { first(r).permission = "admin"; }, false},
        {"unknown ceiling", [&](auto& r, auto&) { first(r).ceiling = "owner"; }, false},
        {"enrollment command id of 128 bytes",
         [&](auto& r, auto&) { first(r).enrollmentCommandId = std::string(128, 'e'); }, true},
        {"enrollment command id of 129 bytes",
         [&](auto& r, auto&) { first(r).enrollmentCommandId = std::string(129, 'e'); }, false},
        {"empty enrollment command id",
         [&](auto& r, auto&) { first(r).enrollmentCommandId.clear(); }, false},
        {"another generation serial", [&](auto& r, auto&) { first(r).generation.serial = 1; },
         false},
        {"generation id in upper case",
         [&](auto& r, auto&) {
             (*r.grants)[2].generation.id = upper((*r.grants)[2].generation.id);
         },
         false},
    };
    for (const auto& c : cases) {
        auto review = f.review();
        // The saved status is set before the edit runs, since several edits reach into it and the
        // check reads the digest and context from it.
        review.status = f.status();
        auto retirement = f.retirement();
        c.edit(retirement, review);
        if (c.valid)
            EXPECT_TRUE(passes([&] { retirement.validate(review); })) << c.name;
        else
            EXPECT_FALSE(passes([&] { retirement.validate(review); })) << c.name;
    }
}

TEST(HostTrustReadoutChecks, GrantLimits) {
    HostTrustFixture f;
    auto review = f.review();
    review.status = f.status();
    // The last accepted size and the first refused one. Every other rule holds for both sizes, so
    // the length of the list alone decides.
    for (std::size_t count : {128u, 129u}) {
        auto retirement = f.retirement();
        retirement.grants->clear();
        for (std::size_t i = 0; i < count; ++i) {
            // Index 2 is the approved candidate grant, used as the model for all entries, so only
            // the device has to differ.
            auto grant = (*f.retirement().grants)[2];
            // Thirty bytes of 0xCC, one zero byte and one byte holding i make the 32 bytes of a
            // device. As i is at most 128 it fits in that last byte, and no two grants share an
            // id.
            grant.device = coreHexString(Bytes(30, 0xCC)) + HostTrustFixture::hex(1, 0) +
                           coreHexString(Bytes{static_cast<std::uint8_t>(i)});
            retirement.grants->push_back(grant);
        }
        // The list has no predecessor grants, so devices must be 0, while each entry is an
        // approved candidate and the approved count equals the size of the list.
        retirement.devices = 0;
        retirement.candidateApprovedDevices = count;
        EXPECT_EQ(passes([&] { retirement.validate(review); }), count == 128) << count;
    }
}

TEST(HostTrustIntentCheck, SavedReviewRules) {
    HostTrustFixture f;
    using Edit = std::function<void(HostTrustIntent&)>;
    // Each call draws a new random id, which lets a case add many attempts without breaking the
    // rule against repeated ids. A retire attempt gets a reference with the same inventory digest
    // and revision 7 as the fixture's retirement review; other actions get none.
    auto attempt = [&](HostTrustAction action) {
        HostTrustIntent::Attempt a{Uuid::random(), action, f.contextDigest(), {}};
        if (action == HostTrustAction::retire)
            a.retirement = HostTrustRetirementReference{HostTrustFixture::hex(32, 0xAB), 7};
        return a;
    };
    struct Case {
        std::string_view name;
        Edit edit;
        bool valid;
    };
    const Case cases[] = {
        {"a fresh review", [](auto&) {}, true},
        {"reviewed with a retire attempt",
         [&](auto& r) {
             // Replaces the whole review, which gives it a matching status and retirement review.
             // The uncertain outcome is allowed only because attempts are present; a case below
             // sets the flag without attempts and is refused.
             r = f.reviewed();
             r.attempts = {attempt(HostTrustAction::publish), attempt(HostTrustAction::retire)};
             r.outcomeUncertain = true;
         },
         true},
        {"version 2", [](auto& r) { r.version = 2; }, false},
        {"retirement id equal to the id", [](auto& r) { r.retirementID = r.id; }, false},
        {"inspection version 2", [](auto& r) { r.inspection.version = 2; }, false},
        {"unclean inspection", [](auto& r) { r.inspection.clean = false; }, false},
        {"relative state directory", [](auto& r) { r.inspection.stateDirectory = "Pelko/host"; },
         false},
        {"host of 15 bytes", [](auto& r) { r.inspection.host.resize(30); }, false},
        {"public key in upper case",
         [](auto& r) { r.inspection.publicKey = upper(r.inspection.publicKey); }, false},
        {"uncertain without attempts", [](auto& r) { r.outcomeUncertain = true; }, false},
        {"completion observed without a status", [](auto& r) { r.completionObserved = true; },
         false},
        {"completion observed with a status",
         [&](auto& r) {
             // A completion can be recorded only beside a status; the case above sets the same
             // flag with no status and is refused.
             r.status = f.status();
             r.completionObserved = true;
         },
         true},
        {"dismissed", [](auto& r) { r.dismissed = true; }, true},
        {"dismissed with one attempt",
         [&](auto& r) {
             // A dismissed review may hold neither attempts nor a status. One prepare attempt is
             // enough to rule dismissal out, and the next case shows the same for a status alone.
             r.dismissed = true;
             r.attempts = {attempt(HostTrustAction::prepare)};
         },
         false},
        {"dismissed with a status",
         [&](auto& r) {
             r.dismissed = true;
             r.status = f.status();
         },
         false},
        {"retire attempt without a reference",
         [&](auto& r) {
             // The helper adds the reference to each retire attempt, so it has to be taken off
             // again here.
             auto a = attempt(HostTrustAction::retire);
             a.retirement.reset();
             r.attempts = {a};
         },
         false},
        {"publish attempt with a reference",
         [&](auto& r) {
             auto a = attempt(HostTrustAction::publish);
             a.retirement = HostTrustRetirementReference{HostTrustFixture::hex(32, 0xAB), 7};
             r.attempts = {a};
         },
         false},
        {"attempt digest in upper case",
         [&](auto& r) {
             auto a = attempt(HostTrustAction::publish);
             a.contextDigest = upper(*a.contextDigest);
             r.attempts = {a};
         },
         false},
        {"prepare attempt without a digest",
         [&](auto& r) {
             // The context digest is optional for a prepare attempt. The following case removes it
             // from a retire attempt that keeps its reference, and there it is required.
             auto a = attempt(HostTrustAction::prepare);
             a.contextDigest.reset();
             r.attempts = {a};
         },
         true},
        {"retire reference without a digest",
         [&](auto& r) {
             auto a = attempt(HostTrustAction::retire);
             a.contextDigest.reset();
             r.attempts = {a};
         },
         false},
        {"retire reference with an upper-case inventory digest",
         [&](auto& r) {
             auto a = attempt(HostTrustAction::retire);
             a.retirement->inventoryDigest = upper(a.retirement->inventoryDigest);
             r.attempts = {a};
         },
         false},
        {"two attempts with one id",
         [&](auto& r) {
             // The same attempt is listed twice, since two calls of the helper would give two
             // different ids.
             auto a = attempt(HostTrustAction::prepare);
             r.attempts = {a, a};
         },
         false},
        {"128 attempts",
         [&](auto& r) {
             // 128 is kMaxAttempts and is still accepted; the next case adds one more and is
             // refused.
             for (int i = 0; i < 128; ++i)
                 r.attempts.push_back(attempt(HostTrustAction::prepare));
         },
         true},
        {"129 attempts",
         [&](auto& r) {
             for (int i = 0; i < 129; ++i)
                 r.attempts.push_back(attempt(HostTrustAction::prepare));
         },
         false},
        {"a status of another operation",
         [&](auto& r) {
             r.status = f.status();
             // The saved review runs the check of its status as well: ordinal 0 lies outside 1 to
             // 64, so a fault inside the status makes the whole review invalid.
             r.status->record.ordinal = 0;
         },
         false},
        {"a retirement review without a status", [&](auto& r) { r.retirement = f.retirement(); },
         false},
    };
    for (const auto& c : cases) {
        // A fresh review for each case, because the edit changes it in place and some edits
        // replace it entirely.
        auto review = f.review();
        c.edit(review);
        if (c.valid)
            EXPECT_TRUE(passes([&] { review.validate(); })) << c.name;
        else
            EXPECT_FALSE(passes([&] { review.validate(); })) << c.name;
    }
}

} // namespace
} // namespace pelko

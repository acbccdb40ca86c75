/*
 * Lets a test take the place of the setup service and decide when and how each call ends. Apart
 * from disconnect, a call is recorded and then waits on a one-shot slot in the queue for its
 * operation; the test pops the oldest slot and gives it a value or an error. SetupTestBase drives
 * this by starting a controller operation, running the io_context until nothing is ready, and
 * doing so again after every answer. The free functions build sample values that fit together
 * because they share one default host identity. Slots still waiting at the end are failed before
 * the fixture goes away.
 */
#pragma once

// A setup service whose every answer the test gives when it wants to, and the values the
// controller and flow tests read: inspections, administration pages, readouts with devices and
// invitations, and invitations held after an invite.

#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/async/clock.h"
#include "core/async/one_shot.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/setup/host_setup_serving.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelko::test_support {

class FakeSetupService final : public HostSetupServing {
  public:
    // Oldest call first. The slot is shared because the waiting coroutine and the test both hold
    // it: the test can take it off the queue before resuming without destroying what the coroutine
    // waits on.
    template <class T> using Pending = std::deque<std::shared_ptr<async::OneShot<T>>>;

    // One flat record for every operation, with only the fields that operation takes filled in.
    // The meaning of text changes with op: relay and push URL for install, the command id for
    // check, the provider id for provider, the identity for adopt.
    struct Call {
        std::string op;
        std::optional<std::uint64_t> olderThan;
        std::optional<std::uint64_t> newerThan;
        std::optional<HostAdministrationIntent> intent;
        std::optional<HostSetupMaintenance> action;
        bool confirmed = false;
        std::string text;
    };

    // Each call is noted before the coroutine suspends; records are built outside the await
    // expressions, whose temporaries g++ 12 mishandles.
    async::Awaitable<HostServiceInspection> inspect() override {
        // This method is a plain function, not a coroutine, so the note is taken as soon as it is
        // called, while the slot is queued only when the returned awaitable runs. A test can thus
        // see the op in calls before there is a slot to answer.
        note(named("inspect"));
        return wait(inspections);
    }
    async::Awaitable<void> install(std::string relay, std::optional<std::string> pushURL) override {
        Call call = named("install");
        // Both values go into one string, with a dash for a missing push URL: relay "r" without
        // one is noted as "r|-".
        call.text = relay + "|" + pushURL.value_or("-");
        note(std::move(call));
        return done(installs);
    }
    async::Awaitable<HostSetupReadout> readout() override {
        note(named("readout"));
        return wait(readouts);
    }
    async::Awaitable<HostSetupAdministration>
    administration(std::optional<std::uint64_t> olderThan,
                   std::optional<std::uint64_t> newerThan) override {
        Call call = named("administration");
        call.olderThan = olderThan;
        call.newerThan = newerThan;
        note(std::move(call));
        return wait(administrations);
    }
    async::Awaitable<std::optional<CoreEnrollmentInvitation>>
    dispatch(HostAdministrationIntent intent) override {
        Call call = named("dispatch");
        call.intent = std::move(intent);
        note(std::move(call));
        return wait(dispatches);
    }
    async::Awaitable<void> check(CorePendingCommand command) override {
        Call call = named("check");
        call.text = command.id.string();
        note(std::move(call));
        return done(checks);
    }
    async::Awaitable<void> maintain(HostSetupMaintenance action, bool confirmed) override {
        Call call = named("maintain");
        call.action = action;
        call.confirmed = confirmed;
        note(std::move(call));
        return done(maintains);
    }
    async::Awaitable<CoreProviderInstallation> provider(std::string id) override {
        Call call = named("provider");
        call.text = id;
        note(std::move(call));
        return wait(providers);
    }
    // Has no queue and ends without waiting for the test. Being a coroutine itself, it notes the
    // call and throws only once it is awaited.
    async::Awaitable<void> disconnect() override {
        note(named("disconnect"));
        if (disconnectFailure)
            std::rethrow_exception(disconnectFailure);
        co_return;
    }

    async::Awaitable<void> adoptReplacedHost(CoreIdentity identity) override {
        // The recorded name is "adopt", shorter than the method's, and that is what ops returns.
        Call call = named("adopt");
        call.text = identity.text();
        note(std::move(call));
        return done(adoptions);
    }

    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& call : calls)
            out.push_back(call.op);
        return out;
    }

    std::vector<Call> calls;
    std::exception_ptr disconnectFailure; // thrown by every disconnect while set
    Pending<HostServiceInspection> inspections;
    // Operations without a result still need something to resume with, so their queues hold bool.
    // done drops the value: false completes the call just as true does, and only an error makes it
    // fail.
    Pending<bool> installs;
    Pending<HostSetupReadout> readouts;
    Pending<HostSetupAdministration> administrations;
    Pending<std::optional<CoreEnrollmentInvitation>> dispatches;
    Pending<bool> checks;
    Pending<bool> maintains;
    Pending<CoreProviderInstallation> providers;
    Pending<bool> adoptions;

    // Ends every operation still waiting, so no suspended coroutine outlives its test.
    void endAll() {
        const auto ended = std::make_exception_ptr(std::runtime_error("test ended"));
        // The queues are listed by hand. A new Pending member needs its line here, or a call
        // waiting in it stays suspended when the test ends.
        endAll(inspections, ended);
        endAll(installs, ended);
        endAll(readouts, ended);
        endAll(administrations, ended);
        endAll(dispatches, ended);
        endAll(checks, ended);
        endAll(maintains, ended);
        endAll(providers, ended);
        endAll(adoptions, ended);
    }

  private:
    static Call named(std::string op) {
        Call call;
        call.op = std::move(op);
        return call;
    }
    void note(Call call) { calls.push_back(std::move(call)); }
    template <class T> async::Awaitable<T> wait(Pending<T>& pending) {
        auto slot = std::make_shared<async::OneShot<T>>();
        pending.push_back(slot);
        co_return co_await slot->wait();
    }
    async::Awaitable<void> done(Pending<bool>& pending) {
        auto slot = std::make_shared<async::OneShot<bool>>();
        pending.push_back(slot);
        co_await slot->wait();
    }
    template <class T> static void endAll(Pending<T>& pending, const std::exception_ptr& error) {
        while (!pending.empty()) {
            auto slot = pending.front();
            pending.pop_front();
            slot->fail(error);
        }
    }
};

// Every byte gets the same value, so host() equals the host used by the other helpers here and
// host(0x22) is a different one.
inline CoreIdentity host(std::uint8_t fill = 0x11) {
    CoreIdentity id;
    id.bytes.fill(fill);
    return id;
}

inline HostServiceInspection installed(bool active = true, bool updatePending = false) {
    HostServiceSnapshot snapshot;
    snapshot.active = active;
    snapshot.updatePending = updatePending;
    return {HostServiceInspection::Installed{snapshot}};
}
inline HostServiceInspection absent() {
    return {HostServiceInspection::Absent{}};
}
// The second value marks the damage as recoverable, which is what makes the maintenance plan offer
// its recovery button.
inline HostServiceInspection attention(std::string message = "The record is damaged.") {
    return {HostServiceInspection::NeedsAttention{std::move(message), true}};
}

// The id is random on each call, so a test that checks it must keep the command it was given and
// not build a second one.
inline CorePendingCommand command(std::string operation, CoreCommand::State state) {
    CorePendingCommand out;
    out.id = Uuid::random();
    out.host = host();
    out.operation = std::move(operation);
    out.lifecycle.state = state;
    return out;
}

// A page of entries with the given orders, highest first.
inline HostSetupAdministration page(std::vector<std::uint64_t> orders, bool blocked = false) {
    HostSetupAdministration out;
    storage::CoreReceiptPage receipts;
    for (auto order : orders)
        receipts.entries.push_back(
            {order, command("device.approve", CoreCommand::State::dispatched)});
    out.page = std::move(receipts);
    out.blocked = blocked;
    return out;
}

// The grant is view for every state but notFound, while the ceiling defaults to control, so the
// two differ unless the test asks otherwise. A key argument of 7 gives a public key of 32 bytes of
// 7, whose text is keyText(7).
inline CoreDeviceEntry device(std::uint8_t key, CoreDeviceStatus::State state,
                              CoreDevicePermission ceiling = CoreDevicePermission::control,
                              double createdAt = 100, std::string name = "Phone") {
    CoreDeviceEntry entry;
    entry.status.hostID = host();
    entry.status.publicKey = Bytes(32, key);
    entry.status.state = state;
    if (state != CoreDeviceStatus::State::notFound)
        entry.status.permission = CoreDevicePermission::view;
    entry.name = std::move(name);
    entry.permissionCeiling = ceiling;
    entry.createdAt = json::Date{createdAt};
    return entry;
}

inline std::string keyText(std::uint8_t key) {
    return coreHexString(Bytes(32, key));
}

inline CoreInviteEntry inviteEntry(std::string id, std::int64_t expiresAt, bool consumed = false,
                                   bool revoked = false) {
    CoreInviteEntry entry;
    entry.id = std::move(id);
    entry.expiresAt = expiresAt;
    entry.consumed = consumed;
    entry.revoked = revoked;
    return entry;
}

// A readout of host 0x11 whose legacy relay route is ready, with one administration page.
inline HostSetupReadout readout(std::vector<CoreDeviceEntry> devices = {},
                                std::vector<CoreInviteEntry> invitations = {},
                                HostSetupAdministration administration = page({})) {
    HostSetupReadout out;
    out.identity.hostID = host();
    out.identity.publicKey = test_support::hostKey();
    out.identity.relay = test_support::legacyRelay();
    out.identity.relayReady = true;
    out.inventory.devices = std::move(devices);
    out.inventory.invitations = std::move(invitations);
    out.administration = std::move(administration);
    out.catalog.host = host();
    return out;
}

// `shown` with `count` running sessions, "Session 1" onwards, added.
inline HostSetupReadout withRunningSessions(HostSetupReadout shown, int count) {
    // Numbering restarts at 1 on each call, so applying this twice repeats labels. A count of zero
    // or less adds nothing, and the number reported in status is left alone.
    for (int i = 0; i < count; ++i) {
        LocalCoreSession session;
        session.label = "Session " + std::to_string(i + 1);
        session.state = "running";
        shown.sessions.push_back(session);
    }
    return shown;
}

// A configured relay status of host 0x11 with its legacy route and, when asked, the upgraded
// route (ready or not) and the legacy route's retirement.
inline CoreRelayStatus relayStatus(bool upgraded, bool upgradedReady, bool retired = false) {
    CoreRelayStatus status;
    status.host = host();
    status.hostPublicKey = test_support::hostKey();
    status.configured = true;
    status.legacy = CoreRelayStatus::Generation{test_support::legacyRelay(), true, false,
                                                CoreRelayFailure::none};
    // upgradedReady counts only when upgraded is set, and the upgrade command comes with the
    // route. Retirement is separate: relayStatus(false, false, true) has a retirement command and
    // no upgraded route.
    if (upgraded) {
        status.upgraded = CoreRelayStatus::Generation{test_support::upgradedRelay(), upgradedReady,
                                                      false, CoreRelayFailure::none};
        status.upgradeCommand = test_support::reference();
    }
    if (retired)
        status.retirementCommand = Uuid::random();
    return status;
}

inline CoreEnrollmentInvitation invitation(Bytes id,
                                           std::chrono::system_clock::time_point expiresAt) {
    CoreEnrollmentInvitation::Fields fields;
    fields.hostID = host();
    fields.hostPublicKey = test_support::hostKey();
    fields.expiresAt = expiresAt;
    fields.invitationID = std::move(id);
    fields.secret = Bytes(32, 0x55);
    return CoreEnrollmentInvitation(std::move(fields));
}

// Runs controller operations on an io_context the test drives.
class SetupTestBase : public ::testing::Test {
  protected:
    void TearDown() override {
        // Failing the slots comes first; settle then runs whatever that made ready, while the
        // service and the io_context still exist.
        service_->endAll();
        settle();
    }
    // The operation is detached, so an exception that escapes it is dropped and does not fail the
    // test; check the controller's state instead. On return the operation has run as far as it can
    // without another answer.
    void start(async::Awaitable<void> operation) {
        boost::asio::co_spawn(io_, std::move(operation), boost::asio::detached);
        settle();
    }
    void settle() {
        // An io_context that ran out of work counts as stopped, and poll would then return without
        // running anything; restart clears that. poll runs what is ready and never waits for more,
        // so a missing answer does not hang a test.
        io_.restart();
        io_.poll();
    }
    // Answers the oldest waiting call and lets the controller run on to its next wait. The
    // assertion returns from this helper only, so the calling test goes on after a missing slot.
    template <class T> void answer(FakeSetupService::Pending<T>& pending, T value) {
        ASSERT_FALSE(pending.empty());
        auto slot = pending.front();
        pending.pop_front();
        slot->resume(std::move(value));
        settle();
    }
    void answer(FakeSetupService::Pending<bool>& pending) { answer(pending, true); }
    // Answers the reads of one reload: the inspection, the administration and, when given, the
    // readout.
    void answerReload(HostServiceInspection inspection, HostSetupAdministration administration,
                      std::optional<HostSetupReadout> readout = std::nullopt) {
        // Each answer settles before the next, which gives a controller that reads in turn the
        // chance to queue its next call. A queue that is still empty when its turn comes fails the
        // test.
        answer(service_->inspections, std::move(inspection));
        answer(service_->administrations, std::move(administration));
        if (readout)
            answer(service_->readouts, std::move(*readout));
    }
    // The same for a host that shows `shown`; with nothing shown, an empty administration.
    void answerReloadShowing(HostServiceInspection inspection,
                             std::optional<HostSetupReadout> shown = std::nullopt) {
        // Copied out before shown is moved on the next line, so both answers carry the same
        // administration.
        HostSetupAdministration administration = shown ? shown->administration : page({});
        answerReload(std::move(inspection), std::move(administration), std::move(shown));
    }
    template <class T>
    void refuse(FakeSetupService::Pending<T>& pending, std::exception_ptr error) {
        ASSERT_FALSE(pending.empty());
        auto slot = pending.front();
        pending.pop_front();
        slot->fail(std::move(error));
        settle();
    }

    boost::asio::io_context io_;
    std::shared_ptr<FakeSetupService> service_ = std::make_shared<FakeSetupService>();
    async::VirtualClock clock_;
};

} // namespace pelko::test_support

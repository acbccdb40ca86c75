/*
 * Builds the sheet for enrolling devices under a new host key and drives its refreshing from the
 * application's activity. open() subscribes to the activity, and follow() turns each change into
 * either a fresh refresh loop or one step to the background. The loop holds no pointer to the
 * sheet: it shares the controller and a flag that stopLoop() clears, so it can wind down after the
 * sheet has closed. Button presses run through tasks_ instead, and node() draws the state the
 * controller has at that moment.
 */
#include "app/key_trust_views/host_trust_pairing_binding.h"

#include "app/design_system/pelko_design_system.h"
#include "app/key_trust_views/key_trust_views_texts.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/pelko_copy.h"

namespace pelko::app {

using namespace key_trust_views_texts;

// Members are built in the order the class declares them, and that order matters: administration_
// takes a reference to *controller_ and reads the member hooks_, since the parameter has been
// moved from by then. The constructor starts no refresh; open() does.
HostTrustPairingBinding::HostTrustPairingBinding(
    CoreTrustContext context, std::shared_ptr<HostSetupServing> service, async::Clock& clock,
    async::MainExecutor main, ApplicationState& application, Hooks hooks,
    std::shared_ptr<CoreProviderAccountsService> accounts)
    : context_(std::move(context)), clock_(clock), main_(main), application_(application),
      hooks_(std::move(hooks)),
      controller_(std::make_shared<HostSetupController>(std::move(service), clock)),
      accounts_(accounts ? std::make_shared<HostAccountsController>(std::move(accounts),
                                                                    HostAccountsTiming::standard())
                         : nullptr),
      // The sheet shows neither providers nor maintenance, which are all the rest is for.
      administration_(
          *controller_, main, "", "", [](const CoreProviderInstallation&) { return std::string(); },
          hooks_.changed),
      tasks_(main_, [controller = controller_.get()](const std::exception_ptr& failure) {
          // The raw pointer adds no owner; start() passes controller_ along with each operation
          // for that.
          controller->report(failure);
      }) {}

HostTrustPairingBinding::~HostTrustPairingBinding() {
    // Unsubscribing first keeps a change of activity from calling follow() on a sheet that is
    // being destroyed.
    activity_ = {};
    loop_.cancel();
}

void HostTrustPairingBinding::start(async::Awaitable<void> (HostSetupController::*operation)()) {
    tasks_.start(((*controller_).*operation)(), controller_);
}

std::string HostTrustPairingBinding::keyLine(const CoreTrustContext& context) {
    // The bytes 0x0a and 0xff read 0aff, so a key of 32 bytes gives 64 digits.
    return coreHexString(context.candidate.publicKey);
}

void HostTrustPairingBinding::open() {
    // A second call would subscribe again and restart the loop, so it does nothing.
    if (open_)
        return;
    open_ = true;
    activity_ = application_.observe([this](ApplicationActivity activity) { follow(activity); });
    // Takes up the present activity, so that the first refresh need not wait for a change.
    follow(application_.activity());
}

void HostTrustPairingBinding::close() {
    if (!open_)
        return;
    open_ = false;
    // Unsubscribed before the loop is stopped, so that no change of activity can start another one
    // afterwards.
    activity_ = {};
    stopLoop();
    // The sheet goes right after; leaving the foreground still closes its connection.
    AppTasks::detach(main_, controller_->enterBackground(), controller_);
}

void HostTrustPairingBinding::stopLoop() {
    // The loop shares this bool and sees false even after running_ lets go of it. Each new loop
    // gets a bool of its own, so starting one cannot revive the one before.
    if (running_)
        *running_ = false;
    running_.reset();
    loop_.cancel();
    loop_ = {};
}

void HostTrustPairingBinding::follow(ApplicationActivity activity) {
    // Every change of activity restarts: the loop while active, one step to the background
    // otherwise.
    stopLoop();
    if (activity != ApplicationActivity::active) {
        start(&HostSetupController::enterBackground);
        return;
    }
    // Comes before the loop starts, so that its first refresh finds the controller in the
    // foreground.
    controller_->enterForeground();
    running_ = std::make_shared<bool>(true);
    loop_ = async::spawnTask(main_, async::emptyContext(),
                             [controller = controller_, &clock = clock_, running = running_] {
                                 // refreshLoop is static and takes its owners by value, so the
                                 // coroutine keeps them in its own frame and needs neither the
                                 // sheet nor this lambda. Only the clock is a reference and must
                                 // outlive the loop.
                                 return refreshLoop(controller, clock, running);
                             });
}

async::Awaitable<void>
HostTrustPairingBinding::refreshLoop(std::shared_ptr<HostSetupController> controller,
                                     async::Clock& clock, std::shared_ptr<const bool> running) {
    // A refresh is awaited before the next sleep, so refreshes never overlap; a failed one is
    // worded by the controller and the next runs on time. After the first, each keeps the words
    // of what a press did not do.
    bool first = true;
    while (*running) {
        if (first)
            co_await controller->refresh();
        else
            co_await controller->poll();
        first = false;
        if (!*running)
            break;
        // The interval counts from the end of a refresh: when one takes half a second, the next
        // begins 2.5 seconds after it began.
        co_await clock.sleep(kRefreshInterval);
    }
}

void HostTrustPairingBinding::finishAdding() {
    // The hook runs once for each add-device flow, even if finishing and cancelling both end up
    // here.
    if (!adding_)
        return;
    adding_ = false;
    if (hooks_.changed)
        hooks_.changed();
}

Node HostTrustPairingBinding::node(const HostDevicesContent::Wording& wording) {
    std::vector<Node> children;
    children.push_back(
        styled(text("pairing.title", NodeRole::Heading, kPairingTitle), PelkoType::title));
    children.push_back(
        literal("pairing.host", NodeRole::Text, PelkoCopy::trustHost_5e69f3(context_.host.text())));
    children.push_back(styled(literal("pairing.key", NodeRole::Caption, keyLine(context_)),
                              PelkoType::identifier));
    children.push_back(text("pairing.instruction", NodeRole::Text, kPairingInstruction));
    // The actions below hold this plain pointer, so the node must not be pressed once the sheet is
    // destroyed.
    auto* self = this;
    children.push_back(administration_.devices(
        [self] {
            // Set before the hooks run, so that both of them find adding() true.
            self->adding_ = true;
            if (self->hooks_.addDevice)
                self->hooks_.addDevice();
            if (self->hooks_.changed)
                self->hooks_.changed();
        },
        wording));
    if (auto review = administration_.review())
        children.push_back(std::move(*review));
    if (auto administration = administration_.administration())
        children.push_back(std::move(*administration));
    if (controller_->error()) {
        children.push_back(cautionLine("pairing.error", *controller_->error()));
    }
    children.push_back(capsuleButton("pairing.refresh", kRefreshKey,
                                     [self] { self->start(&HostSetupController::refresh); }));
    children.push_back(cancelAction(capsuleButton("pairing.close", kClose, [self] {
        // close() comes first because dismiss may destroy the sheet; nothing may touch self after
        // that hook.
        self->close();
        if (self->hooks_.dismiss)
            self->hooks_.dismiss();
    })));
    return spaced(group("pairing", NodeRole::Stack, std::move(children)), 12);
}

} // namespace pelko::app

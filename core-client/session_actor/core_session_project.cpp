// The session's project, read over the client of its host.

#include "core-client/local_client/local_core_project.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {

using async::Awaitable;
namespace analytics = analytics_contract;
namespace project = local_client::project;

Awaitable<CoreProjectPage> CoreSession::list(std::string path, std::uint64_t after,
                                             std::optional<std::string> revision,
                                             std::optional<CoreProjectSearch> search) {
    co_return co_await project::listProject(*client_, target_, std::move(path), after,
                                            std::move(revision), std::move(search));
}

Awaitable<CoreProjectPreview> CoreSession::read(std::string path, std::uint64_t offset,
                                                std::optional<std::string> revision) {
    // Counted on the client's strand right after the read, so the event is out by the time the
    // window is returned.
    auto body = [&]() -> Awaitable<CoreProjectPreview> {
        CoreProjectPreview window = co_await project::readProject(
            *client_, target_, std::move(path), offset, std::move(revision));
        if (offset == 0)
            client_->emitOutcome(analytics::Event::fileOpened, analytics::Outcome::succeeded,
                                 analytics::Provider::unknown, 0, 0);
        co_return window;
    };
    co_return co_await client_->onStrand(body);
}

} // namespace pelko

// A session's project through the client of its host. The request, its decoding by the native
// project reader and the making of the record all run on the client's strand; the record is a
// plain value handed back.

#include "core-client/local_client/local_core_project.h"

#include "core-client/protocol_error/local_core_error.h"

#include <utility>

namespace pelko::local_client::project {

using async::Awaitable;
using Bindings = CoreProjectBindings;
using Reply = LocalCoreClient::Reply;

namespace {

// Each public call makes a fresh id, sends one request with `sendProvingOwner`, then describes
// that same request to the native reader, so the reply is judged against what was asked. Listing
// and reading turn the reader's result into a record, while the two reference calls share one read
// and let the reader compose the text. Reader errors become `wrongResponse`; errors of the send
// pass through. The bodies capture the outer coroutine's parameters by reference, which works
// because that coroutine stays suspended on `onStrand`, keeping them alive until the body ends.
LocalCoreRequest projectRequest(std::string operation, const Uuid& id,
                                const CoreSessionTarget& target, const std::string& path,
                                const std::optional<std::string>& revision) {
    LocalCoreRequest request(std::move(operation), id);
    request.target = LocalCoreTarget(target);
    request.path = path;
    request.revision = revision;
    return request;
}

// What the native reader is told about the request a reply answers.
Bindings::Request readerRequest(Bindings::Query query, const CoreSessionTarget& target,
                                const Uuid& id, const std::string& path,
                                const std::optional<std::string>& revision) {
    // The cursor, offset and search are left at their defaults here; a caller that sends one of
    // them has to set it on this record as well.
    Bindings::Request request;
    request.query = query;
    request.target = target;
    request.id = id;
    request.path = path;
    // A missing revision reaches the reader as an empty string, so from this field alone it cannot
    // tell the two apart.
    request.revision = revision.value_or(std::string());
    return request;
}

// The reader's record of a reply. Why the reader refused it stays here: for the caller the host
// gave an answer it cannot use, and so does a page that carries the host's refusal.
Bindings::Reply decoded(const Bindings::Request& request, ByteView body) {
    Bindings::Reply reply;
    try {
        reply = Bindings::reply(request, body);
    } catch (const Error&) {
        throw LocalCoreError::wrongResponse();
    }
    // A page can decode without throwing and still carry a refusal, so the reply is usable only
    // past this check.
    if (reply.failure != 0)
        throw LocalCoreError::wrongResponse();
    return reply;
}

// Takes the target and path from the request and the rest from the reply, which must already have
// passed `decoded`, since nothing is checked again here.
CoreProjectPage pageOf(const Bindings::Request& request, Bindings::Reply reply,
                       const std::optional<CoreProjectSearch>& search) {
    CoreProjectPage page;
    page.target = request.target;
    page.path = request.path;
    page.revision = std::move(reply.revision);
    page.entries.reserve(reply.entries.size());
    for (const auto& entry : reply.entries)
        page.entries.push_back({entry.name, CoreProjectEntry::kindOf(entry.kind)});
    page.omittedNames = static_cast<std::int64_t>(reply.omitted);
    page.next = reply.nextAfter;
    if (!search)
        return page;
    // The two flags are tested independently. With path `src`, an entry `a.c` flagged as a match
    // adds `joined("src", "a.c")` to `matched`, and an entry `lib` flagged for descent adds its
    // joined path to `descend`.
    for (const auto& entry : reply.entries) {
        if (entry.matches)
            page.matched.push_back(CoreProjectPage::joined(request.path, entry.name));
        if (entry.descend)
            page.descend.push_back(CoreProjectPage::joined(request.path, entry.name));
    }
    // Keeps the caller's query but takes the counters from the reply, so passing this search into
    // the next `listProject` call continues the count instead of starting over.
    page.search = CoreProjectSearch{search->query, reply.progress};
    page.partial = reply.partial;
    return page;
}

// The whole file of `preview` read again at its revision, for a reference to it.
struct ReferenceRead {
    // The request and the undecoded body travel together because the reader needs both to compose
    // a reference.
    Bindings::Request request;
    SharedBytes body;
};

// Sets no offset, and describes the read as `Query::reference` rather than `Query::read`. It does
// not enter the strand itself, so it must be called from a body already running there.
Awaitable<ReferenceRead> readForReference(LocalCoreClient& client,
                                          const CoreProjectPreview& preview) {
    const Uuid id = Uuid::random();
    Reply reply = co_await client.sendProvingOwner(
        projectRequest("project.read", id, preview.target, preview.path, preview.revision));
    co_return ReferenceRead{readerRequest(Bindings::Query::reference, preview.target, id,
                                          preview.path, preview.revision),
                            std::move(reply.body)};
}

// A composition the reader refuses leaves the caller with an answer it cannot use.
template <class Compose> auto composed(Compose&& compose) {
    // Only the composing sits inside the try. The read has finished by then, so a failed send is
    // never turned into `wrongResponse` here.
    try {
        return compose();
    } catch (const Error&) {
        throw LocalCoreError::wrongResponse();
    }
}

} // namespace

Awaitable<CoreProjectPage> listProject(LocalCoreClient& client, CoreSessionTarget target,
                                       std::string path, std::uint64_t after,
                                       std::optional<std::string> revision,
                                       std::optional<CoreProjectSearch> search) {
    // The closure is a named local because its coroutine reaches the captures through it, so it
    // has to outlive the await below.
    auto body = [&]() -> Awaitable<CoreProjectPage> {
        const Uuid id = Uuid::random();
        LocalCoreRequest request = projectRequest("project.list", id, target, path, revision);
        request.after = after;
        Reply reply = co_await client.sendProvingOwner(std::move(request));

        // Must repeat the id, path, revision and cursor that were sent, or the reader would judge
        // the reply against a different question.
        Bindings::Request told = readerRequest(Bindings::Query::list, target, id, path, revision);
        told.after = after;
        // The search is told to the reader only. The request carries no query, so the host is
        // asked for a plain listing and the matching is done on this side.
        if (search) {
            told.searchQuery = search->query;
            told.progress = search->progress;
        }
        co_return pageOf(told, decoded(told, reply.body), search);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreProjectPreview> readProject(LocalCoreClient& client, CoreSessionTarget target,
                                          std::string path, std::uint64_t offset,
                                          std::optional<std::string> revision) {
    auto body = [&]() -> Awaitable<CoreProjectPreview> {
        const Uuid id = Uuid::random();
        LocalCoreRequest request = projectRequest("project.read", id, target, path, revision);
        request.offset = offset;
        Reply reply = co_await client.sendProvingOwner(std::move(request));

        Bindings::Request told = readerRequest(Bindings::Query::read, target, id, path, revision);
        told.offset = offset;
        Bindings::Reply window = decoded(told, reply.body);
        // The target and path are those of the call, but the offset is the one the reader
        // reported, not the argument.
        co_return CoreProjectPreview{target,
                                     path,
                                     std::move(window.revision),
                                     window.size,
                                     window.offset,
                                     window.nextOffset,
                                     window.binary,
                                     std::move(window.text)};
    };
    co_return co_await client.onStrand(body);
}

Awaitable<std::string> appendReference(LocalCoreClient& client, CoreProjectPreview preview,
                                       std::string draft) {
    auto body = [&]() -> Awaitable<std::string> {
        const ReferenceRead read = co_await readForReference(client, preview);
        // `composed` calls the lambda at once, so its references to `read` and `draft` are still
        // valid.
        co_return composed(
            [&] { return Bindings::appendReference(read.request, read.body, draft); });
    };
    co_return co_await client.onStrand(body);
}

Awaitable<Bindings::Inserted> insertReference(LocalCoreClient& client, CoreProjectPreview preview,
                                              std::string draft, std::int64_t caret) {
    auto body = [&]() -> Awaitable<Bindings::Inserted> {
        const ReferenceRead read = co_await readForReference(client, preview);
        // The caret goes to the reader unchanged; no range check or clamping happens on this side.
        co_return composed(
            [&] { return Bindings::insertReference(read.request, read.body, draft, caret); });
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::project

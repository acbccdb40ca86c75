/*
 * Plays the host's end of the framed socket protocol for tests: a connection's loop reads a frame,
 * takes the operation and id from its JSON body, records the request, runs the script registered
 * for that operation and carries out the Action it returns. The reply builders only turn a request
 * into a frame or an Action; the bytes of an answer go out in perform(). mutex_ guards the
 * scripts, the request record and the connection tables, while writing_ keeps writers on different
 * threads from mixing their bytes. Where both are held, writing_ is taken first. Waiting methods
 * sleep on arrived_, which the loop signals when a request is recorded, answered, or its
 * connection ends.
 */
#include "core-client/local_client/testing/fake_host.h"

namespace pelko::test_support {

FakeHost::FakeHost(std::string name) : folder_("pelko-fake-host") {
    path_ = (folder_.path() / name).string();
    // Registered before the listener starts, so a client that connects at once already finds its
    // greeting answered. A test may replace it through on().
    on("hello", [](const Request& r) { return ok(r, helloFields()); });
    listener_.start(
        LoopbackListener::unixSocket(path_), [this](int fd, std::size_t n) { serve(fd, n); },
        [this](int fd, std::size_t number) {
            std::lock_guard guard(mutex_);
            numbered_[number] = fd;
        });
}

// A second script for the same operation replaces the first. A connection already running the old
// one holds its own shared pointer, so that run ends undisturbed and the new script counts from
// the next request.
void FakeHost::on(const std::string& op, Script script) {
    std::lock_guard guard(mutex_);
    scripts_[op] = std::make_shared<const Script>(std::move(script));
}

LocalCoreFrame FakeHost::replyFrame(const Request& r, boost::json::object body) {
    LocalCoreFrame frame;
    frame.kind = LocalCoreFrame::response;
    frame.correlation = r.frame.correlation;
    std::string text = serialized(boost::json::value(std::move(body)));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    frame.body.assign(bytes, bytes + text.size());
    return frame;
}

// Falls back to Boost's serializer when the body holds a double or when json::write throws, so a
// script can still send a value that json::write refuses.
std::string FakeHost::serialized(const boost::json::value& body) {
    if (!holdsDouble(body)) {
        try {
            return json::write(body, json::WriteOptions::compact().withoutEscapingSlashes());
        } catch (const json::JsonError&) {
        }
    }
    return boost::json::serialize(body);
}

// Searches nested arrays and objects too, so one double at any depth decides for the whole body.
// Empty containers hold none.
bool FakeHost::holdsDouble(const boost::json::value& value) {
    if (value.is_double())
        return true;
    if (const auto* array = value.if_array())
        return std::any_of(array->begin(), array->end(),
                           [](const auto& element) { return holdsDouble(element); });
    if (const auto* object = value.if_object())
        return std::any_of(object->begin(), object->end(),
                           [](const auto& member) { return holdsDouble(member.value()); });
    return false;
}

// The id and the ok flag are set last and so overwrite members of the same name in `fields`.
FakeHost::Action FakeHost::ok(const Request& r, boost::json::object fields) {
    fields["id"] = r.id;
    fields["ok"] = true;
    Action action;
    action.reply = replyFrame(r, std::move(fields));
    return action;
}

FakeHost::Action FakeHost::refuse(const Request& r, const std::string& code,
                                  boost::json::object fields) {
    fields["id"] = r.id;
    fields["ok"] = false;
    fields["error"] = code;
    Action action;
    action.reply = replyFrame(r, std::move(fields));
    return action;
}

FakeHost::Action FakeHost::hello(const Request& r, const std::vector<std::string>& capabilities) {
    boost::json::object fields = helloFields();
    boost::json::array words;
    for (const auto& word : capabilities)
        words.emplace_back(word);
    // Replaces the default list as a whole; an empty vector sends an empty array, not a missing
    // member.
    fields["capabilities"] = std::move(words);
    return ok(r, std::move(fields));
}

boost::json::object FakeHost::target(const std::string& session, const std::string& incarnation,
                                     const std::string& host) {
    // Lets a test name an id by one letter: "b" becomes 32 times "b". Text of another length
    // passes unchanged, so full ids and deliberately odd ones can be given as well.
    auto widen = [](const std::string& text) {
        return text.size() == 1 ? std::string(32, text[0]) : text;
    };
    return {
        {"host", widen(host)}, {"session", widen(session)}, {"incarnation", widen(incarnation)}};
}

// A request without a target yields JSON null, which status() then echoes as its target.
boost::json::value FakeHost::targetOf(const Request& r) {
    auto* found = r.body.if_contains("target");
    return found ? *found : boost::json::value(nullptr);
}

FakeHost::Action FakeHost::status(const Request& r, boost::json::object more) {
    boost::json::object fields{{"target", targetOf(r)},
                               {"provider", "codex"},
                               {"project", "/work/app"},
                               {"state", "running"},
                               {"pending_requests", boost::json::array{}}};
    // Applied over the defaults, so a caller can override a member as well as add one; acpStatus()
    // changes the provider this way. A null here is sent as null, whereas overviewPage() removes
    // the member.
    for (auto& [key, value] : more)
        fields[key] = value;
    return ok(r, std::move(fields));
}

boost::json::object FakeHost::sessionEntry(const std::string& session,
                                           const std::string& incarnation) {
    return {{"target", target(session, incarnation)},
            {"provider", "codex"},
            {"project", "/work/app"},
            {"state", "running"},
            {"cursor", 0}};
}

FakeHost::Action FakeHost::sessionList(const Request& r, std::size_t count) {
    boost::json::array sessions;
    for (std::size_t i = 1; i <= count; ++i) {
        char digits[33];
        // Zero-padded hex at full id length, so target() leaves it as it is: session 10 is 31
        // zeros and then "a". The 33rd char holds the terminator.
        std::snprintf(digits, sizeof(digits), "%032zx", i);
        sessions.push_back(sessionEntry(digits));
    }
    return ok(r, {{"sessions", std::move(sessions)}});
}

FakeHost::Action FakeHost::refusal(const Request& r, const std::string& code) {
    return refuse(r, code, {{"not_dispatched", true}});
}

// The reply stays empty because perform() returns on Close::before without looking at it, and
// serve() then closes the connection.
FakeHost::Action FakeHost::drop() {
    Action action;
    action.close = Action::Close::before;
    return action;
}

LocalCoreFrame FakeHost::pushed(std::uint32_t kind, const std::array<std::uint8_t, 16>& to,
                                const boost::json::object& body) {
    LocalCoreFrame frame;
    frame.kind = kind;
    frame.correlation = to;
    std::string text = boost::json::serialize(body);
    frame.body.assign(text.begin(), text.end());
    return frame;
}

// The id doubles as the sequence, so items listed with rising ids also have rising sequences.
boost::json::object FakeHost::attentionItem(std::uint64_t id, const std::string& host) {
    return {{"id", id}, {"target", target("b", "c", host)}, {"kind", "notify"}, {"sequence", id}};
}

boost::json::array FakeHost::attentionItems(std::initializer_list<std::uint64_t> ids) {
    boost::json::array items;
    for (auto id : ids)
        items.push_back(attentionItem(id));
    return items;
}

// Pages are keyed by the exact `after` that asks for them, and the first page belongs under 0,
// since a missing or non-numeric `after` counts as 0. With pages 0 and 50, asking after 49 is
// refused. Pages are not used up, so the same question gets the same answer again.
FakeHost::Script FakeHost::paged(std::map<std::uint64_t, boost::json::object> pages) {
    return [pages = std::move(pages)](const Request& r) {
        std::uint64_t after = 0;
        if (auto* a = r.body.if_contains("after"); a && a->is_number())
            after = a->to_number<std::uint64_t>();
        auto found = pages.find(after);
        return found == pages.end() ? refuse(r, "NoSuchPage") : ok(r, found->second);
    };
}

// Sends the text without parsing or rewriting it, so a test controls spacing, member order and
// even malformed JSON. Only the first "$ID" is replaced: for the id r1, {"id":"$ID"} goes out as
// {"id":"r1"}.
FakeHost::Action FakeHost::verbatim(const Request& r, std::string_view text) {
    Action action;
    LocalCoreFrame& frame = action.reply.emplace();
    frame.kind = LocalCoreFrame::response;
    frame.correlation = r.frame.correlation;
    const auto at = text.find("$ID");
    const std::string_view id = at == std::string_view::npos ? std::string_view() : r.id;
    frame.body.reserve(text.size() + id.size());
    const auto append = [&frame](std::string_view part) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
        frame.body.insert(frame.body.end(), bytes, bytes + part.size());
    };
    // Without a marker `at` is npos, and this first part is then the whole text.
    append(text.substr(0, at));
    if (at != std::string_view::npos) {
        append(id);
        append(text.substr(at + 3));
    }
    return action;
}

// Does what verbatim() does for a text sent many times: the split happens once, and the replies
// share both halves, so a request costs only a copy of its id. Without a marker the whole text is
// the prefix and the frame's own body stays empty. perform() joins the parts.
FakeHost::Script FakeHost::prepared(std::string text) {
    const auto at = text.find("$ID");
    const bool named = at != std::string::npos;
    auto prefix = std::make_shared<const std::string>(text.substr(0, at));
    auto suffix = std::make_shared<const std::string>(named ? text.substr(at + 3) : "");
    return [prefix, suffix, named](const Request& r) {
        Action action;
        LocalCoreFrame& frame = action.reply.emplace();
        frame.kind = LocalCoreFrame::response;
        frame.correlation = r.frame.correlation;
        if (named)
            frame.body = toBytes(r.id);
        action.replyPrefix = prefix;
        action.replySuffix = suffix;
        return action;
    };
}

FakeHost::Script FakeHost::provingOwner(Script then) {
    return [then = std::move(then)](const Request& r) {
        // Only the member's presence is checked, not its value.
        return r.body.contains("owner_confirmation")
                   ? then(r)
                   : refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
    };
}

FakeHost::Action FakeHost::acpStatus(const Request& r, boost::json::value configuration) {
    return status(r, {{"provider", "acp"}, {"acp_configuration", std::move(configuration)}});
}

FakeHost::Action FakeHost::overviewPage(const Request& r, const std::string& key,
                                        const boost::json::value& list,
                                        const boost::json::object& fields) {
    // A missing or non-numeric member counts as 0.
    auto number = [&r](const char* name) -> std::uint64_t {
        auto* found = r.body.if_contains(name);
        return found && found->is_number() ? found->to_number<std::uint64_t>() : 0;
    };
    const std::uint64_t revision = number("overview_revision");
    // Echoes what the request asked for, so the page fits its question. A revision of 0 or none
    // becomes 7, while a request that names 12 gets 12 back.
    boost::json::object page{{"host", hostIdentity()},
                             {"after", number("after")},
                             {"overview_revision", revision == 0 ? 7 : revision}};
    if (!list.is_null())
        page[key] = list;
    // Runs last, so `fields` can override the echoed members and the list. A null removes a
    // member: {"after": null} sends a page with no `after` at all.
    for (const auto& [name, value] : fields) {
        if (value.is_null())
            page.erase(name);
        else
            page[name] = value;
    }
    return ok(r, std::move(page));
}

std::vector<FakeHost::Request> FakeHost::requestsOf(const std::string& op) const {
    std::lock_guard guard(mutex_);
    std::vector<Request> found;
    for (const auto& r : requests_)
        if (r.op == op)
            found.push_back(r);
    return found;
}

// Hands back the newest match, or a default Request when there is none; lastRequest() tells those
// two cases apart.
FakeHost::Request FakeHost::last(const std::string& op) const {
    std::lock_guard guard(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->op == op)
            return *it;
    return {};
}

std::array<std::uint8_t, 16> FakeHost::correlationOf(const Request& r) {
    return r.frame.correlation;
}

LocalCoreFrame FakeHost::eventFrame(const Request& r, Bytes body) {
    LocalCoreFrame frame;
    frame.kind = 3;
    frame.correlation = correlationOf(r);
    frame.body = std::move(body);
    return frame;
}

LocalCoreFrame FakeHost::pageFrame(const Request& r, boost::json::array items,
                                   boost::json::object fields) {
    fields["attention"] = std::move(items);
    // Only a default: an `after` given by the caller stays, whereas `attention` is always replaced
    // by `items`.
    if (!fields.contains("after"))
        fields["after"] = 0;
    return pushed(4, correlationOf(r), fields);
}

LocalCoreFrame FakeHost::livenessFrame(const Request& r, std::uint64_t alive,
                                       std::uint32_t everyMs) {
    return pushed(4, correlationOf(r), {{"alive", alive}, {"every_ms", everyMs}});
}

FakeHost::Action FakeHost::subscribed(const Request& r, std::vector<LocalCoreFrame> frames,
                                      boost::json::object fields) {
    Action action = ok(r, std::move(fields));
    // These frames are written after the reply, so the client has its subscription answered before
    // they arrive.
    action.pushAfter = std::move(frames);
    return action;
}

boost::json::object FakeHost::prunedFields(const Request& r,
                                           std::optional<std::uint64_t> resetAfter,
                                           std::optional<boost::json::object> target) {
    // Holds the complete refusal, id included, because it serves both as a direct answer and as a
    // frame sent later. Absent options are left out rather than sent as null.
    boost::json::object fields{{"id", r.id}, {"ok", false}, {"error", "HistoryPruned"}};
    if (resetAfter)
        fields["reset_after"] = *resetAfter;
    if (target)
        fields["target"] = *target;
    return fields;
}

FakeHost::Action FakeHost::historyPruned(const Request& r, std::optional<std::uint64_t> resetAfter,
                                         std::optional<boost::json::object> target) {
    Action action;
    action.reply = replyFrame(r, prunedFields(r, resetAfter, std::move(target)));
    return action;
}

LocalCoreFrame FakeHost::prunedFrame(const Request& r, std::optional<std::uint64_t> resetAfter,
                                     std::optional<boost::json::object> target) {
    return replyFrame(r, prunedFields(r, resetAfter, std::move(target)));
}

FakeHost::Action FakeHost::acknowledged(const Request& r, std::uint64_t after) {
    return ok(r, {{"after", after}});
}

// Accepts subscriptions and acknowledgements together. The function is called anew for each
// subscription, so a reconnecting client can be sent other frames; an empty function means none.
void FakeHost::acceptAttention(std::function<std::vector<LocalCoreFrame>(const Request&)> frames) {
    on("attention.subscribe", [frames](const Request& r) {
        return subscribed(r, frames ? frames(r) : std::vector<LocalCoreFrame>{});
    });
    on("attention.ack", [](const Request& r) {
        auto* after = r.body.if_contains("after");
        // The parser stores a whole number as int64 when it fits and as uint64 only above that
        // range, so both are asked for. 42 arrives as int64; anything that is not an integer is
        // acknowledged as 0.
        return acknowledged(r, after && after->is_int64()    ? after->as_int64()
                               : after && after->is_uint64() ? after->as_uint64()
                                                             : 0);
    });
}

std::optional<FakeHost::Request> FakeHost::lastRequest(const std::string& op) const {
    std::lock_guard guard(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->op == op)
            return *it;
    return std::nullopt;
}

// Waits until the connection has no request being answered, so the frame lands behind a reply
// under way. After ten seconds it goes on to write even so. False means the connection is gone or
// the write failed.
bool FakeHost::pushTo(std::size_t connection, const LocalCoreFrame& frame) {
    {
        // The serving thread writes its replies under writing_, so the wait holds neither lock
        // it needs for them.
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            auto found = answering_.find(connection);
            return found == answering_.end() || found->second == 0;
        });
    }
    // Held across the write, so the descriptor is not closed and reused meanwhile.
    std::lock_guard writing(writing_);
    int fd;
    {
        // Taken inside writing_, in the same order as at the end of serve(); the opposite order
        // could deadlock the two. It is released before the write, so a slow client does not keep
        // other connections from recording requests.
        std::lock_guard guard(mutex_);
        auto found = numbered_.find(connection);
        if (found == numbered_.end())
            return false;
        fd = found->second;
    }
    return LoopbackListener::writeAll(fd, frame.encoded());
}

bool FakeHost::isOpen(std::size_t connection) const {
    std::lock_guard guard(mutex_);
    auto found = numbered_.find(connection);
    if (found == numbered_.end())
        return false;
    // The descriptor is closed only under the same lock, after it left the table.
    pollfd probe{found->second, POLLRDHUP, 0};
    // Only the peer's hang-up is polled for, so unread data does not count as an event. The zero
    // timeout makes this a look at the present state, not a wait.
    return ::poll(&probe, 1, 0) == 0 || (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

// A connection counts as closed once serve() has removed its number, so a number that never
// connected gives true at once.
bool FakeHost::waitForClose(std::size_t connection, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return numbered_.count(connection) == 0; });
}

// With this off, requests still reach their scripts but leave no trace in the record, so
// requestCount(), last() and waitForRequests() do not see them. Those recorded before stay.
void FakeHost::keepRequests(bool keep) {
    std::lock_guard guard(mutex_);
    keepRequests_ = keep;
}

std::vector<FakeHost::Request> FakeHost::requests() const {
    std::lock_guard guard(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::size_t FakeHost::requestCount(const std::string& op) const {
    std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const Request& r) { return r.op == op; }));
}

// Goes to the newest connection and does nothing when there is none. Unlike pushTo() it does not
// wait for an answer under way, so the frame may overtake a delayed reply.
void FakeHost::push(const LocalCoreFrame& frame) {
    std::lock_guard writing(writing_);
    if (auto fd = listener_.newest())
        LoopbackListener::writeAll(*fd, frame.encoded());
}

// Counts the whole record, not arrivals since the call: after two requests, waiting for one more
// means passing 3. A request is recorded before its script runs, so true says it arrived, not that
// it was answered.
bool FakeHost::waitForRequests(const std::string& op, std::size_t count,
                               std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(
                   std::count_if(requests_.begin(), requests_.end(),
                                 [&](const Request& r) { return r.op == op; })) >= count;
    });
}

// Serves one connection until a read fails, a header is invalid or an action asks to close; each
// of these leaves the loop for the cleanup below it.
void FakeHost::serve(int fd, std::size_t number) {
    // The body of a request not kept is read into again: no fresh buffer per request.
    Bytes spare;
    for (;;) {
        Bytes header(LocalCoreFrame::kHeaderLength);
        if (!LoopbackListener::readAll(fd, header.data(), header.size(), &bytesReceived_))
            break;
        std::size_t total;
        try {
            total = LocalCoreFrame::frameLength(header);
        } catch (...) {
            // A header with no valid length ends the read as a closed connection would.
            break;
        }
        Bytes body = std::move(spare);
        // The total from the header includes the header itself, which has already been read.
        body.resize(total - LocalCoreFrame::kHeaderLength);
        if (!LoopbackListener::readAll(fd, body.data(), body.size(), &bytesReceived_))
            break;
        Request request;
        request.connection = number;
        request.frame = LocalCoreFrame::fromParts(header, std::move(body));
        const std::string_view text(reinterpret_cast<const char*>(request.frame.body.data()),
                                    request.frame.body.size());
        // Without full parsing request.body stays empty, so scripts that look at members, such as
        // those of paged() or provingOwner(), find none. A body that cannot be read leaves the
        // operation and id empty in both cases.
        if (parseBodies_)
            readBody(text, request);
        else
            readOpAndId(text, request);
        // Shared, not copied: a script may hold large captures.
        std::shared_ptr<const Script> script;
        // Points at the kept record or at the local request. Once kept, the local one has been
        // moved from, so what follows must read through this pointer.
        const Request* recorded = nullptr;
        {
            std::lock_guard guard(mutex_);
            auto found = scripts_.find(request.op);
            if (found != scripts_.end())
                script = found->second;
            // Kept once: the script reads the record (a deque's elements stay in place).
            recorded = keepRequests_ ? &requests_.emplace_back(std::move(request)) : &request;
            // Raised under the same lock that records the request: a test that sees the request
            // and then calls pushTo() is sure to find it still being answered or already done,
            // never in between.
            ++answering_[number];
        }
        arrived_.notify_all();
        // Runs without a lock, so a slow script holds up only its own connection and may itself
        // call methods that take mutex_, such as on() or requests().
        Action action = script ? (*script)(*recorded) : silent();
        const bool keep = perform(fd, action);
        {
            // Lowered only after perform() has written everything, since pushTo() takes zero to
            // mean that the reply is out.
            std::lock_guard guard(mutex_);
            --answering_[number];
        }
        arrived_.notify_all();
        if (!keep)
            break;
        // A kept request's body belongs to the record, so only an unkept one gives its buffer
        // back.
        if (recorded == &request)
            spare = std::move(request.frame.body);
    }
    {
        // Both locks are held until the descriptor is closed and out of the tables. Otherwise
        // pushTo() or isOpen() could use a descriptor number that the system has meanwhile given
        // to another connection.
        std::lock_guard writing(writing_);
        listener_.forget(fd);
        std::lock_guard guard(mutex_);
        numbered_.erase(number);
        answering_.erase(number);
        ::close(fd);
    }
    arrived_.notify_all();
}

void FakeHost::readBody(std::string_view text, Request& request) {
    boost::system::error_code error;
    auto parsed = boost::json::parse(text, error);
    // Leaves the request's fields empty instead of failing, so even a malformed request is
    // recorded and can be counted.
    if (error || !parsed.is_object())
        return;
    request.body = std::move(parsed.as_object());
    if (auto* op = request.body.if_contains("op"); op && op->is_string())
        request.op = op->as_string().c_str();
    if (auto* id = request.body.if_contains("id"); id && id->is_string())
        request.id = id->as_string().c_str();
}

void FakeHost::readOpAndId(std::string_view text, Request& request) {
    static constexpr std::string_view kKeys[] = {"op", "id"};
    try {
        // Results come in the order of kKeys: the operation first, then the id.
        const auto found = json::topLevelMembers(text, kKeys);
        if (found[0] && found[0]->is_string())
            request.op = found[0]->as_string().c_str();
        if (found[1] && found[1]->is_string())
            request.id = found[1]->as_string().c_str();
    } catch (const json::JsonError&) {
    }
}

// Needs action.reply to be set. Works on a copy, as the prefix goes in front of the body and the
// action is const; perform() uses it where the reply must be cut at a byte position that may fall
// in any part.
LocalCoreFrame FakeHost::wholeReply(const Action& action) {
    LocalCoreFrame frame = *action.reply;
    if (action.replyPrefix)
        frame.body.insert(frame.body.begin(), action.replyPrefix->begin(),
                          action.replyPrefix->end());
    if (action.replySuffix)
        frame.body.insert(frame.body.end(), action.replySuffix->begin(), action.replySuffix->end());
    return frame;
}

bool FakeHost::write(int fd, ByteView data) {
    std::lock_guard writing(writing_);
    return LoopbackListener::writeAll(fd, data);
}

// Carries out one action and returns whether the connection stays open. Frames in pushBefore go
// out ahead of the delay and even when the connection is then dropped unanswered. Raw bytes take
// precedence over a reply frame.
bool FakeHost::perform(int fd, const Action& action) {
    using Close = Action::Close;
    for (const auto& frame : action.pushBefore)
        write(fd, frame.encoded());
    if (action.close == Close::before)
        return false;
    if (!action.raw && action.reply && !action.splitAroundDelay &&
        action.close != Close::midFrame) {
        // A whole reply frame in one write, the body taken from where it is.
        std::this_thread::sleep_for(action.delay);
        const auto prefix = action.replyPrefix ? std::string_view(*action.replyPrefix) : "";
        const auto suffix = action.replySuffix ? std::string_view(*action.replySuffix) : "";
        std::array<std::uint8_t, LocalCoreFrame::kHeaderLength> header;
        // The length covers all three parts, since the client sees one body: a prefix of 10 bytes,
        // an id of 4 and a suffix of 6 give 20.
        LocalCoreFrame::encodeHeader(action.reply->kind, action.reply->correlation,
                                     prefix.size() + action.reply->body.size() + suffix.size(),
                                     header.data());
        {
            std::lock_guard writing(writing_);
            LoopbackListener::writeParts(
                fd, {header, asBytes(prefix), action.reply->body, asBytes(suffix)});
        }
        for (const auto& frame : action.pushAfter)
            write(fd, frame.encoded());
        return action.close == Close::keep;
    }
    // With neither raw bytes nor a reply this is empty: nothing is answered, yet the delay, the
    // later pushes and the close setting still apply.
    Bytes reply = action.raw ? *action.raw : action.reply ? wholeReply(action).encoded() : Bytes{};
    if (action.splitAroundDelay && !reply.empty()) {
        // Capped at the reply's length: with 10 of 50 bytes the other 40 follow after the delay,
        // and with 80 the whole reply goes first. writing_ is free during the delay, so a push
        // from another thread can fall between the halves.
        std::size_t first = std::min<std::size_t>(action.bytesBeforeDrop, reply.size());
        write(fd, ByteView(reply).first(first));
        std::this_thread::sleep_for(action.delay);
        write(fd, ByteView(reply).subspan(first));
        return action.close == Close::keep;
    }
    std::this_thread::sleep_for(action.delay);
    // Sends only the leading bytes and then ends the connection, which leaves the client with a
    // truncated frame when the count is below the reply's length.
    if (action.close == Close::midFrame) {
        write(fd, ByteView(reply).first(std::min(action.bytesBeforeDrop, reply.size())));
        return false;
    }
    if (!reply.empty())
        write(fd, reply);
    for (const auto& frame : action.pushAfter)
        write(fd, frame.encoded());
    return action.close == Close::keep;
}

} // namespace pelko::test_support

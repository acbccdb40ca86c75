/*
 * Translates between the engine's repository values and the native C records, in both directions.
 * For a request, texts are copied into a pool, the native encoder writes into a fixed-size buffer,
 * and the bytes it wrote are returned. For a reply, a read method gives readReply a native reader
 * to call and a decoder to run on the filled record; the native status is checked before anything
 * is decoded. A failure the host reports inside a well-formed reply is thrown separately, by its
 * kind. Decoded values own their text, so they outlive the scratch buffer and the pool.
 */
#include "core/repository/repo_bindings.h"

#include "core/base/utf8.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"

#include <boost/url/parse.hpp>
#include <cstring>

namespace pelko {

namespace {

using Strings = CoreRepoBindings::Strings;

// Borrows the bytes without copying or checking them. A negative length would become a huge
// unsigned size, so requiredText tests the pointer and the length before it calls this.
std::string_view viewOf(const pelko_native_bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.length)};
}

// A text the record must hold: absent and ill-formed both read as empty.
std::string requiredText(const pelko_native_bytes& bytes) {
    if (bytes.data == nullptr || bytes.length <= 0)
        return {};
    const std::string_view text = viewOf(bytes);
    // One ill-formed sequence drops the whole text, not only the bad bytes.
    return isValidUTF8(text) ? std::string(text) : std::string();
}

// Only a null address means absent. A non-null address with length 0, or with ill-formed bytes,
// gives a present but empty string, so callers can tell "none" from "empty".
std::optional<std::string> optionalText(const pelko_native_bytes& bytes) {
    if (bytes.data == nullptr)
        return std::nullopt;
    return requiredText(bytes);
}

// Native counts are signed so that a negative one can mean "not known": -1 gives no value, while 0
// gives a present 0.
std::optional<std::uint64_t> optionalCount(std::int64_t count) {
    if (count < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(count);
}

// A raw value past the enumeration's last case reads as `fallback`.
template <typename Enum> Enum enumOf(std::uint32_t raw, Enum last, Enum fallback) {
    // Works only for enumerations numbered from 0 without gaps. With conflicted (5) as the last
    // file status, raw 5 is conflicted and raw 6 gives the fallback.
    return raw <= static_cast<std::uint32_t>(last) ? static_cast<Enum>(raw) : fallback;
}

// Takes a signed raw value, so a negative one can stand for absent. With State::unconfirmed (3) as
// last, 3 is kept while -1 and 4 both give no value; the caller can't tell an absent value from an
// unrecognised one.
template <typename Enum> std::optional<Enum> optionalEnum(std::int32_t raw, Enum last) {
    if (raw < 0 || raw > static_cast<std::int32_t>(last))
        return std::nullopt;
    return static_cast<Enum>(raw);
}

std::string idText(const Uuid& id) {
    return id.string();
}

// A zero-filled buffer of its own for one call.
std::unique_ptr<std::uint8_t[]> freshBuffer(std::size_t size) {
    // The trailing parentheses are what zero the array; without them its bytes would be
    // indeterminate.
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]());
}

// The sending counterpart of optionalText: no value goes out as a null address, while a present
// empty text goes out as a non-null address with length 0.
pelko_native_bytes optionalCopy(Strings& strings, const std::optional<std::string>& text) {
    return text ? strings.copy(*text) : pelko_native_bytes{nullptr, 0};
}

} // namespace

// The returned address stays good while the pool grows, because the vector moves the owning
// pointers and not the arrays they own. No terminator is added: "abc" takes three bytes with
// length 3, so the reader must go by the length.
pelko_native_bytes Strings::copy(std::string_view text) {
    auto buffer =
        std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(text.size(), 1)]());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(buffer.get(), text.data(), text.size());
    // The address is taken before the buffer is moved into the pool; after the move, buffer.get()
    // would be null.
    const pelko_native_bytes bytes{buffer.get(), static_cast<std::ptrdiff_t>(text.size())};
    storage_.push_back(std::move(buffer));
    return bytes;
}

// Three texts add three buffers to storage_ and one array of three records to lists_. The returned
// pointer carries no length, so callers pass the vector's size beside it.
const pelko_native_bytes* Strings::list(const std::vector<std::string>& texts) {
    if (texts.empty())
        return nullptr;
    // The array is not zeroed here, as the loop assigns each of its elements before the pointer is
    // handed out.
    auto records = std::unique_ptr<pelko_native_bytes[]>(new pelko_native_bytes[texts.size()]);
    for (std::size_t i = 0; i < texts.size(); ++i)
        records[i] = copy(texts[i]);
    const pelko_native_bytes* first = records.get();
    lists_.push_back(std::move(records));
    return first;
}

// Every address given out by copy or list dangles after this, so it may run only once the native
// call is done with them. The pool itself can be filled again.
void Strings::release() {
    storage_.clear();
    lists_.clear();
}

// Fills only the fields that belong to the step's alternative and leaves the others zeroed, which
// reads as null and 0. The returned record points into `strings`, so the pool must outlive each
// use of the record.
pelko_repo_ship_step CoreRepoBindings::encodeShipStep(const CoreShipStep& step, Strings& strings) {
    pelko_repo_ship_step out{};
    // The method is set explicitly because 0 is a real method in the engine's enumeration (merge);
    // a step that merges nothing says so with its own constant.
    out.method = PELKO_REPO_MERGE_NONE;
    std::visit(
        [&](const auto& s) {
            using Step = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Step, CoreShipStep::Commit>) {
                out.action = PELKO_REPO_SHIP_COMMIT;
                out.message = strings.copy(s.message);
                out.head = strings.copy(s.review.head);
                out.revision = strings.copy(s.review.revision);
                out.paths = strings.list(s.review.paths);
                // The count travels apart from the pointer; a review without paths gives a null
                // list and a count of 0.
                out.path_count = s.review.paths.size();
            } else if constexpr (std::is_same_v<Step, CoreShipStep::Push>) {
                out.action = PELKO_REPO_SHIP_PUSH;
                out.head = strings.copy(s.head);
                out.force = s.force ? 1 : 0;
                out.confirm = optionalCopy(strings, s.confirm);
            } else if constexpr (std::is_same_v<Step, CoreShipStep::CreatePullRequest>) {
                out.action = PELKO_REPO_SHIP_PR_CREATE;
                out.title = strings.copy(s.title);
                out.body = strings.copy(s.body);
                out.reviewers = strings.list(s.reviewers);
                out.reviewer_count = s.reviewers.size();
                out.draft = s.draft ? 1 : 0;
                out.base = optionalCopy(strings, s.base);
            } else if constexpr (std::is_same_v<Step, CoreShipStep::Merge>) {
                out.action = PELKO_REPO_SHIP_PR_MERGE;
                // The engine's number goes out unchanged (merge 0, squash 1, rebase 2), so the
                // order of CoreShipStep::Method must agree with the native numbering.
                out.method = static_cast<std::int32_t>(s.method);
                out.delete_branch = s.deleteBranch ? 1 : 0;
                out.confirm = optionalCopy(strings, s.confirm);
            } else {
                // Only RerunChecks is left here, and it has no fields to copy. A new alternative
                // in the variant needs a branch of its own above, or it would be sent as a rerun.
                out.action = PELKO_REPO_SHIP_CHECKS_RERUN;
            }
        },
        step.value);
    return out;
}

// Passes on whatever parts the caller gives, with absent ones as null, and leaves it to the native
// encoder to judge whether they fit the query. The query goes out as its number, from status 0 to
// ports 3, so the enumeration's order is part of the agreement with the encoder.
Bytes CoreRepoBindings::encodeRequest(Query query, const Uuid& requestID,
                                      const std::optional<CoreSessionTarget>& target,
                                      const std::optional<Uuid>& commandID,
                                      const std::optional<std::string>& path,
                                      std::optional<std::uint16_t> port,
                                      const std::optional<CoreShipStep>& step) {
    pelko_status status = PELKO_OK;
    std::size_t written = 0;
    auto body = freshBuffer(kBodySize);
    {
        // This scope frees the copied texts and the scratch as soon as the call is over. The body,
        // the status and the written length are declared outside it because they are used
        // afterwards.
        Strings strings;
        // Declared at this level, not inside the `if`, because the native call below takes its
        // address.
        pelko_repo_ship_step record{};
        if (step)
            record = encodeShipStep(*step, strings);
        auto scratch = freshBuffer(kEncoderScratchSize);
        const pelko_native_bytes id = strings.copy(idText(requestID));
        const pelko_native_bytes command =
            commandID ? strings.copy(idText(*commandID)) : pelko_native_bytes{nullptr, 0};
        const pelko_native_bytes pathBytes = optionalCopy(strings, path);
        pelko_target native{};
        if (target)
            native = target->native();
        // The null pointers for target and step depend on the optionals, not on the zeroed
        // records, which exist either way.
        status = pelko_repo_request(static_cast<std::uint32_t>(query), target ? &native : nullptr,
                                    id.data, static_cast<std::size_t>(id.length), command.data,
                                    static_cast<std::size_t>(command.length), pathBytes.data,
                                    static_cast<std::size_t>(pathBytes.length), port.value_or(0),
                                    step ? &record : nullptr, scratch.get(), kEncoderScratchSize,
                                    body.get(), kBodySize, &written);
    }
    // Must come before the body is read: after a refusal neither the buffer nor the written length
    // is a result.
    NoiseError::check(status);
    // Copies only what was written: a 200-byte request gives 200 bytes, not the 163840 of the
    // buffer.
    return Bytes(body.get(), body.get() + written);
}

// The native kinds are numbered differently from CoreRepoErrorCase: kind 1 is notGitRepository,
// which is 2 in the engine's enumeration, so the number can't simply be cast. A negative kind
// lands in the default branch too. Nothing-listening replies are handled by readPorts before it
// calls this.
void CoreRepoBindings::throwIfFailed(std::int32_t kind, const std::uint8_t* message,
                                     std::size_t length) {
    using Case = CoreRepoError::Case;
    switch (kind) {
    case 0:
        return;
    case 1:
        throw CoreRepoError(Case::notGitRepository);
    case 2:
        throw CoreRepoError(Case::forgeUnavailable);
    case 3:
        throw CoreRepoError(Case::forgeAuthMissing);
    case 4:
        throw CoreRepoError(Case::networkUnavailable);
    case 5:
        throw CoreRepoError(Case::noRemote);
    case 6:
        throw CoreRepoError(Case::pathUnchanged);
    case 7:
        throw CoreRepoError(Case::timeout);
    case 8:
        throw CoreRepoError(Case::unavailable);
    default:
        break;
    }
    if (message == nullptr)
        throw CoreRepoError::host("Unknown");
    throw CoreRepoError::host(requiredText({message, static_cast<std::ptrdiff_t>(length)}));
}

CoreRepoRisk CoreRepoBindings::decodeRisk(const pelko_repo_risk& risk) {
    return {risk.destructive != 0, requiredText(risk.reason), requiredText(risk.action)};
}

std::string CoreRepoBindings::httpsURL(const pelko_native_bytes& text) {
    if (text.data == nullptr)
        throw CoreSyncError(CoreSyncError::Case::invalidTarget);
    const std::string url = requiredText(text);
    const auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || parsed->scheme() != "https")
        throw CoreSyncError(CoreSyncError::Case::invalidTarget);
    return url;
}

// Expects a reply whose kind has already been found to be 0. The file and conflict arrays are read
// up to their counts without a null test, so a null array is fine only with a count of 0.
CoreRepoStatus CoreRepoBindings::decodeRepoStatus(const CoreSessionTarget& target,
                                                  const pelko_repo_status_reply& r) {
    CoreRepoStatus status;
    status.target = target;
    status.branch = optionalText(r.branch);
    status.head = requiredText(r.head);
    status.upstream = optionalText(r.upstream);
    status.upstreamAhead = optionalCount(r.upstream_ahead);
    status.upstreamBehind = optionalCount(r.upstream_behind);
    status.base = optionalText(r.base);
    status.baseBranch = optionalText(r.base_branch);
    status.mergeBase = optionalText(r.merge_base);
    status.ahead = optionalCount(r.ahead);
    status.behind = optionalCount(r.behind);
    status.mergeable = enumOf(r.mergeable, CoreRepoStatus::Mergeable::upToDate,
                              CoreRepoStatus::Mergeable::unknown);
    status.files.reserve(r.file_count);
    for (std::size_t i = 0; i < r.file_count; ++i) {
        const pelko_repo_status_file& f = r.files[i];
        // The values are in the declaration order of CoreRepoStatus::File; reordering that
        // struct's fields would silently swap the two counts or the two flags here.
        status.files.push_back(
            {requiredText(f.path),
             enumOf(f.status, CoreRepoFileStatus::conflicted, CoreRepoFileStatus::modified),
             optionalCount(f.added), optionalCount(f.removed), f.binary != 0, f.uncommitted != 0});
    }
    status.filesOmitted = r.files_omitted;
    status.uncommitted = r.uncommitted;
    for (std::size_t i = 0; i < r.conflict_count; ++i)
        status.conflicts.push_back(
            {requiredText(r.conflicts[i].path), requiredText(r.conflicts[i].hunks)});
    // The flag alone decides whether there is a push; with it at 0 the other push fields are not
    // looked at.
    if (r.has_push != 0)
        status.push = CoreRepoStatus::Push{requiredText(r.push_remote), optionalText(r.push_url),
                                           requiredText(r.push_branch), decodeRisk(r.push_risk)};
    if (r.has_diff != 0)
        status.diff =
            CoreRepoStatus::Diff{requiredText(r.diff_path), requiredText(r.diff_text),
                                 r.diff_binary != 0, r.diff_untracked != 0, r.diff_truncated != 0};
    status.draft = {requiredText(r.draft_subject), requiredText(r.draft_body),
                    r.draft_from_agent != 0};
    status.revision = requiredText(r.revision);
    return status;
}

// Unlike a pull request's link, an unusable address here doesn't fail the reply: the check is kept
// without one.
CoreForgeStatus::Check CoreRepoBindings::decodeCheck(const pelko_repo_forge_check& c) {
    CoreForgeStatus::Check check;
    check.name = requiredText(c.name);
    check.workflow = optionalText(c.workflow);
    check.state = enumOf(c.state, CoreForgeCheckState::cancelled, CoreForgeCheckState::queued);
    // A check's address is only shown; any scheme is kept, and one that does not parse is none,
    // as is an empty text, which would parse as a reference to nothing.
    if (c.url.data != nullptr) {
        const std::string url = requiredText(c.url);
        if (!url.empty() && boost::urls::parse_uri_reference(url))
            check.url = url;
    }
    // The flag keeps an absent run apart from a run numbered 0.
    if (c.has_run != 0)
        check.run = c.run;
    check.log = optionalText(c.log);
    return check;
}

// Without a pull request this returns before the other fields are read, so the missing address
// never reaches httpsURL, which would throw. Having no pull request is an ordinary result, not an
// error.
CoreForgeStatus CoreRepoBindings::decodeForgeStatus(const CoreSessionTarget& target,
                                                    const pelko_repo_forge_reply& r) {
    CoreForgeStatus forge{target, std::nullopt};
    if (r.has_pull_request == 0)
        return forge;
    CoreForgeStatus::PullRequest pr;
    // A refused address throws from here, and the whole forge status is lost with it.
    pr.link = {r.number, httpsURL(r.url)};
    pr.title = requiredText(r.title);
    pr.state = requiredText(r.state);
    pr.draft = r.draft != 0;
    pr.base = requiredText(r.base);
    pr.head = requiredText(r.head);
    // An absent text gets the same value as the field's default, while a present but ill-formed
    // one becomes empty.
    pr.mergeable = r.mergeable.data == nullptr ? "UNKNOWN" : requiredText(r.mergeable);
    pr.review = optionalText(r.review);
    for (std::size_t i = 0; i < r.check_count; ++i)
        pr.checks.push_back(decodeCheck(r.checks[i]));
    // The totals are taken from the reply, not counted from the checks decoded above.
    pr.passed = r.passed;
    pr.failed = r.failed;
    pr.running = r.running;
    pr.mergeRisk = decodeRisk(r.merge_risk);
    forge.pullRequest = std::move(pr);
    return forge;
}

// The command's id is the caller's own; readShip also passes it to the native reader.
CoreShipResult CoreRepoBindings::decodeShipResult(const Uuid& commandID,
                                                  const pelko_repo_ship_reply& r) {
    CoreShipResult result;
    result.commandID = commandID;
    // A number past uncertain (3) reads as pending, so an unrecognised receipt is not taken for a
    // dispatched or failed one.
    result.receipt =
        enumOf(r.receipt, CoreShipResult::Receipt::uncertain, CoreShipResult::Receipt::pending);
    result.action = optionalEnum(r.action, CoreShipResult::Action::rerunChecks);
    result.state = optionalEnum(r.state, CoreShipResult::State::unconfirmed);
    // The last case is also the fallback: unknown is 22, so 22 and everything above it read as
    // unknown. A new failure must be added before it.
    result.failure =
        enumOf(r.failure, CoreShipResult::Failure::unknown, CoreShipResult::Failure::unknown);
    result.sha = optionalText(r.sha);
    result.branch = optionalText(r.branch);
    result.remote = optionalText(r.remote);
    result.url = optionalText(r.url);
    if (r.has_pull_request != 0)
        result.pullRequest =
            CoreForgeStatus::Link{r.pull_request_number, httpsURL(r.pull_request_url)};
    result.risk = decodeRisk(r.risk);
    result.detail = requiredText(r.detail);
    return result;
}

// A port may name the session it belongs to, but that session must be on the host that was asked;
// any other host throws invalidTarget.
CoreHostPort CoreRepoBindings::decodeHostPort(const CoreIdentity& host, const pelko_host_port& p) {
    CoreHostPort port;
    port.port = p.port;
    port.ipv6 = p.ipv6 != 0;
    port.loopback = p.loopback != 0;
    port.pid = p.pid;
    port.process = requiredText(p.process);
    if (p.has_target != 0) {
        CoreSessionTarget target(p.target);
        if (target.host != host)
            throw CoreSyncError(CoreSyncError::Case::invalidTarget);
        port.target = target;
    }
    port.agent = optionalText(p.agent);
    port.project = optionalText(p.project);
    // Three states: 0 leaves the field unset, the YES constant gives true, and any other value
    // gives false.
    if (p.http != 0)
        port.http = p.http == PELKO_HOST_PORT_HTTP_YES;
    return port;
}

namespace {

// One reply read: a fresh zero-filled scratch, the ids in a pool, the native reader on a zeroed
// record, its status through NoiseError; `decode` turns the record into the result.
template <typename Record, typename Call, typename Decode>
auto readReply(ByteView reply, std::initializer_list<const Uuid*> ids, Call call, Decode decode) {
    // The scratch takes 6291456 bytes (6 MiB), so it lives on the heap. It, the pool and the
    // record all last until decode has returned, so decode may follow the record's pointers but
    // must not keep them in its result.
    auto scratch = freshBuffer(CoreRepoBindings::kReaderScratchSize);
    Strings strings;
    std::vector<pelko_native_bytes> texts;
    // The texts keep the order of `ids`, and the calls rely on it when they index them as ids[0]
    // and ids[1].
    for (const Uuid* id : ids)
        texts.push_back(strings.copy(id->string()));
    Record record{};
    // An empty reply passes a valid address so that the reader, not the pointer, refuses it.
    static const std::uint8_t kNone = 0;
    // A refusal throws here, so decode never sees a record from a failed read.
    NoiseError::check(
        call(reply.empty() ? &kNone : reply.data(), reply.size(), texts, scratch.get(), &record));
    return decode(record);
}

} // namespace

namespace {

// A reply addressed to a session, read by one of the native readers of that shape.
template <typename Record, typename Decode>
auto readSessionReply(pelko_status (*reader)(const pelko_target*, const std::uint8_t*, std::size_t,
                                             const std::uint8_t*, std::size_t, void*, std::size_t,
                                             Record*),
                      const CoreSessionTarget& target, const Uuid& requestID, ByteView reply,
                      Decode decode) {
    // The native target is made once and lives in this frame, so its address is good for the
    // reader call below. Any Record used here needs `kind` and `message` fields.
    const pelko_target native = target.native();
    return readReply<Record>(
        reply, {&requestID},
        [&](const std::uint8_t* bytes, std::size_t length,
            const std::vector<pelko_native_bytes>& ids, void* scratch, Record* out) {
            return reader(&native, ids[0].data, static_cast<std::size_t>(ids[0].length), bytes,
                          length, scratch, CoreRepoBindings::kReaderScratchSize, out);
        },
        [&](const Record& r) {
            // The kind is checked before decoding, so the fields of a failed reply are never
            // turned into values.
            CoreRepoBindings::throwIfFailed(static_cast<std::int32_t>(r.kind), r.message.data,
                                            static_cast<std::size_t>(r.message.length));
            return decode(target, r);
        });
}

} // namespace

// Throws NoiseError when the native reader refuses the bytes and CoreRepoError when the reply
// reports a failure.
CoreRepoStatus CoreRepoBindings::readStatus(const CoreSessionTarget& target, const Uuid& requestID,
                                            ByteView reply) {
    return readSessionReply<pelko_repo_status_reply>(pelko_repo_status_read, target, requestID,
                                                     reply, decodeRepoStatus);
}

// Can also throw CoreSyncError, when the pull request's address is not an https one.
CoreForgeStatus CoreRepoBindings::readForge(const CoreSessionTarget& target, const Uuid& requestID,
                                            ByteView reply) {
    return readSessionReply<pelko_repo_forge_reply>(pelko_repo_forge_read, target, requestID, reply,
                                                    decodeForgeStatus);
}

// Does by hand what readSessionReply does, because this native reader takes a second id, the
// command's, which that helper has no place for.
CoreShipResult CoreRepoBindings::readShip(const CoreSessionTarget& target, const Uuid& requestID,
                                          const Uuid& commandID, ByteView reply) {
    const pelko_target native = target.native();
    return readReply<pelko_repo_ship_reply>(
        reply, {&requestID, &commandID},
        [&](const std::uint8_t* bytes, std::size_t length,
            const std::vector<pelko_native_bytes>& ids, void* scratch, pelko_repo_ship_reply* out) {
            // ids[0] is the request and ids[1] the command, as listed in the call above; swapping
            // either list alone would mismatch them.
            return pelko_repo_ship_read(&native, ids[0].data,
                                        static_cast<std::size_t>(ids[0].length), ids[1].data,
                                        static_cast<std::size_t>(ids[1].length), bytes, length,
                                        scratch, kReaderScratchSize, out);
        },
        [&](const pelko_repo_ship_reply& r) {
            throwIfFailed(static_cast<std::int32_t>(r.kind), r.message.data,
                          static_cast<std::size_t>(r.message.length));
            return decodeShipResult(commandID, r);
        });
}

// Asks about a whole host rather than one session, so the reader gets the host's identity bytes in
// place of a target.
std::vector<CoreHostPort> CoreRepoBindings::readPorts(const CoreIdentity& host,
                                                      const Uuid& requestID, ByteView reply) {
    return readReply<pelko_host_ports_reply>(
        reply, {&requestID},
        [&](const std::uint8_t* bytes, std::size_t length,
            const std::vector<pelko_native_bytes>& ids, void* scratch,
            pelko_host_ports_reply* out) {
            return pelko_host_ports_read(host.bytes.data(), ids[0].data,
                                         static_cast<std::size_t>(ids[0].length), bytes, length,
                                         scratch, kReaderScratchSize, out);
        },
        [&](const pelko_host_ports_reply& r) {
            // Every entry is decoded before the kind is looked at, so an entry of another host
            // fails the read even beside a probe without a listener.
            std::vector<CoreHostPort> ports;
            ports.reserve(r.port_count);
            for (std::size_t i = 0; i < r.port_count; ++i)
                ports.push_back(decodeHostPort(host, r.ports[i]));
            // Tested before throwIfFailed, which can carry neither the port nor the list. The
            // error takes over the decoded ports, so a caller can still show what is listening.
            if (r.kind == PELKO_REPO_NOTHING_LISTENING)
                throw CoreRepoError::nothingListening(r.port, std::move(ports));
            throwIfFailed(static_cast<std::int32_t>(r.kind), r.message.data,
                          static_cast<std::size_t>(r.message.length));
            return ports;
        });
}

} // namespace pelko

// The host's reply to "host.ports": the sockets listening on the host and, when the request
// probed one port, whether anything listens there. The reply names the host, not a session.
#include "common.h"
#include "json_input_internal.h"
#include "repo_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/identifier.h>
#include <pelko/repo.h>

namespace {

using namespace pelko::native;

// Spelled byte by byte so that there is no closing zero and `sizeof` gives the exact length, 16.
// The array is static, so a message pointing at it stays valid after the read returns.
const std::uint8_t kNothingListening[] = {'N', 'o', 't', 'h', 'i', 'n', 'g', 'L',
                                          'i', 's', 't', 'e', 'n', 'i', 'n', 'g'};

// A JSON integer from `low` to `high`; any other value, null included, is refused.
bool integerIn(const pelko_json_value* value, std::int64_t low, std::int64_t high,
               std::int64_t* out) {
    if (value == nullptr || value->kind != PELKO_JSON_INTEGER || value->integer < low ||
        value->integer > high) {
        return false;
    }
    *out = value->integer;
    return true;
}

// `socket` arrives zeroed from repo_read_list, so whatever an entry leaves out stays zero. The
// first outcome other than ok ends the whole list, not just this entry.
RepoOutcome readSocket(const pelko_json_value* entry, const std::uint8_t* host,
                       pelko_host_port* socket) {
    std::int64_t port = 0;
    std::int64_t pid = 0;
    std::uint32_t ipv6 = 0;
    std::uint32_t loopback = 0;
    // "port" and "pid" must be given; the flags and texts may be absent. The upper bounds are what
    // let the narrowing casts below keep the value: 65535 fits 16 bits and INT32_MAX fits 32.
    if (entry->kind != PELKO_JSON_OBJECT ||
        !integerIn(json_member(entry, "port"), 1, 65535, &port) ||
        !integerIn(json_member(entry, "pid"), 1, INT32_MAX, &pid) ||
        !repo_flag(entry, "ipv6", &ipv6) || !repo_flag(entry, "loopback", &loopback) ||
        !repo_optional_text(entry, "process", 64, &socket->process) ||
        !repo_optional_text(entry, "agent", 64, &socket->agent) ||
        !repo_optional_text(entry, "project", 4096, &socket->project)) {
        return RepoOutcome::malformed;
    }
    // Three cases: absent leaves the zeroed value, a boolean sets yes or no, and anything else,
    // JSON null included, refuses the reply.
    if (const pelko_json_value* http = json_member(entry, "http"); http != nullptr) {
        if (http->kind != PELKO_JSON_BOOL)
            return RepoOutcome::malformed;
        socket->http = http->integer != 0 ? PELKO_HOST_PORT_HTTP_YES : PELKO_HOST_PORT_HTTP_NO;
    }
    if (const pelko_json_value* target = json_member(entry, "target"); target != nullptr) {
        if (pelko_parse_target(target, &socket->target) != PELKO_OK)
            return RepoOutcome::malformed;
        // A socket tied to a session on another host means the reply cannot be trusted for this
        // one. `has_target` is set only after this match, so a reader may use `target` whenever it
        // is 1.
        if (std::memcmp(socket->target.host, host, 16) != 0)
            return RepoOutcome::wrongTarget;
        socket->has_target = 1;
    }
    socket->port = static_cast<std::uint16_t>(port);
    socket->pid = static_cast<std::int32_t>(pid);
    socket->ipv6 = static_cast<std::uint8_t>(ipv6);
    socket->loopback = static_cast<std::uint8_t>(loopback);
    // Only `process` gets a non-null pointer when absent; `agent` and `project` keep null, which
    // tells that they were not given.
    socket->process = repo_or_empty(socket->process);
    return RepoOutcome::ok;
}

RepoOutcome readPorts(Arena& arena, const pelko_json_value* root, const std::uint8_t* host,
                      pelko_host_ports_reply* r) {
    // "listening" is looked at only when a port was probed, and must then be a boolean.
    const pelko_json_value* probe = json_member(root, "port");
    if (probe != nullptr && probe->kind != PELKO_JSON_NULL) {
        const pelko_json_value* listening = json_member(root, "listening");
        std::int64_t port = 0;
        if (listening == nullptr || listening->kind != PELKO_JSON_BOOL ||
            !integerIn(probe, 1, 65535, &port)) {
            return RepoOutcome::malformed;
        }
        // A negative probe is not an early end: the host and the "ports" list are still read and
        // must still pass. When something listens, `kind` and `port` keep their zero values.
        if (listening->integer == 0) {
            r->kind = PELKO_REPO_NOTHING_LISTENING;
            r->message = {kNothingListening, sizeof kNothingListening};
            r->port = static_cast<std::uint16_t>(port);
        }
    }
    // The 32 characters parse to 16 bytes, compared with the expected host. Failing here discards
    // the probe fields set above, since `r` is the local record of repo_read_finish and not the
    // caller's.
    const pelko_json_value* named = json_member(root, "host");
    std::uint8_t named_host[16];
    if (named == nullptr || named->kind != PELKO_JSON_STRING || named->length != 32 ||
        pelko_identifier_parse(named->text, 32, named_host) != PELKO_OK) {
        return RepoOutcome::malformed;
    }
    if (std::memcmp(named_host, host, 16) != 0)
        return RepoOutcome::wrongTarget;
    return repo_read_list(arena, json_member(root, "ports"), PELKO_HOST_PORTS_MAX, &r->ports,
                          &r->port_count,
                          [host](const pelko_json_value* entry, pelko_host_port* socket) {
                              return readSocket(entry, host, socket);
                          });
}

} // namespace

extern "C" pelko_status pelko_host_ports_read(const uint8_t* host, const uint8_t* request_id,
                                              size_t request_id_len, const uint8_t* reply,
                                              size_t reply_len, void* scratch, size_t scratch_len,
                                              pelko_host_ports_reply* out) {
    RepoReading reading;
    RepoOutcome outcome = RepoOutcome::malformed;
    // `host` is read again after the parse has filled the scratch, so an overlap would compare
    // against overwritten bytes. When this test fails, `outcome` stays malformed and
    // repo_read_finish answers PELKO_BAD_ARGUMENT without calling the reader.
    if (host != nullptr && !overlaps(host, 16, scratch, scratch_len)) {
        outcome = repo_read_envelope(request_id, request_id_len, reply, reply_len, scratch,
                                     scratch_len, out, sizeof *out, &reading);
    }
    return repo_read_finish(
        outcome, reading, out, pelko_host_ports_reply{},
        [&](Arena& arena, const pelko_json_value* root, pelko_host_ports_reply* r) {
            return readPorts(arena, root, host, r);
        });
}

// The host ports reply: the sockets listening on the host, and a probe of one port.
#include "native/tests/repo_reader_support.h"

#include <gtest/gtest.h>
#include <pelko/repo.h>
#include <string>

namespace {

using namespace pelko::test_support;

// The reader as the shared support calls readers: the ports reply is checked against the host of
// the fixtures' target.
pelko_status portsRead(const pelko_target* target, const uint8_t* id, size_t id_len,
                       const uint8_t* reply, size_t reply_len, void* scratch, size_t scratch_len,
                       pelko_host_ports_reply* out) {
    // The host is the one part of the target handed on, so its session and incarnation have no say
    // in whether a reply is accepted.
    return pelko_host_ports_read(target->host, id, id_len, reply, reply_len, scratch, scratch_len,
                                 out);
}

// The record's texts and port array point into the scratch held by the same RepoRead, so a test
// must keep the returned pointer for as long as it looks at the record. Reading just the status
// from a temporary works, since the status is taken before the temporary goes.
std::unique_ptr<RepoRead<pelko_host_ports_reply>> readPorts(const std::string& reply) {
    return readRepoReply<pelko_host_ports_reply>(portsRead, reply);
}

// Socket i gets port 1000 + i, so its place in the array can be told from its port: of 256 sockets
// the last has port 1255. The second number starts at 1, not 0; RefusedReplies shows a pid of 0
// being turned down.
std::string socketsJson(std::size_t count) {
    return repoArray(count, [](std::size_t i) {
        return repoSocket(static_cast<int>(1000 + i), static_cast<int>(i + 1)).json();
    });
}

TEST(HostPorts, Sockets) {
    const auto read = readPorts(HostPortsReplyBuilder{}.json());
    ASSERT_EQ(read->status, PELKO_OK);
    const pelko_host_ports_reply& r = read->record;
    // A plain listing leaves kind and port at 0.
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.port, 0u);
    // Fatal on failure, because both entries are indexed below.
    ASSERT_EQ(r.port_count, 2u);
    const pelko_host_port& first = r.ports[0];
    EXPECT_EQ(first.port, 8080u);
    EXPECT_EQ(first.ipv6, 1u);
    EXPECT_EQ(first.loopback, 1u);
    EXPECT_EQ(first.pid, 4242);
    EXPECT_EQ(textOf(first.process), "node");
    EXPECT_EQ(first.has_target, 1u);
    const pelko_target expected = repoFixtureTarget();
    // The whole struct is compared as bytes, so a difference in any of the target's ids shows.
    EXPECT_EQ(std::memcmp(&first.target, &expected, sizeof expected), 0);
    EXPECT_EQ(textOf(first.agent), "builder");
    EXPECT_EQ(textOf(first.project), "/home/owner/app");
    EXPECT_EQ(first.http, PELKO_HOST_PORT_HTTP_YES);
    const pelko_host_port& second = r.ports[1];
    EXPECT_EQ(second.port, 5432u);
    EXPECT_EQ(second.ipv6, 0u);
    EXPECT_EQ(second.has_target, 0u);
    // A socket without a target must still have its target zeroed, not left with whatever the
    // scratch held.
    const pelko_target zero{};
    EXPECT_EQ(std::memcmp(&second.target, &zero, sizeof zero), 0);
    // The pointers themselves are checked because textOf gives "" for a null text and for an empty
    // one alike.
    EXPECT_EQ(second.agent.data, nullptr);
    EXPECT_EQ(second.project.data, nullptr);
    // UNKNOWN is a third answer beside the two that HttpFlag gets from true and false. A null flag
    // does not mean unknown: RefusedReplies has it refused.
    EXPECT_EQ(second.http, PELKO_HOST_PORT_HTTP_UNKNOWN);
}

TEST(HostPorts, Probe) {
    HostPortsReplyBuilder nothing;
    // The values given to set are raw JSON, so "8080" goes in as a number; a JSON string needs its
    // own quotes inside the text.
    nothing.root.set("port", "8080").set("listening", "false").set("ports", "[]");
    const auto read = readPorts(nothing.json());
    // Finding nothing on the port is a good reply: the status is OK and the finding is told by
    // kind and message.
    ASSERT_EQ(read->status, PELKO_OK);
    EXPECT_EQ(read->record.kind, PELKO_REPO_NOTHING_LISTENING);
    EXPECT_EQ(textOf(read->record.message), "NothingListening");
    EXPECT_EQ(read->record.port, 8080u);
    EXPECT_EQ(read->record.port_count, 0u);

    HostPortsReplyBuilder listening;
    // The builder's two sockets stay in place here, so a probe that hears something reads like a
    // listing, with kind 0.
    listening.root.set("port", "8080").set("listening", "true");
    const auto heard = readPorts(listening.json());
    ASSERT_EQ(heard->status, PELKO_OK);
    EXPECT_EQ(heard->record.kind, 0u);
    EXPECT_EQ(heard->record.port_count, 2u);

    // The host's own refusal needs neither host nor sockets.
    const auto refused = readPorts(repoRefusal("NothingListening"));
    ASSERT_EQ(refused->status, PELKO_OK);
    EXPECT_EQ(refused->record.kind, PELKO_REPO_NOTHING_LISTENING);
    // The refusal gives the same kind as the probe answer above, but port is 0 where that one
    // reported 8080.
    EXPECT_EQ(refused->record.port, 0u);
    EXPECT_EQ(refused->record.port_count, 0u);
}

TEST(HostPorts, HttpFlag) {
    const struct {
        const char* raw;
        uint32_t http;
    } cases[] = {{"true", PELKO_HOST_PORT_HTTP_YES}, {"false", PELKO_HOST_PORT_HTTP_NO}};
    for (const auto& c : cases) {
        HostPortsReplyBuilder builder;
        // Replaces the whole ports member with an array of one socket, so the flag under test is
        // at index 0.
        builder.root.set("ports", "[" + repoSocket().set("http", c.raw).json() + "]");
        const auto read = readPorts(builder.json());
        ASSERT_EQ(read->status, PELKO_OK) << c.raw;
        EXPECT_EQ(read->record.ports[0].http, c.http) << c.raw;
    }
}

TEST(HostPorts, AtMost256Sockets) {
    HostPortsReplyBuilder builder;
    builder.root.set("ports", socketsJson(PELKO_HOST_PORTS_MAX));
    const auto read = readPorts(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    EXPECT_EQ(read->record.port_count, PELKO_HOST_PORTS_MAX);
    // The last entry is checked as well as the count: 1000 + 255 = 1255 shows that the array is
    // filled to its end and in reply order.
    EXPECT_EQ(read->record.ports[255].port, 1255u);
    // One socket too many refuses the whole reply; the list is not cut to the maximum.
    builder.root.set("ports", socketsJson(PELKO_HOST_PORTS_MAX + 1));
    EXPECT_EQ(readPorts(builder.json())->status, PELKO_BAD_ARGUMENT);
}

TEST(HostPorts, ScratchGrowth) {
    HostPortsReplyBuilder builder;
    // The helper starts at no scratch and adds 16 bytes a call, stopping at the first OK. The
    // exact list fixes the order too: a reader that fell back to an earlier status would add a
    // fourth entry. The reply has to fit a scratch below 64 KiB, or OK would never be reached.
    EXPECT_EQ(statusesAsScratchGrows<pelko_host_ports_reply>(portsRead, builder.json()),
              (std::vector<pelko_status>{PELKO_BAD_ARGUMENT, PELKO_OUTPUT_TOO_SMALL, PELKO_OK}));
}

TEST(HostPorts, RefusedReplies) {
    // Gives the ports member as an array of one good socket with a single member changed, so that
    // member is what the refusal is about.
    const auto socket = [](const std::string& name, const std::string& raw) {
        return "[" + repoSocket().set(name, raw).json() + "]";
    };
    const auto without = [](const std::string& name) {
        return "[" + repoSocket().erase(name).json() + "]";
    };
    // Each row replaces one member of the root. A malformed host is a bad argument, while 32
    // lower-case digits naming some other host give WRONG_TARGET. The pid 2147483648 is one more
    // than a signed 32-bit integer holds.
    const struct {
        const char* name;
        std::string member;
        std::string raw;
        pelko_status status;
    } cases[] = {
        {"port 0 listening", "port", "0", PELKO_BAD_ARGUMENT},
        {"port 70000", "port", "70000", PELKO_BAD_ARGUMENT},
        {"port not an integer", "port", "\"8080\"", PELKO_BAD_ARGUMENT},
        {"port 8080.0", "port", "8080.0", PELKO_BAD_ARGUMENT},
        {"socket pid 0", "ports", socket("pid", "0"), PELKO_BAD_ARGUMENT},
        {"socket pid too large", "ports", socket("pid", "2147483648"), PELKO_BAD_ARGUMENT},
        {"socket port 0", "ports", socket("port", "0"), PELKO_BAD_ARGUMENT},
        {"socket port null", "ports", socket("port", "null"), PELKO_BAD_ARGUMENT},
        {"socket without pid", "ports", without("pid"), PELKO_BAD_ARGUMENT},
        {"socket http null", "ports", socket("http", "null"), PELKO_BAD_ARGUMENT},
        {"socket target null", "ports", socket("target", "null"), PELKO_BAD_ARGUMENT},
        {"socket process of 65 bytes", "ports", socket("process", quotedText(std::string(65, 'p'))),
         PELKO_BAD_ARGUMENT},
        {"socket of another host", "ports", socket("target", repoTargetJson('9')),
         PELKO_WRONG_TARGET},
        {"socket not an object", "ports", "[8080]", PELKO_BAD_ARGUMENT},
        {"ports null", "ports", "null", PELKO_BAD_ARGUMENT},
        {"ports an object", "ports", "{}", PELKO_BAD_ARGUMENT},
        {"upper-case host", "host", quotedText(std::string(32, 'A')), PELKO_BAD_ARGUMENT},
        {"short host", "host", quotedText(std::string(31, '1')), PELKO_BAD_ARGUMENT},
        {"another host", "host", quotedText(std::string(32, 'a')), PELKO_WRONG_TARGET},
    };
    for (const auto& c : cases) {
        HostPortsReplyBuilder builder;
        builder.root.set(c.member, c.raw);
        // A port without listening is refused in any case, as the end of this test shows, so the
        // port rows add it to be refused for the port's value.
        if (c.member == "port")
            builder.root.set("listening", "true");
        EXPECT_EQ(readPorts(builder.json())->status, c.status) << c.name;
    }
    for (const char* member : {"host", "ports"}) {
        HostPortsReplyBuilder builder;
        builder.root.erase(member);
        EXPECT_EQ(readPorts(builder.json())->status, PELKO_BAD_ARGUMENT) << member;
    }
    HostPortsReplyBuilder unprobed;
    unprobed.root.set("port", "8080");
    EXPECT_EQ(readPorts(unprobed.json())->status, PELKO_BAD_ARGUMENT) << "port without listening";
    // The builder still holds port 8080 from above, so this differs from the last reply only in
    // listening being present as null.
    unprobed.root.set("listening", "null");
    EXPECT_EQ(readPorts(unprobed.json())->status, PELKO_BAD_ARGUMENT) << "listening null";
}

} // namespace

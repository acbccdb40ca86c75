// Every datagram that reaches the querier's port is parsed on its worker, and the fleet reads a
// head record per host; both readers must stay cheap. The native answer parser against a plain
// reader doing the same essential work (names decompressed, records grouped by instance, the
// addresses of each target collected), and the head-record decoder against a plain loop with a
// set of session ids. Goals: the parser at most the baseline's time, the decoder at most 1.5
// times its baseline's.
#include "bench/support/goal_summary.h"
#include "core/reachability/core_discovery_record.h"
#include "native/testing/mdns_packet_builder.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <pelko/discovery.h>
#include <pelko/fleet.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pelko;
using test_support::MdnsPacket;

// Four instances, each with TXT, SRV and two addresses, and a few records of other services,
// as a busy network's answer looks.
std::vector<std::uint8_t> busyAnswer() {
    MdnsPacket packet;
    // One TXT string fills the data: the first byte gives its length, 57, and the other 57 bytes
    // are its text.
    std::vector<std::uint8_t> txt(58, 'x');
    txt[0] = 57;
    for (int i = 0; i < 4; ++i) {
        std::string label = "p-00000000000000" + std::to_string(10 + i);
        std::string target = "box" + std::to_string(i) + ".local";
        packet.txt(label, txt).srv(label, static_cast<std::uint16_t>(7000 + i), target);
        packet.a(target, {192, 168, 1, static_cast<std::uint8_t>(10 + i)});
        std::vector<std::uint8_t> v6(16, 0x20);
        v6[15] = static_cast<std::uint8_t>(i);
        packet.aaaa(target, v6);
        // These are TXT records too (type 16), so the plain reader can drop them only by their
        // owner name, after it has decompressed it.
        packet.record(test_support::mdnsName("printer" + std::to_string(i) + "._ipp._tcp.local"),
                      16, {4, 'r', 'p', '=', 'x'});
    }
    return packet.bytes();
}

// The baseline: the same reading with standard containers.
struct PlainInstance {
    std::string txt;
    std::string target;
    std::uint16_t port = 0;
    // Set once any record of the instance has a time to live of zero, and never cleared by a later
    // one.
    bool gone = false;
};

// Reads the name at `at` into `name`, lowercased and with a dot after each label, so names that
// differ only in case become the same map key. `next` is where the record goes on, not where a
// pointer led: a name at 40 whose pointer sits at 50 gives 52. It means something only when the
// result is true.
bool plainName(const std::vector<std::uint8_t>& p, std::size_t at, std::string& name,
               std::size_t& next) {
    bool jumped = false;
    int pointers = 0;
    name.clear();
    while (at < p.size()) {
        std::uint8_t n = p[at];
        // Two set top bits mark a pointer, and the other 14 bits are an offset from the packet's
        // start: C0 0C leads to 12.
        if (n >= 0xC0) {
            // The cap on pointers ends a chain that leads back to itself, which would otherwise
            // loop forever.
            if (at + 1 >= p.size() || ++pointers > 16)
                return false;
            if (!jumped)
                next = at + 2;
            jumped = true;
            at = static_cast<std::size_t>((n & 0x3F) << 8 | p[at + 1]);
            continue;
        }
        if (n == 0) {
            if (!jumped)
                next = at + 1;
            return true;
        }
        if (at + 1 + n > p.size())
            return false;
        for (std::size_t i = 0; i < n; ++i)
            name.push_back(static_cast<char>(std::tolower(p[at + 1 + i])));
        name.push_back('.');
        at += 1 + n;
    }
    // The bytes ran out before the zero byte that ends a name.
    return false;
}

// Counts the complete instances in an answer. Records may come in any order, so instances and
// addresses are gathered first and joined by target name at the end. A malformed record ends the
// reading, but what was gathered before it still counts.
std::size_t plainParse(const std::vector<std::uint8_t>& p) {
    auto be16 = [&](std::size_t at) { return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]); };
    // The header takes 12 bytes, and the top bit of byte 2 marks a response. This check must
    // precede the count reads below, as be16 has no bounds check of its own.
    if (p.size() < 12 || (p[2] & 0x80) == 0)
        return 0;
    // The answer, authority and additional sections are read as one run of records, starting right
    // after the header, so the packet must carry no questions.
    std::size_t records = be16(6) + be16(8) + be16(10);
    std::size_t at = 12;
    std::map<std::string, PlainInstance> instances;
    std::multimap<std::string, std::vector<std::uint8_t>> addresses;
    std::string owner, target;
    const std::string service = "._pelko._tcp.local.";
    for (std::size_t r = 0; r < records && r < 48; ++r) {
        std::size_t next = 0;
        if (!plainName(p, at, owner, next) || next + 10 > p.size())
            break;
        // The mask drops the cache-flush bit that mDNS puts on the class: 0x8001 becomes 1.
        std::uint16_t type = be16(next), klass = be16(next + 2) & 0x7FFF;
        std::size_t length = be16(next + 8), data = next + 10;
        std::uint32_t ttl = static_cast<std::uint32_t>(be16(next + 4)) << 16 | be16(next + 6);
        if (data + length > p.size())
            break;
        // Moves on before the filters below, so that a skipped record still leads to the one after
        // it.
        at = data + length;
        if (klass != 1)
            continue;
        if ((type == 1 && length == 4) || (type == 28 && length == 16)) {
            addresses.emplace(
                owner, std::vector<std::uint8_t>(p.begin() + data, p.begin() + data + length));
            continue;
        }
        // The size test keeps the subtraction below from wrapping around and leaves at least one
        // character for the label.
        if ((type != 16 && type != 33) || owner.size() <= service.size() ||
            owner.compare(owner.size() - service.size(), service.size(), service) != 0) {
            continue;
        }
        std::string label = owner.substr(0, owner.size() - service.size());
        if (label.find('.') != std::string::npos)
            continue;
        // Whichever of TXT and SRV comes first creates the entry, and the other fills it in.
        PlainInstance& instance = instances[label];
        instance.gone = instance.gone || ttl == 0;
        if (type == 16)
            instance.txt.assign(p.begin() + data, p.begin() + data + length);
        else if (length > 6 && plainName(p, data + 6, target, next)) {
            // SRV data holds priority, weight and port in two bytes each, then the target name.
            // That name may point anywhere in the packet, so plainName gets the whole packet. It
            // overwrites `next`, which this record no longer needs.
            instance.target = target;
            instance.port = be16(data + 4);
        }
    }
    std::size_t sightings = 0;
    for (const auto& [label, instance] : instances) {
        auto [from, to] = addresses.equal_range(instance.target);
        // An instance needs a port, a TXT and an address of its target; one that is gone counts
        // without an address.
        if (instance.port != 0 && !instance.txt.empty() && (from != to || instance.gone))
            ++sightings;
    }
    return sightings;
}

void BM_NativeAnswerParse(benchmark::State& state) {
    const auto packet = busyAnswer();
    std::array<pelko_discovery_sighting, 4> out{};
    for (auto _ : state) {
        std::size_t count = 0;
        pelko_discovery_parse(packet.data(), packet.size(), out.data(), out.size(), &count);
        // Keeps a parse that gave up early from being timed as a fast one.
        if (count != 4) {
            state.SkipWithError("the parser lost an instance");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NativeAnswerParse);

void BM_PlainAnswerParse(benchmark::State& state) {
    const auto packet = busyAnswer();
    for (auto _ : state) {
        std::size_t count = plainParse(packet);
        if (count != 4) {
            state.SkipWithError("the baseline lost an instance");
            break;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PlainAnswerParse);

// The engine's face, address texts included, for the record.
void BM_SightingsOfAnswer(benchmark::State& state) {
    const auto packet = busyAnswer();
    for (auto _ : state) {
        auto sightings = CoreDiscoveryRecord::sightings(packet);
        if (sightings.size() != 4) {
            state.SkipWithError("sightings lost an instance");
            break;
        }
        benchmark::DoNotOptimize(sightings);
    }
}
BENCHMARK(BM_SightingsOfAnswer);

std::vector<std::uint8_t> fullHeadRecord(const std::vector<std::uint8_t>& host) {
    std::vector<std::uint8_t> seeds;
    // The seeds all differ because the plain decoder refuses a record that repeats a session.
    for (int i = 0; i < 128; ++i)
        seeds.push_back(static_cast<std::uint8_t>(i));
    return test_support::headRecord(host, seeds);
}

void BM_NativeHeadDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> host(16, 0x10);
    const auto record = fullHeadRecord(host);
    std::vector<pelko_fleet_head> heads(128);
    for (auto _ : state) {
        std::size_t count = 0;
        if (pelko_fleet_heads_read(record.data(), record.size(), host.data(), heads.data(), 128,
                                   &count) != PELKO_OK ||
            count != 128) {
            state.SkipWithError("the decoder refused the record");
            break;
        }
        benchmark::DoNotOptimize(heads);
    }
}
BENCHMARK(BM_NativeHeadDecode);

void BM_PlainHeadDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> host(16, 0x10);
    const auto record = fullHeadRecord(host);
    std::vector<pelko_fleet_head> heads(128);
    for (auto _ : state) {
        // Made anew for each pass: ids kept from the last pass would all look like duplicates.
        std::set<std::string> sessions;
        // The count byte holds one less than the number of heads: 127 means 128, for a record of
        // 22 + 40 * 128 = 5142 bytes. The size is compared first, before the loop reads any head.
        std::size_t n = record[5] + 1u;
        bool ok = record.size() == 22 + 40 * n && std::memcmp(record.data(), "PLKH", 4) == 0 &&
                  std::memcmp(record.data() + 6, host.data(), 16) == 0;
        for (std::size_t i = 0; ok && i < n; ++i) {
            // A head is 40 bytes: session id 16, incarnation 16, then the cursor in 8 bytes, most
            // significant first.
            const std::uint8_t* head = record.data() + 22 + 40 * i;
            ok = sessions.emplace(reinterpret_cast<const char*>(head), 16).second;
            std::memcpy(heads[i].target.host, record.data() + 6, 16);
            std::memcpy(heads[i].target.session, head, 16);
            std::memcpy(heads[i].target.incarnation, head + 16, 16);
            std::uint64_t cursor = 0;
            for (int b = 0; b < 8; ++b)
                cursor = cursor << 8 | head[32 + b];
            heads[i].cursor = cursor;
        }
        if (!ok) {
            state.SkipWithError("the baseline refused the record");
            break;
        }
        benchmark::DoNotOptimize(heads);
    }
}
BENCHMARK(BM_PlainHeadDecode);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // The names must match the registered benchmarks. The sightings pair is given no limit.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_NativeAnswerParse", "BM_PlainAnswerParse", 1.0),
         Goal::report("BM_SightingsOfAnswer", "BM_PlainAnswerParse"),
         Goal::within("BM_NativeHeadDecode", "BM_PlainHeadDecode", 1.5)});
}

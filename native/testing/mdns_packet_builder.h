#pragma once

// Builds multicast-DNS responses and "PLKH" head records byte by byte for the tests of the
// answer parser, the discovery records and the querier's fake responder.
//
//   MdnsPacket packet;
//   packet.txt("host1", txt).srv("host1", 7000, "box.local").a("box.local", {127, 0, 0, 1});
//   std::vector<std::uint8_t> bytes = packet.bytes();

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pelko::test_support {

// A dotted name in wire form: "box.local" is 3 "box" 5 "local" 0.
inline std::vector<std::uint8_t> mdnsName(const std::string& dotted) {
    std::vector<std::uint8_t> out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back(static_cast<std::uint8_t>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
                   dotted.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

class MdnsPacket {
  public:
    static constexpr const char* service = "._pelko._tcp.local";

    MdnsPacket& response(bool is) {
        response_ = is;
        return *this;
    }
    MdnsPacket& question(const std::string& name) {
        body_questions_.push_back(mdnsName(name));
        return *this;
    }
    // Any record with its owner in wire form; the class is IN unless given.
    MdnsPacket& record(std::vector<std::uint8_t> owner, std::uint16_t type,
                       std::vector<std::uint8_t> data, std::uint32_t ttl = 120,
                       std::uint16_t klass = 0x8001) {
        std::vector<std::uint8_t>& r = records_.emplace_back(std::move(owner));
        put16(r, type);
        put16(r, klass);
        put16(r, static_cast<std::uint16_t>(ttl >> 16));
        put16(r, static_cast<std::uint16_t>(ttl));
        put16(r, static_cast<std::uint16_t>(data.size()));
        r.insert(r.end(), data.begin(), data.end());
        return *this;
    }
    MdnsPacket& txt(const std::string& instance, const std::vector<std::uint8_t>& data,
                    std::uint32_t ttl = 120) {
        return record(mdnsName(instance + service), 16, data, ttl);
    }
    // A service record whose target is given in wire form (possibly a compression pointer).
    MdnsPacket& srvTo(const std::string& instance, std::uint16_t port,
                      const std::vector<std::uint8_t>& target, std::uint32_t ttl = 120) {
        std::vector<std::uint8_t> data = {0, 0, 0, 0};
        put16(data, port);
        data.insert(data.end(), target.begin(), target.end());
        return record(mdnsName(instance + service), 33, data, ttl);
    }
    MdnsPacket& srv(const std::string& instance, std::uint16_t port, const std::string& target,
                    std::uint32_t ttl = 120) {
        return srvTo(instance, port, mdnsName(target), ttl);
    }
    MdnsPacket& a(const std::string& owner, std::vector<std::uint8_t> address,
                  std::uint32_t ttl = 120) {
        return record(mdnsName(owner), 1, std::move(address), ttl);
    }
    MdnsPacket& aaaa(const std::string& owner, std::vector<std::uint8_t> address,
                     std::uint32_t ttl = 120) {
        return record(mdnsName(owner), 28, std::move(address), ttl);
    }
    // The offset the next record will start at, for compression pointers into it.
    std::size_t nextRecordOffset() const { return bytes().size(); }
    std::size_t recordCount() const { return records_.size(); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out = {0, 0, static_cast<std::uint8_t>(response_ ? 0x84 : 0), 0};
        put16(out, static_cast<std::uint16_t>(body_questions_.size()));
        put16(out, static_cast<std::uint16_t>(records_.size()));
        put16(out, 0);
        put16(out, 0);
        for (const auto& q : body_questions_) {
            out.insert(out.end(), q.begin(), q.end());
            put16(out, 12);
            put16(out, 1);
        }
        for (const auto& r : records_)
            out.insert(out.end(), r.begin(), r.end());
        return out;
    }

    static void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    }

  private:
    bool response_ = true;
    std::vector<std::vector<std::uint8_t>> body_questions_;
    std::vector<std::vector<std::uint8_t>> records_;
};

// A "PLKH" record of `sessions.size()` heads; head i has incarnation byte 0xA0 + i and cursor
// 1000 + i.
inline std::vector<std::uint8_t> headRecord(const std::vector<std::uint8_t>& host,
                                            const std::vector<std::uint8_t>& sessionSeeds) {
    std::vector<std::uint8_t> out = {'P', 'L', 'K',
                                     'H', 1,   static_cast<std::uint8_t>(sessionSeeds.size() - 1)};
    out.insert(out.end(), host.begin(), host.end());
    for (std::size_t i = 0; i < sessionSeeds.size(); ++i) {
        out.insert(out.end(), 16, sessionSeeds[i]);
        out.insert(out.end(), 16, static_cast<std::uint8_t>(0xA0 + i));
        std::uint64_t cursor = 1000 + i;
        for (int b = 7; b >= 0; --b)
            out.push_back(static_cast<std::uint8_t>(cursor >> (8 * b)));
    }
    return out;
}

} // namespace pelko::test_support

// The multicast-DNS query for direct hosts, the bounded reading of answers into sightings, and
// the decoder of "PLKH" head records.
#include "common.h"

#include <pelko/discovery.h>

namespace {

using namespace pelko::native;

// "_pelko._tcp.local." in wire form, closing zero included.
constexpr std::uint8_t kServiceName[] = {6,   '_', 'p', 'e', 'l', 'k', 'o', 4,   '_', 't',
                                         'c', 'p', 5,   'l', 'o', 'c', 'a', 'l', 0};
static_assert(sizeof kServiceName == 19);

constexpr std::size_t kHeaderLength = 12;
// The counts in a packet header are only the sender's claim; these limits cap the work and stack
// space one packet can take.
constexpr std::size_t kMaxQuestions = 48;
constexpr std::size_t kMaxRecords = 48;
constexpr std::size_t kMaxAddressRecords = 16;
constexpr std::size_t kMaxPointers = 16;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kTypeSrv = 33;

// A name in wire form: length-prefixed labels with the closing zero included, so the root name has
// length 1. Names filled by readName have their pointers expanded and letters lowered.
struct Name {
    std::uint8_t bytes[PELKO_DISCOVERY_NAME_MAX];
    std::size_t length = 0;
};

// Plain byte comparison is enough because readName has already removed differences of case and
// compression.
bool same(const Name& a, const Name& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

constexpr std::uint8_t lower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// Reads one name; false when it cannot be read. `next` is where the record goes on.
bool readName(const std::uint8_t* packet, std::size_t length, std::size_t offset, Name& name,
              std::size_t& next) {
    std::size_t at = offset;
    std::size_t pointers = 0;
    std::size_t out = 0;
    bool jumped = false;
    for (;;) {
        if (at >= length)
            return false;
        std::uint8_t byte = packet[at];
        // The two top bits mark a compression pointer with a 14-bit offset: C0 0C leads to offset
        // 12, the first byte after the header.
        if (byte >= 0xC0) {
            // A pointer may lead forward or back to itself, so the count of jumps is what ends a
            // loop.
            if (at + 1 >= length || pointers == kMaxPointers)
                return false;
            std::size_t target = (std::size_t{byte & 0x3Fu} << 8) | packet[at + 1];
            if (target >= length)
                return false;
            // Only the first jump sets `next`: the record goes on right after that pointer,
            // however far the name wanders afterwards.
            if (!jumped) {
                next = at + 2;
                jumped = true;
            }
            ++pointers;
            at = target;
            continue;
        }
        // Refusing 0x40 to 0xBF keeps labels to 63 bytes, the size of Instance::label.
        if (byte >= 0x40)
            return false;
        // Counts the length byte together with its label before either is stored, so `name.bytes`
        // cannot overrun.
        if (out + 1 + byte > PELKO_DISCOVERY_NAME_MAX)
            return false;
        name.bytes[out++] = byte;
        if (byte == 0) {
            if (!jumped)
                next = at + 1;
            name.length = out;
            return true;
        }
        // A label may end exactly at the packet's end; the next turn then fails because the
        // closing zero is missing.
        if (byte > length - at - 1)
            return false;
        for (std::size_t i = 0; i < byte; ++i)
            name.bytes[out++] = lower(packet[at + 1 + i]);
        at += 1 + byte;
    }
}

struct AddressRecord {
    Name owner;
    pelko_discovery_address address;
};

// What the TXT and SRV records of one label add up to, in whichever order they arrive. `service`
// means a readable SRV was seen; `gone` stays set once either record came with a zero lifetime.
struct Instance {
    std::uint8_t label[63];
    std::size_t label_length = 0;
    std::uint8_t txt[255];
    std::size_t txt_length = 0;
    Name target;
    std::uint16_t port = 0;
    bool service = false;
    bool gone = false;
};

// Everything gathered from one packet; bounded, on the stack.
struct Gathered {
    AddressRecord addresses[kMaxAddressRecords];
    std::size_t address_count = 0;
    Instance instances[PELKO_DISCOVERY_INSTANCES];
    std::size_t instance_count = 0;
};

// The instance an owner name names: one label, then the service name. Null for other owners and
// for a fifth instance.
Instance* instanceOf(Gathered& gathered, const Name& owner) {
    if (owner.length < 2)
        return nullptr;
    std::size_t label = owner.bytes[0];
    // An 18-byte label needs an owner of 1 + 18 + 19 = 38 bytes. Testing the total first keeps the
    // comparison inside the name.
    if (label == 0 || owner.length != 1 + label + sizeof kServiceName ||
        std::memcmp(owner.bytes + 1 + label, kServiceName, sizeof kServiceName) != 0) {
        return nullptr;
    }
    for (std::size_t i = 0; i < gathered.instance_count; ++i) {
        Instance& known = gathered.instances[i];
        if (known.label_length == label && std::memcmp(known.label, owner.bytes + 1, label) == 0)
            return &known;
    }
    if (gathered.instance_count == PELKO_DISCOVERY_INSTANCES)
        return nullptr;
    Instance& fresh = gathered.instances[gathered.instance_count++];
    fresh = Instance{};
    std::memcpy(fresh.label, owner.bytes + 1, label);
    fresh.label_length = label;
    return &fresh;
}

// Stops at the first record that cannot be read and keeps what was gathered before it. Records of
// other types or classes are stepped over.
void readRecords(const std::uint8_t* packet, std::size_t length, std::size_t at,
                 std::size_t records, Gathered& gathered) {
    for (std::size_t r = 0; r < records; ++r) {
        Name owner;
        std::size_t next = 0;
        // Type, class, lifetime and data length take 10 bytes. A successful readName leaves `next`
        // no greater than `length`, so the subtraction cannot wrap.
        if (!readName(packet, length, at, owner, next) || length - next < 10)
            return;
        const std::uint8_t* fixed = packet + next;
        std::uint16_t type = loadBe16(fixed);
        // Multicast DNS uses the top class bit as a cache-flush mark; masking it lets 0x8001 count
        // as class 1.
        std::uint16_t klass = loadBe16(fixed + 2) & 0x7FFFu;
        std::uint32_t ttl = loadBe32(fixed + 4);
        std::size_t data_length = loadBe16(fixed + 8);
        std::size_t data = next + 10;
        if (data_length > length - data)
            return;
        // Moves on before the filters below, so each `continue` already points at the following
        // record.
        at = data + data_length;
        if (klass != 1)
            continue;
        if (type == kTypeA || type == kTypeAaaa) {
            std::size_t size = type == kTypeA ? 4 : 16;
            if (data_length != size || gathered.address_count == kMaxAddressRecords)
                continue;
            AddressRecord& record = gathered.addresses[gathered.address_count++];
            record.owner = owner;
            record.address = pelko_discovery_address{};
            record.address.family = type == kTypeA ? 4 : 6;
            std::memcpy(record.address.bytes, packet + data, size);
            continue;
        }
        if (type != kTypeTxt && type != kTypeSrv)
            continue;
        Instance* instance = instanceOf(gathered, owner);
        if (instance == nullptr)
            continue;
        // In multicast DNS a lifetime of zero announces that the record is being withdrawn.
        if (ttl == 0)
            instance->gone = true;
        if (type == kTypeTxt) {
            // The upper bound matches the `txt` array and lets the length fit one byte in the
            // sighting. A later TXT for the same label replaces the earlier one.
            if (data_length >= 1 && data_length <= 255) {
                std::memcpy(instance->txt, packet + data, data_length);
                instance->txt_length = data_length;
            }
        } else if (data_length > 6) {
            // SRV data holds priority, weight and port in two bytes each, then the target at
            // offset 6. The target is read against the whole packet because it may use pointers.
            Name target;
            std::size_t after = 0;
            if (readName(packet, length, data + 6, target, after)) {
                instance->target = target;
                instance->port = loadBe16(packet + data + 4);
                instance->service = true;
            }
        }
    }
}

// Runs after all records are gathered, since an address may stand before or after the SRV that
// names its host. Addresses are joined to instances by comparing owner with target.
std::size_t writeSightings(const Gathered& gathered, pelko_discovery_sighting* out,
                           std::size_t capacity) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < gathered.instance_count && written < capacity; ++i) {
        const Instance& instance = gathered.instances[i];
        // Holds for departures too: without an SRV, a nonzero port and a TXT, nothing is reported.
        if (!instance.service || instance.port == 0 || instance.txt_length == 0)
            continue;
        pelko_discovery_sighting sighting{};
        for (std::size_t a = 0; a < gathered.address_count; ++a) {
            if (sighting.address_count == PELKO_DISCOVERY_ADDRESSES)
                break;
            if (same(gathered.addresses[a].owner, instance.target))
                sighting.addresses[sighting.address_count++] = gathered.addresses[a].address;
        }
        // A live instance without an address cannot be reached and is dropped, while a departing
        // one is still reported.
        if (sighting.address_count == 0 && !instance.gone)
            continue;
        std::memcpy(sighting.txt, instance.txt, instance.txt_length);
        sighting.txt_length = static_cast<std::uint8_t>(instance.txt_length);
        std::memcpy(sighting.label, instance.label, instance.label_length);
        sighting.label_length = static_cast<std::uint8_t>(instance.label_length);
        sighting.port = instance.port;
        sighting.gone = instance.gone ? 1 : 0;
        out[written++] = sighting;
    }
    return written;
}

} // namespace

// Builds a single PTR question for the service: 12 header bytes, the 19-byte name, then type at 31
// and class at 33. A short buffer sets `*out_length` to 0, whereas a bad argument leaves it alone.
extern "C" pelko_status pelko_discovery_query(uint8_t unicast_response, uint8_t* buffer,
                                              size_t capacity, size_t* out_length) {
    if (buffer == nullptr || out_length == nullptr || unicast_response > 1 ||
        overlaps(buffer, capacity, out_length, sizeof *out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (capacity < PELKO_DISCOVERY_QUERY_LENGTH) {
        *out_length = 0;
        return PELKO_OUTPUT_TOO_SMALL;
    }
    std::memset(buffer, 0, kHeaderLength);
    storeBe16(buffer + 4, 1);
    std::memcpy(buffer + kHeaderLength, kServiceName, sizeof kServiceName);
    storeBe16(buffer + 31, kTypePtr);
    // The top class bit asks responders to answer by unicast rather than to the group.
    storeBe16(buffer + 33, unicast_response ? 0x8001 : 0x0001);
    *out_length = PELKO_DISCOVERY_QUERY_LENGTH;
    return PELKO_OK;
}

extern "C" pelko_status pelko_discovery_read_name(const uint8_t* packet, size_t length,
                                                  size_t offset, uint8_t name[255],
                                                  size_t* out_name_length, size_t* out_next) {
    if (name == nullptr || out_name_length == nullptr || out_next == nullptr ||
        !range_ok(packet, length) || overlaps(packet, length, name, PELKO_DISCOVERY_NAME_MAX) ||
        overlaps(packet, length, out_name_length, sizeof *out_name_length) ||
        overlaps(packet, length, out_next, sizeof *out_next) ||
        overlaps(name, PELKO_DISCOVERY_NAME_MAX, out_name_length, sizeof *out_name_length) ||
        overlaps(name, PELKO_DISCOVERY_NAME_MAX, out_next, sizeof *out_next)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Reading into a local first means a malformed name leaves all three outputs unwritten.
    Name read;
    std::size_t next = 0;
    if (!readName(packet, length, offset, read, next))
        return PELKO_MALFORMED;
    std::memcpy(name, read.bytes, read.length);
    *out_name_length = read.length;
    *out_next = next;
    return PELKO_OK;
}

extern "C" pelko_status pelko_discovery_parse(const uint8_t* packet, size_t length,
                                              pelko_discovery_sighting* out, size_t capacity,
                                              size_t* out_count) {
    // The capacity is checked before the multiplication below, which could otherwise wrap and make
    // the overlap tests cover too little.
    if (out == nullptr || out_count == nullptr || !range_ok(packet, length) ||
        capacity > SIZE_MAX / sizeof *out) {
        return PELKO_BAD_ARGUMENT;
    }
    std::size_t out_size = capacity * sizeof *out;
    if (!range_ok(out, out_size) || overlaps(packet, length, out, out_size) ||
        overlaps(packet, length, out_count, sizeof *out_count) ||
        overlaps(out, out_size, out_count, sizeof *out_count)) {
        return PELKO_BAD_ARGUMENT;
    }
    *out_count = 0;
    // Short packets and queries, whose response bit is clear, are not errors: they return PELKO_OK
    // with a count of zero.
    if (length < kHeaderLength || (packet[2] & 0x80u) == 0)
        return PELKO_OK;
    std::size_t questions = loadBe16(packet + 4);
    // Answer, authority and additional records follow one another in the same format, so they are
    // read as one run. The sum is taken in size_t, beyond the range of 16 bits.
    std::size_t records =
        std::size_t{loadBe16(packet + 6)} + loadBe16(packet + 8) + loadBe16(packet + 10);
    if (questions > kMaxQuestions)
        questions = kMaxQuestions;
    if (records > kMaxRecords)
        records = kMaxRecords;
    std::size_t at = kHeaderLength;
    // Question names vary in length, so each has to be read to find where the records begin; the 4
    // bytes after it are type and class.
    for (std::size_t q = 0; q < questions; ++q) {
        Name skipped;
        std::size_t next = 0;
        if (!readName(packet, length, at, skipped, next) || length - next < 4)
            return PELKO_OK;
        at = next + 4;
    }
    Gathered gathered;
    // The count is of sightings written, at most `capacity`, not of instances found.
    readRecords(packet, length, at, records, gathered);
    *out_count = writeSightings(gathered, out, capacity);
    return PELKO_OK;
}

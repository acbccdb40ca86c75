/* Local discovery: the multicast-DNS query for direct hosts, the reading of answers into
 * sightings of service instances, and the "PLKH" records listing a host's session heads. */
#ifndef PELKO_DISCOVERY_H
#define PELKO_DISCOVERY_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_DISCOVERY_QUERY_LENGTH 35u
#define PELKO_DISCOVERY_NAME_MAX 255u
#define PELKO_DISCOVERY_INSTANCES 4u
#define PELKO_DISCOVERY_ADDRESSES 8u

/* One address of a sighting: family 4 fills the first 4 bytes, the rest are 0; family 6 all 16. */
typedef struct pelko_discovery_address {
    uint8_t family;
    uint8_t bytes[16];
} pelko_discovery_address;

/* One service instance heard in an answer. The label is lower-cased; `gone` is 1 when a record of
 * the instance had TTL 0. */
typedef struct pelko_discovery_sighting {
    uint8_t txt[255];
    uint8_t txt_length;
    uint8_t label[63];
    uint8_t label_length;
    uint16_t port;
    uint8_t gone;
    uint8_t address_count;
    pelko_discovery_address addresses[8];
} pelko_discovery_sighting;

/* Writes the 35-byte PTR query for "_pelko._tcp.local.", asking for a unicast answer when
 * `unicast_response` is 1. PELKO_BAD_ARGUMENT for a null pointer or a flag above 1;
 * PELKO_OUTPUT_TOO_SMALL below 35 bytes, with `*out_length` 0. */
pelko_status pelko_discovery_query(uint8_t unicast_response, uint8_t* buffer, size_t capacity,
                                   size_t* out_length);

/* Reads one name at `offset`, following at most 16 compression pointers, into its lower-cased
 * wire form (at most 255 bytes with the closing zero). `*out_next` is the offset after the name,
 * or after the first pointer. PELKO_MALFORMED for a name that cannot be read. */
pelko_status pelko_discovery_read_name(const uint8_t* packet, size_t length, size_t offset,
                                       uint8_t name[255], size_t* out_name_length,
                                       size_t* out_next);

/* Reads a multicast-DNS response into at most `capacity` sightings of "_pelko._tcp" instances
 * that have a service record, a port, TXT data and an address, or that said goodbye. Anything
 * that is not such a response gives 0 sightings. PELKO_BAD_ARGUMENT for a null output or count,
 * a null packet with a length, or an output overlapping the packet or the count. */
pelko_status pelko_discovery_parse(const uint8_t* packet, size_t length,
                                   pelko_discovery_sighting* out, size_t capacity,
                                   size_t* out_count);

#ifdef __cplusplus
}
#endif

#endif

/* Records kept for the voice layer of a client: answer candidates, addressees, computers and
 * catalog items, waiting tasks, update ranges, the installation, and the audio path. No entry of
 * the native core reads or writes them; they fix the layout the voice layer and the engine share.
 * Byte views are pelko_voice_bytes. */
#ifndef PELKO_VOICE_RECORDS_H
#define PELKO_VOICE_RECORDS_H

#include <pelko/voice_tools.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pelko_voice_answer_candidate {
    pelko_voice_bytes agent;
    pelko_voice_bytes project;
    pelko_voice_bytes computer;
    pelko_voice_bytes reference;
    uint32_t need;
    uint32_t reserved;
} pelko_voice_answer_candidate;

typedef struct pelko_voice_addressee {
    pelko_voice_bytes project;
    pelko_voice_bytes host;
    pelko_voice_bytes name;
    pelko_voice_bytes state;
} pelko_voice_addressee;

/* A computer: its host identifier (16 bytes), its C reference and its name. */
typedef struct pelko_voice_computer {
    uint8_t host[16];
    pelko_voice_bytes reference;
    pelko_voice_bytes name;
} pelko_voice_computer;

typedef struct pelko_voice_catalog_item {
    uint32_t computer;
    uint32_t waiting;
    uint32_t bytes;
} pelko_voice_catalog_item;

typedef struct pelko_voice_waiting_task {
    pelko_voice_bytes text;
    uint32_t truncated;
    uint32_t reserved;
} pelko_voice_waiting_task;

typedef struct pelko_voice_update_range {
    uint32_t offset;
    uint32_t length;
} pelko_voice_update_range;

typedef struct pelko_voice_installation {
    uint32_t readiness;
    uint32_t defaults;
} pelko_voice_installation;

typedef struct pelko_voice_path {
    uint32_t kind;
    uint32_t expensive;
    uint32_t constrained;
    uint32_t reserved;
} pelko_voice_path;

typedef struct pelko_voice_audio_record {
    pelko_voice_path path;
    uint32_t degraded;
    uint32_t reserved;
    uint64_t at_ms;
} pelko_voice_audio_record;

#ifdef __cplusplus
}
#endif

#endif

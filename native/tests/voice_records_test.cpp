/*
 * Checks that nine voice records lie in memory exactly as a handwritten table of sizes says, with
 * no padding between fields or after the last one. A macro reads the compiled offset and size of a
 * field, the table sets them beside the expected sizes, and one loop walks each record with a
 * running offset. A record whose fields are reordered, resized or added to stops matching its row,
 * so the row and the record have to change together.
 */
#include <cstddef>
#include <gtest/gtest.h>
#include <pelko/voice_records.h>
#include <string>
#include <vector>

namespace {

// One field as the record's table gives it: its name, its offset and size as compiled.
struct Field {
    const char* name;
    size_t offset;
    size_t size;
};

// A macro and not a function, because offsetof and sizeof need the member's own name; # turns the
// same name into the text that a failure prints.
#define PELKO_FIELD(record, field)                                                                 \
    Field {                                                                                        \
#field, offsetof(record, field), sizeof(record::field)                                     \
    }

// Byte views of 16 bytes, u32 fields of 4, u64 of 8, the host of 16 and the path record of 16,
// each field right after the one before it.
TEST(VoiceRecordsTest, FieldsFollowInTheOrderOfTheirTable) {
    // The sizes are written by hand, parallel to fields. Taking them from the compiler as well
    // would compare the layout with itself.
    const struct {
        const char* record;
        size_t size;
        std::vector<Field> fields;
        std::vector<size_t> sizes;
    } records[] = {
        {"answer_candidate",
         sizeof(pelko_voice_answer_candidate),
         {PELKO_FIELD(pelko_voice_answer_candidate, agent),
          PELKO_FIELD(pelko_voice_answer_candidate, project),
          PELKO_FIELD(pelko_voice_answer_candidate, computer),
          PELKO_FIELD(pelko_voice_answer_candidate, reference),
          PELKO_FIELD(pelko_voice_answer_candidate, need),
          PELKO_FIELD(pelko_voice_answer_candidate, reserved)},
         {16, 16, 16, 16, 4, 4}},
        {"addressee",
         sizeof(pelko_voice_addressee),
         {PELKO_FIELD(pelko_voice_addressee, project), PELKO_FIELD(pelko_voice_addressee, host),
          PELKO_FIELD(pelko_voice_addressee, name), PELKO_FIELD(pelko_voice_addressee, state)},
         {16, 16, 16, 16}},
        {"computer",
         sizeof(pelko_voice_computer),
         {PELKO_FIELD(pelko_voice_computer, host), PELKO_FIELD(pelko_voice_computer, reference),
          PELKO_FIELD(pelko_voice_computer, name)},
         {16, 16, 16}},
        {"catalog_item",
         sizeof(pelko_voice_catalog_item),
         {PELKO_FIELD(pelko_voice_catalog_item, computer),
          PELKO_FIELD(pelko_voice_catalog_item, waiting),
          PELKO_FIELD(pelko_voice_catalog_item, bytes)},
         {4, 4, 4}},
        {"waiting_task",
         sizeof(pelko_voice_waiting_task),
         {PELKO_FIELD(pelko_voice_waiting_task, text),
          PELKO_FIELD(pelko_voice_waiting_task, truncated),
          PELKO_FIELD(pelko_voice_waiting_task, reserved)},
         {16, 4, 4}},
        {"update_range",
         sizeof(pelko_voice_update_range),
         {PELKO_FIELD(pelko_voice_update_range, offset),
          PELKO_FIELD(pelko_voice_update_range, length)},
         {4, 4}},
        {"installation",
         sizeof(pelko_voice_installation),
         {PELKO_FIELD(pelko_voice_installation, readiness),
          PELKO_FIELD(pelko_voice_installation, defaults)},
         {4, 4}},
        {"path",
         sizeof(pelko_voice_path),
         {PELKO_FIELD(pelko_voice_path, kind), PELKO_FIELD(pelko_voice_path, expensive),
          PELKO_FIELD(pelko_voice_path, constrained), PELKO_FIELD(pelko_voice_path, reserved)},
         {4, 4, 4, 4}},
        {"audio_record",
         sizeof(pelko_voice_audio_record),
         {PELKO_FIELD(pelko_voice_audio_record, path),
          PELKO_FIELD(pelko_voice_audio_record, degraded),
          PELKO_FIELD(pelko_voice_audio_record, reserved),
          PELKO_FIELD(pelko_voice_audio_record, at_ms)},
         {16, 4, 4, 8}},
    };
    for (const auto& r : records) {
        // Ends the test on uneven lists, since the loop below indexes sizes by the position in
        // fields.
        ASSERT_EQ(r.fields.size(), r.sizes.size()) << r.record;
        // Where the next field must start. For audio_record it goes 0, 16, 20, 24 and ends at 32,
        // so the 8-byte at_ms falls on a multiple of 8 without a gap.
        size_t at = 0;
        for (size_t i = 0; i < r.fields.size(); ++i) {
            SCOPED_TRACE(std::string(r.record) + "." + r.fields[i].name);
            EXPECT_EQ(r.fields[i].offset, at);
            EXPECT_EQ(r.fields[i].size, r.sizes[i]);
            at += r.sizes[i];
        }
        // Catches what the field offsets cannot show: padding after the last field, or a new last
        // field with no entry in the row.
        EXPECT_EQ(r.size, at) << r.record;
    }
}

#undef PELKO_FIELD

} // namespace

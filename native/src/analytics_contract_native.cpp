// The product-analytics contract's native events and the layout of a batch on the wire. A part of
// the document analytics_contract.cpp hands out.
#include "analytics_internal.h"

namespace pelko::native {
namespace {

// Supplies the "native" and "wire" objects of the contract as one raw string, handed out through
// product_contract_native(). The native events have a numbering of their own, 1 to 14, apart from
// the product events: 1 is "start" here but "collection_enabled" there, and "failed" is outcome 2
// here but 3 there. Each routine is "pelko_native_report_" followed by the event's name. The wire
// fields add up to the sizes in the opening's limits: the header is 4 + 4 * 1 + 16 + 2 * 4 = 32
// bytes and a record is 4 * 1 + 3 * 4 = 16, so a field changed here changes headerBytes or
// recordBytes as well.
constexpr char kNative[] = R"pelko(  "native": {
    "contract": "pelko-native-v1",
    "events": [
      {
        "id": 1,
        "name": "start",
        "operation": "session.start",
        "routine": "pelko_native_report_start"
      },
      {
        "id": 2,
        "name": "resume",
        "operation": "session.resume",
        "routine": "pelko_native_report_resume"
      },
      {
        "id": 3,
        "name": "message",
        "operation": "session.message",
        "routine": "pelko_native_report_message"
      },
      {
        "id": 4,
        "name": "input",
        "operation": "session.input",
        "routine": "pelko_native_report_input"
      },
      {
        "id": 5,
        "name": "answer",
        "operation": "session.answer",
        "routine": "pelko_native_report_answer"
      },
      {
        "id": 6,
        "name": "approve",
        "operation": "session.approve",
        "routine": "pelko_native_report_approve"
      },
      {
        "id": 7,
        "name": "deny",
        "operation": "session.deny",
        "routine": "pelko_native_report_deny"
      },
      {
        "id": 8,
        "name": "interrupt",
        "operation": "session.interrupt",
        "routine": "pelko_native_report_interrupt"
      },
      {
        "id": 9,
        "name": "stop",
        "operation": "session.stop",
        "routine": "pelko_native_report_stop"
      },
      {
        "id": 10,
        "name": "kill",
        "operation": "session.kill",
        "routine": "pelko_native_report_kill"
      },
      {
        "id": 11,
        "name": "enroll",
        "operation": "device.enroll",
        "routine": "pelko_native_report_enroll"
      },
      {
        "id": 12,
        "name": "device_approve",
        "operation": "device.approve",
        "routine": "pelko_native_report_device_approve"
      },
      {
        "id": 13,
        "name": "ship",
        "operation": "repo.ship",
        "routine": "pelko_native_report_ship"
      },
      {
        "id": 14,
        "name": "preview",
        "operation": "preview.create",
        "routine": "pelko_native_report_preview"
      }
    ],
    "stages": {
      "dispatch": 1,
      "command": 2
    },
    "outcomes": {
      "returned": 1,
      "failed": 2,
      "deferred": 3,
      "detached": 4
    }
  },
  "wire": {
    "magic": "PPA1",
    "byteOrder": "big-endian",
    "header": [
      "magic[4]",
      "count:u8",
      "platform:u8",
      "environment:u8",
      "reserved=0:u8",
      "installation[16]",
      "client_build:u32",
      "dropped:u32"
    ],
    "record": [
      "event:u8",
      "outcome:u8",
      "connection:u8",
      "provider:u8",
      "host_build:u32",
      "duration_ms:u32",
      "value:u32"
    ]
  },
)pelko";

} // namespace

// The returned part borrows kNative, which lives as long as the program. The text starts at the
// indentation of its first key and ends with a comma and a newline, so the reporting part can
// follow it directly with no separator added by the writer.
ProductContract product_contract_native() {
    // The length leaves out the literal's closing NUL, so the total from product_contract_length
    // matches the bytes that product_contract_write copies and the text stays free of zero bytes.
    return {kNative, sizeof(kNative) - 1};
}

} // namespace pelko::native

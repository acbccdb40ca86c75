// The product-analytics contract's events: each event's number and name, its family, whether it
// counts as activity or a milestone, and what it means. A part of the document
// analytics_contract.cpp hands out.
#include "analytics_internal.h"

namespace pelko::native {
namespace {

// Supplies the "events" array of the contract as one fixed raw string, handed out through
// product_contract_events(). The text is a fragment and not JSON by itself: it continues the
// object that the opening part starts, and its last line needs the trailing comma because the
// native part follows. Event numbers run from 1 to 56 without a gap or a repeat, and a record
// carries the number rather than the name. A "valueEnum" names a table kept in
// analytics_contract.cpp, so renaming a table there means changing it here too; for example, event
// 46 with value 11 means the screen "settings".
constexpr char kEvents[] = R"pelko(  "events": [
    {
      "id": 1,
      "name": "collection_enabled",
      "family": "consent",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Collection started, by default at the first launch of a release build or because the person turned it on; each start makes a fresh installation identifier."
    },
    {
      "id": 2,
      "name": "app_opened",
      "family": "activation",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app was opened."
    },
    {
      "id": 3,
      "name": "host_ready",
      "family": "activation",
      "activity": false,
      "milestone": true,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host answered and is ready for sessions."
    },
    {
      "id": 4,
      "name": "provider_ready",
      "family": "activation",
      "activity": false,
      "milestone": true,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider is installed and ready on a host."
    },
    {
      "id": 5,
      "name": "device_paired",
      "family": "activation",
      "activity": true,
      "milestone": true,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A device was paired with a host."
    },
    {
      "id": 6,
      "name": "session_viewed",
      "family": "monitoring",
      "activity": true,
      "milestone": true,
      "meaningfulRemote": true,
      "web": false,
      "meaning": "A session was viewed."
    },
    {
      "id": 7,
      "name": "command_accepted",
      "family": "interaction",
      "activity": true,
      "milestone": true,
      "meaningfulRemote": true,
      "web": false,
      "meaning": "A host accepted a command."
    },
    {
      "id": 8,
      "name": "command_refused",
      "family": "interaction",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host refused a command."
    },
    {
      "id": 9,
      "name": "first_output",
      "family": "experience",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent produced its first output for a request."
    },
    {
      "id": 10,
      "name": "response_completed",
      "family": "experience",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent completed a response."
    },
    {
      "id": 11,
      "name": "response_cancelled",
      "family": "experience",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A response was cancelled."
    },
    {
      "id": 12,
      "name": "receipt_ambiguous",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A command receipt became ambiguous."
    },
    {
      "id": 13,
      "name": "receipt_resolved",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An ambiguous receipt was resolved."
    },
    {
      "id": 14,
      "name": "connection_opened",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A connection to a host opened."
    },
    {
      "id": 15,
      "name": "reconnect_succeeded",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A reconnection succeeded."
    },
    {
      "id": 16,
      "name": "reconnect_failed",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A reconnection failed."
    },
    {
      "id": 17,
      "name": "voice_started",
      "family": "voice",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A voice attempt started."
    },
    {
      "id": 18,
      "name": "voice_ended",
      "family": "voice",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A voice attempt ended, timed from the attempt's start and clamped to maxDurationMs."
    },
    {
      "id": 19,
      "name": "dictation_used",
      "family": "dictation",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Dictation was used."
    },
    {
      "id": 20,
      "name": "approval_used",
      "family": "approvals",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An approval was used."
    },
    {
      "id": 21,
      "name": "preview_viewed",
      "family": "previews",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A preview was viewed."
    },
    {
      "id": 22,
      "name": "file_opened",
      "family": "files",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A file was opened."
    },
    {
      "id": 23,
      "name": "file_sent",
      "family": "files",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A file was sent."
    },
    {
      "id": 24,
      "name": "ship_completed",
      "family": "shipping",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A ship completed."
    },
    {
      "id": 25,
      "name": "watch_glance_viewed",
      "family": "monitoring",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A watch glance was viewed."
    },
    {
      "id": 26,
      "name": "app_foregrounded",
      "family": "engagement",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app came to the foreground."
    },
    {
      "id": 27,
      "name": "crash",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app crashed."
    },
    {
      "id": 28,
      "name": "hang",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app hung."
    },
    {
      "id": 29,
      "name": "unclean_exit",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A previous consenting process left its active marker and no longer runs."
    },
    {
      "id": 30,
      "name": "download_clicked",
      "family": "website",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": true,
      "meaning": "An anonymous download click on the public website; no native client sends it."
    },
    {
      "id": 31,
      "name": "setup_clicked",
      "family": "website",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": true,
      "meaning": "An anonymous setup click on the public website; no native client sends it."
    },
    {
      "id": 32,
      "name": "pairing_started",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Pairing started."
    },
    {
      "id": 33,
      "name": "pairing_invalid",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A pairing code or link was invalid."
    },
    {
      "id": 34,
      "name": "pairing_refused",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host refused pairing."
    },
    {
      "id": 35,
      "name": "pairing_unavailable",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Pairing was unavailable."
    },
    {
      "id": 36,
      "name": "provider_missing",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider is missing."
    },
    {
      "id": 37,
      "name": "provider_sign_in_required",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider needs sign-in."
    },
    {
      "id": 38,
      "name": "provider_incompatible",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider is incompatible."
    },
    {
      "id": 39,
      "name": "provider_setup_required",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider needs setup."
    },
    {
      "id": 40,
      "name": "microphone_permission_denied",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Microphone permission was denied."
    },
    {
      "id": 41,
      "name": "host_unavailable",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host was unavailable."
    },
    {
      "id": 42,
      "name": "command_permission_denied",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Permission for a command was denied."
    },
    {
      "id": 43,
      "name": "release_notes_acknowledged",
      "family": "feedback",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Release notes were acknowledged."
    },
    {
      "id": 44,
      "name": "review_requested",
      "family": "feedback",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A review was requested; the value is the whole days since the device's first launch, at least 1."
    },
    {
      "id": 45,
      "name": "review_link_opened",
      "family": "feedback",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The review link was opened."
    },
    {
      "id": 46,
      "name": "screen_viewed",
      "family": "navigation",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "screens",
      "meaning": "A screen was viewed; the value is the screen's number."
    },
    {
      "id": 47,
      "name": "app_backgrounded",
      "family": "engagement",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app went to the background; the value is the whole seconds spent in the foreground, at least 1 and at most maxValue."
    },
    {
      "id": 48,
      "name": "feature_used",
      "family": "features",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "features",
      "meaning": "A feature was used; the value is the feature's number."
    },
    {
      "id": 49,
      "name": "plans_viewed",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Plans were viewed; the value is the commerce product's number."
    },
    {
      "id": 50,
      "name": "plan_selected",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "A plan was selected; the value is the commerce product's number."
    },
    {
      "id": 51,
      "name": "checkout_started",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout started; the value is the commerce product's number."
    },
    {
      "id": 52,
      "name": "checkout_opened",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout opened; the value is the commerce product's number."
    },
    {
      "id": 53,
      "name": "checkout_result",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout finished; the value is the commerce product's number."
    },
    {
      "id": 54,
      "name": "checkout_preparation_failed",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout preparation failed; the value is the commerce product's number."
    },
    {
      "id": 55,
      "name": "restore_result",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "A purchase restore finished; the value is the commerce product's number."
    },
    {
      "id": 56,
      "name": "discovery_source_reported",
      "family": "growth",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "discovery_sources",
      "meaning": "A discovery source was reported; the value is the discovery source's number."
    }
  ],
)pelko";

} // namespace

// Pairs the text with its length by value. The pointer refers to a constant of static storage, so
// it stays valid for the whole run and nobody has to free it. parts() calls this afresh for the
// length and again for the write, and both see the same bytes because the text is constant. The
// part's place in the document is decided by parts(), not here: it comes second, after the opening
// and before the native part, and the commas at the joins depend on that order.
ProductContract product_contract_events() {
    // sizeof works here because kEvents is an array; on a pointer it would give the pointer's size
    // instead. It counts the NUL that ends the literal, hence the minus 1. Without it,
    // product_contract_write would copy a zero byte between this part and the next, and the joined
    // text would no longer parse as JSON.
    return {kEvents, sizeof(kEvents) - 1};
}

} // namespace pelko::native

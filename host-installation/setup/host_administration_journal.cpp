#include "host-installation/setup/host_administration_journal.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_texts.h"
#include "host-installation/setup/host_administration_journal_texts.h"

#include <algorithm>

namespace pelko {

using Kind = HostAdministrationIntent::Kind;

namespace {

using host_service::refuse;

// A damaged entry is a wrong answer of the journal, a link or a vanished file is not a regular
// file, and what is written is never read back.
const HostJournalWords kWords{
    [] { refuse(host_administration_journal_texts::kLimit); },
    [] { refuse(host_service_texts::kRegular); },
    [] { requireResponse(false); },
    [] { requireResponse(false); },
    std::nullopt,
};

HostAdministrationIntent decode(ByteView bytes, std::string_view fileName) {
    auto intent = HostAdministrationIntent::fromJSON(json::parse(bytes));
    intent.validate();
    requireResponse(fileName == intent.fileName());
    return intent;
}

} // namespace

HostAdministrationJournal::HostAdministrationJournal(std::filesystem::path directory)
    : journal_(std::move(directory), {kMaxEntries, kMaxFileBytes}, kWords, decode) {}

void HostAdministrationJournal::prepare(const HostAdministrationIntent& intent) {
    intent.validate();
    journal_.prepare(intent, [&](const std::vector<HostAdministrationIntent>& saved) {
        if (journal_.fullOrTaken(saved, intent.id) || intent.dispatchAuthorized)
            refuse(host_administration_journal_texts::kReviewed);
        // One relay upgrade ever: its receipt, not a new request, says what became of it.
        if (intent.kind == Kind::enableRelayV2 &&
            std::any_of(saved.begin(), saved.end(),
                        [](const auto& s) { return s.kind == Kind::enableRelayV2; }))
            refuse(host_administration_journal_texts::kRelayUpgrade);
    });
}

HostAdministrationIntent HostAdministrationJournal::authorize(const CorePendingCommand& command) {
    return journal_.updateListed([&](const std::vector<HostAdministrationIntent>& saved) {
        auto found = std::find_if(saved.begin(), saved.end(),
                                  [&](const auto& s) { return s.id == command.id; });
        if (found == saved.end())
            refuse(host_administration_journal_texts::kMissing);
        auto authorized = *found;
        if (!authorized.markAuthorized(command))
            refuse(host_administration_journal_texts::kAttempted);
        return authorized;
    });
}

} // namespace pelko

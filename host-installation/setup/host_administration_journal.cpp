#include "host-installation/setup/host_administration_journal.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/service_files/host_journal_folder.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"
#include "host-installation/setup/host_administration_journal_texts.h"

#include <algorithm>

namespace pelko {

namespace texts = host_administration_journal_texts;
using Kind = HostAdministrationIntent::Kind;

namespace {

using host_service::refuse;

HostAdministrationIntent load(const std::filesystem::path& file) {
    Bytes bytes = HostServiceFiles::regular(file, /*executable=*/false, std::nullopt);
    requireResponse(bytes.size() <= HostAdministrationJournal::kMaxFileBytes);
    auto intent = HostAdministrationIntent::fromJSON(json::parse(ByteView(bytes)));
    intent.validate();
    requireResponse(file.filename() == intent.fileName());
    return intent;
}

} // namespace

std::vector<HostAdministrationIntent> HostAdministrationJournal::read() const {
    std::lock_guard guard(mutex_);
    return readEntries();
}

std::vector<HostAdministrationIntent> HostAdministrationJournal::readEntries() const {
    return HostJournalFolder::entries<HostAdministrationIntent>(
        directory_, kMaxIntents, [] { refuse(texts::kLimit); }, load);
}

void HostAdministrationJournal::prepare(const HostAdministrationIntent& intent) {
    std::lock_guard guard(mutex_);
    intent.validate();
    auto lock = HostServiceLock::acquire(directory_);
    auto saved = readEntries();
    bool reviewed =
        saved.size() >= kMaxIntents || intent.dispatchAuthorized ||
        std::any_of(saved.begin(), saved.end(), [&](const auto& s) { return s.id == intent.id; });
    if (reviewed)
        refuse(texts::kReviewed);
    // One relay upgrade ever: its receipt, not a new request, says what became of it.
    if (intent.kind == Kind::enableRelayV2 &&
        std::any_of(saved.begin(), saved.end(),
                    [](const auto& s) { return s.kind == Kind::enableRelayV2; }))
        refuse(texts::kRelayUpgrade);
    write(intent);
}

HostAdministrationIntent HostAdministrationJournal::authorize(const CorePendingCommand& command) {
    std::lock_guard guard(mutex_);
    auto lock = HostServiceLock::acquire(directory_);
    auto saved = readEntries();
    auto found =
        std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.id == command.id; });
    if (found == saved.end())
        refuse(texts::kMissing);
    if (!found->matchesUnsent(command))
        refuse(texts::kAttempted);
    found->dispatchAuthorized = true;
    write(*found);
    return *found;
}

void HostAdministrationJournal::write(const HostAdministrationIntent& intent) const {
    auto bytes = json::writeBytes(intent.toJSON(), json::WriteOptions::prettySorted());
    // A file that `read` would refuse must never be written: it would lock the journal.
    requireResponse(bytes.size() <= kMaxFileBytes);
    HostServiceFiles::write(bytes, directory_ / intent.fileName(), 0600);
}

} // namespace pelko

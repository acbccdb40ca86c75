#include "host-installation/erasure/host_data_erasure_journal.h"

#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/text/unicode_text.h"
#include "host-installation/erasure/host_data_erasure_journal_texts.h"
#include "host-installation/service_files/host_journal_folder.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"

#include <algorithm>

namespace pelko {

namespace texts = host_data_erasure_journal_texts;
using Phase = HostDataErasureRecord::Phase;

namespace {

using host_service::refuse;

// A saved file: private, one link, 1 to 32,768 bytes, read whole.
files::ReadCheck fileCheck() {
    return HostJournalFolder::entryCheck(HostDataErasureJournal::kMaxFileBytes);
}

// The journal's words for a file that cannot be read as a saved operation.
[[noreturn]] void refuseRead(const files::FileError& error, const std::filesystem::path& file) {
    switch (error.errorCase()) {
    case files::FileErrorCase::io:
        refuse(texts::kMissing);
    case files::FileErrorCase::notRegular:
        // A link is never followed, so the operation is not there; a FIFO or folder is foreign.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(file)))
            refuse(texts::kMissing);
        refuse(texts::kInvalidFile);
    default:
        HostJournalFolder::rethrowStorageFailure(error, texts::kUncertain);
        refuse(texts::kInvalidFile);
    }
}

bool isOpen(const HostDataErasureIntent& intent) {
    return intent.attempted && (!intent.record || intent.record->phase != Phase::complete);
}

} // namespace

std::filesystem::path HostDataErasureJournal::fileOf(const Uuid& id) const {
    return directory_ / (id.string() + ".json");
}

std::vector<HostDataErasureIntent> HostDataErasureJournal::read() const {
    return HostJournalFolder::entries<HostDataErasureIntent>(
        directory_, kMaxOperations, [] { refuse(texts::kFull); },
        [this](const std::filesystem::path& file) { return load(file); });
}

HostDataErasureIntent HostDataErasureJournal::load(const std::filesystem::path& file) const {
    Bytes bytes;
    try {
        bytes = files::readChecked(file, fileCheck());
    } catch (const files::FileError& error) {
        refuseRead(error, file);
    }
    return decodeSavedIntent(bytes, file.filename().string());
}

void HostDataErasureJournal::prepare(const HostDataErasureIntent& intent) {
    auto lock = HostServiceLock::acquire(directory_);
    auto saved = read();
    bool refused = saved.size() >= kMaxOperations ||
                   std::any_of(saved.begin(), saved.end(),
                               [&](const auto& s) { return s.id == intent.id || isOpen(s); });
    if (refused)
        refuse(texts::kPrepare);
    write(intent);
}

void HostDataErasureJournal::update(const HostDataErasureIntent& intent) {
    auto lock = HostServiceLock::acquire(directory_);
    HostServiceFiles::directory(directory_, /*ownerOnly=*/true);
    auto saved = load(fileOf(intent.id));
    const auto& before = saved.record;
    const auto& after = intent.record;
    bool allowed =
        text::canonicallyEqual(saved.stateDirectory, intent.stateDirectory) &&
        saved.createdAt == intent.createdAt && (!saved.attempted || intent.attempted) &&
        (!before || (after && before->review == after->review)) &&
        (!before || (after && text::canonicallyEqual(before->fingerprint, after->fingerprint))) &&
        (after ? (!before || before->phase <= after->phase) : !before);
    if (!allowed)
        refuse(texts::kUnchangeable);
    write(intent);
}

HostDataErasureIntent HostDataErasureJournal::authorize(const Uuid& id,
                                                        const HostDataErasureRecord& record,
                                                        bool resume) {
    auto lock = HostServiceLock::acquire(directory_);
    HostServiceFiles::directory(directory_, /*ownerOnly=*/true);
    auto saved = load(fileOf(id));
    if (!saved.record || !(*saved.record == record) || (saved.attempted && !resume) ||
        record.phase == Phase::complete)
        refuse(texts::kResume);
    saved.attempted = true;
    write(saved);
    return saved;
}

void HostDataErasureJournal::write(const HostDataErasureIntent& intent) {
    auto bytes = json::writeBytes(intent.toJSON(), json::WriteOptions::prettySorted());
    auto file = fileOf(intent.id);
    try {
        // Read back through the same checks as a load; the new file stays either way.
        files::ReadCheck readBack = fileCheck();
        readBack.afterOpen = readBackHook_;
        HostServiceFiles::write(bytes, file, 0600, readBack);
    } catch (const files::FileError& error) {
        refuseRead(error, file);
    }
    HostServiceFiles::directory(directory_, /*ownerOnly=*/true);
    // The bytes read back are the bytes written: what they decode to must be the intent.
    if (!(decodeSavedIntent(bytes, file.filename().string()) == intent))
        throw HostServiceError::unavailable(platform::localized(texts::kUncertain));
}

} // namespace pelko

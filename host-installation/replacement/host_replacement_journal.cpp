#include "host-installation/replacement/host_replacement_journal.h"

#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/replacement/host_replacement_journal_texts.h"
#include "host-installation/service_files/host_journal_folder.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"

#include <algorithm>

namespace pelko {

namespace texts = host_replacement_journal_texts;
using Phase = HostReplacementRecord::Phase;

namespace {

using host_service::refuse;

// A saved file: private, one link, 1 to 16,384 bytes, read whole.
files::ReadCheck fileCheck() {
    return HostJournalFolder::entryCheck(HostReplacementJournal::kMaxFileBytes);
}

// The journal's words for a file that cannot be read as a saved record.
[[noreturn]] void refuseRead(const files::FileError& error, const std::filesystem::path& file) {
    HostJournalFolder::rethrowStorageFailure(error, texts::kUncertain);
    switch (error.errorCase()) {
    case files::FileErrorCase::io:
        refuse(texts::kMissing);
    case files::FileErrorCase::notRegular:
        // A link is never followed, so the record is not there; a FIFO or folder is foreign.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(file)))
            refuse(texts::kMissing);
        refuse(texts::kInvalidFile);
    case files::FileErrorCase::prepareFailed:
    case files::FileErrorCase::writeFailed:
    case files::FileErrorCase::commitFailed:
    case files::FileErrorCase::syncFailed:
        // The system's own failure of one of the atomic write's steps.
        throw error;
    default:
        refuse(texts::kInvalidFile);
    }
}

HostReplacementRecord decodeRecord(ByteView bytes, const Uuid& id) {
    auto record = HostReplacementRecord::fromJSON(json::parse(bytes));
    if (record.id != id)
        refuse(texts::kIdentityChanged);
    if (record.creation)
        record.creation->validate(record);
    return record;
}

} // namespace

bool isReplacementMove(Phase from, Phase to) {
    switch (from) {
    case Phase::reviewed:
        return to == Phase::creating || to == Phase::dismissed;
    case Phase::creating:
        return to == Phase::installing;
    case Phase::installing:
        return to == Phase::starting;
    case Phase::starting:
        return to == Phase::ready;
    case Phase::ready:
    case Phase::dismissed:
        return false;
    }
    return false;
}

std::filesystem::path HostReplacementJournal::fileOf(const Uuid& id) const {
    return directory_ / (id.string() + ".json");
}

std::vector<HostReplacementRecord> HostReplacementJournal::records() const {
    return HostJournalFolder::entries<HostReplacementRecord>(
        directory_, kMaxRecords, [] { refuse(texts::kFull); },
        [this](const std::filesystem::path& file) {
            auto id = Uuid::parse(file.stem().string());
            if (!id)
                refuse(texts::kInvalidEntry);
            return get(*id);
        });
}

HostReplacementRecord HostReplacementJournal::get(const Uuid& id) const {
    const auto file = fileOf(id);
    Bytes bytes;
    try {
        bytes = files::readChecked(file, fileCheck());
    } catch (const files::FileError& error) {
        refuseRead(error, file);
    }
    return decodeRecord(bytes, id);
}

void HostReplacementJournal::prepare(const HostReplacementRecord& record) {
    auto lock = HostServiceLock::acquire(directory_);
    auto saved = records();
    bool refused = saved.size() >= kMaxRecords ||
                   std::any_of(saved.begin(), saved.end(),
                               [&](const auto& s) { return s.id == record.id || s.isOpen(); });
    if (refused)
        refuse(texts::kPrepareRefused);
    write(record);
}

void HostReplacementJournal::update(const HostReplacementRecord& record,
                                    const HostReplacementRecord& expected) {
    auto lock = HostServiceLock::acquire(directory_);
    if (!(get(record.id) == expected))
        refuse(texts::kStale);
    auto fixedPart = record;
    fixedPart.phase = expected.phase;
    fixedPart.creation = expected.creation;
    if (!(fixedPart == expected) || (expected.creation && record.creation != expected.creation))
        refuse(texts::kFixed);
    if (!isReplacementMove(expected.phase, record.phase))
        refuse(texts::kMove);
    if (record.creation)
        record.creation->validate(record);
    write(record);
}

void HostReplacementJournal::write(const HostReplacementRecord& record) {
    auto bytes = json::writeBytes(record.toJSON(), json::WriteOptions::prettySorted());
    if (bytes.size() > kMaxFileBytes)
        refuse(texts::kTooLarge);
    auto file = fileOf(record.id);
    try {
        // Read back through the same checks as `get`; the new file stays either way.
        files::ReadCheck readBack = fileCheck();
        readBack.afterOpen = readBackHook_;
        HostServiceFiles::write(bytes, file, 0600, readBack);
    } catch (const files::FileError& error) {
        refuseRead(error, file);
    }
    // The bytes read back are the bytes written: what they decode to must be the record.
    if (!(decodeRecord(bytes, record.id) == record))
        throw HostServiceError::unavailable(platform::localized(texts::kUncertain));
}

} // namespace pelko

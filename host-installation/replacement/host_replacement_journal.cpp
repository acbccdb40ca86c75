/*
 * Keeps replacement records as one JSON file per id and decides which changes to them are allowed.
 * The underlying journal does the storing and calls back into the functions here: `listedId` and
 * `decode` for what it reads, and the lambdas in `prepare` and `update` for what it is about to
 * write. A refusal thrown from such a lambda takes the place of a result.
 */
#include "host-installation/replacement/host_replacement_journal.h"

#include "core/json/json_reader.h"
#include "host-installation/replacement/host_replacement_journal_texts.h"
#include "host-installation/service_files/host_service_error.h"

#include <algorithm>

namespace pelko {

using Phase = HostReplacementRecord::Phase;

namespace {

using host_service::refuse;

const HostJournalWords kWords{
    [] { refuse(host_replacement_journal_texts::kFull); },
    [] { refuse(host_replacement_journal_texts::kMissing); },
    [] { refuse(host_replacement_journal_texts::kInvalidFile); },
    [] { refuse(host_replacement_journal_texts::kTooLarge); },
    host_replacement_journal_texts::kUncertain,
};

// A listed file's name must be an id, in either case, and ".json"; its record is then read from
// the file of that id.
Uuid listedId(std::string_view fileName) {
    // Cuts the ending by length without comparing it, so it counts on being given names that end
    // in ".json".
    std::string_view stem = fileName.substr(0, fileName.size() - std::string_view(".json").size());
    auto id = Uuid::parse(stem);
    if (!id)
        refuse(host_replacement_journal_texts::kInvalidEntry);
    return *id;
}

// The record a file holds: the one its name says, its readout fitting it.
HostReplacementRecord decode(ByteView bytes, std::string_view fileName) {
    // Comes before the parsing, so a file with a bad name is refused whatever it contains.
    const Uuid id = listedId(fileName);
    auto record = HostReplacementRecord::fromJSON(json::parse(bytes));
    if (record.id != id)
        refuse(host_replacement_journal_texts::kIdentityChanged);
    if (record.creation)
        record.creation->validate(record);
    return record;
}

} // namespace

// Moves go one step forward, with dismissal possible from `reviewed` alone. Staying in a phase is
// no move: creating to creating gives false, so an update that leaves the phase unchanged is
// refused.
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

HostReplacementJournal::HostReplacementJournal(std::filesystem::path directory)
    : journal_(std::move(directory), {kMaxEntries, kMaxFileBytes}, kWords, decode, listedId) {}

void HostReplacementJournal::prepare(const HostReplacementRecord& record) {
    journal_.prepare(record, [&](const std::vector<HostReplacementRecord>& saved) {
        // One open replacement blocks a new one, even when there is room and the id is unused.
        if (journal_.fullOrTaken(saved, record.id) ||
            std::any_of(saved.begin(), saved.end(), [](const auto& s) { return s.isOpen(); }))
            refuse(host_replacement_journal_texts::kPrepareRefused);
    });
}

void HostReplacementJournal::update(const HostReplacementRecord& updated,
                                    const HostReplacementRecord& original) {
    journal_.update(updated.id, [&](const HostReplacementRecord& saved) {
        // The caller's `original` must equal what is saved, so a change based on an outdated copy
        // cannot overwrite a newer one.
        if (!(saved == original))
            refuse(host_replacement_journal_texts::kStale);
        // Puts the two changeable fields back and compares the rest as a whole. A readout may be
        // added where there was none, but one already present can be neither altered nor removed.
        auto fixedPart = updated;
        fixedPart.phase = original.phase;
        fixedPart.creation = original.creation;
        if (!(fixedPart == original) ||
            (original.creation && updated.creation != original.creation))
            refuse(host_replacement_journal_texts::kFixed);
        if (!isReplacementMove(original.phase, updated.phase))
            refuse(host_replacement_journal_texts::kMove);
        if (updated.creation)
            updated.creation->validate(updated);
        return updated;
    });
}

} // namespace pelko

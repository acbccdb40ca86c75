/*
 * Turns the difference between two host states into one JSON record, stores it and replays such
 * records onto the JSON of the state file. A commit compares the given state with the saved copy,
 * then either appends the record as a line or rewrites the whole file, and brings the saved copy
 * up to date after that. The saved state, the file's digest and the journal length move together:
 * the digest ties a journal to its file, and the length marks where the next record goes. Writing
 * and replay must agree on the record's shape, so a change to one needs the same change in the
 * other.
 */
#include "host-standin/daemon/standin_state_journal.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace pelko::standin {
namespace {

// Written into a new journal's header and compared by sameDigest on replay. With another number
// here, a journal already on disk no longer matches, and replay answers 0 without applying its
// records.
constexpr std::int64_t kJournalFormat = 1;

// The path serves only as the text of the error, so that a damaged record names the part that has
// the wrong shape.
const boost::json::object& objectAt(const boost::json::value& value, std::string_view path) {
    if (!value.is_object())
        throw json::JsonError(json::JsonErrorCase::wrongType, std::string(path));
    return value.as_object();
}

// Answers false for a header of another shape instead of throwing, because the caller treats a
// foreign journal as absent, not as damaged.
bool sameDigest(const boost::json::value& header, ByteView digest) {
    if (!header.is_object())
        return false;
    const boost::json::object& o = header.as_object();
    const auto* format = o.if_contains("format");
    const auto* base = o.if_contains("base");
    return format && format->is_int64() && format->as_int64() == kJournalFormat && base &&
           base->is_string() && std::string_view(base->as_string()) == coreHexString(digest);
}

// The changed elements of one of the lists that grow, by index, and its new length.
template <class Element, class Write>
void listChanges(const std::vector<Element>& before, const std::vector<Element>& after,
                 std::string_view key, Write write, boost::json::object& record,
                 std::vector<std::size_t>& changed) {
    // From [a, b, c] to [a, x, c, d] this gives length 4 and items {"1": x, "3": d}. Comparison is
    // by position, so removing the first of three elements writes the other two again under their
    // new indexes.
    boost::json::object items;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i >= before.size() || !(before[i] == after[i])) {
            changed.push_back(i);
            items[std::to_string(i)] = write(after[i]);
        }
    // A list that only lost elements at its end has no changed items but still needs a record,
    // since the new length is what cuts it.
    if (changed.empty() && before.size() == after.size())
        return;
    // The length is held here as an unsigned number, while applyList takes a signed one, so a
    // record has to pass through its text form before it is applied.
    record[key] = boost::json::object{{"length", after.size()}, {"items", std::move(items)}};
}

// Each index past the old end is among the changed ones, as listChanges puts it there, so no
// element that resize adds keeps its default value.
template <class Element>
void adoptList(std::vector<Element>& before, const std::vector<Element>& after,
               const std::vector<std::size_t>& changed) {
    before.resize(after.size());
    for (const std::size_t i : changed)
        before[i] = after[i];
}

void applyList(boost::json::object& file, std::string_view key, const boost::json::value& change) {
    const std::string path = std::string("journal.") + std::string(key);
    const boost::json::object& c = objectAt(change, path);
    const auto* length = c.if_contains("length");
    const auto* items = c.if_contains("items");
    // Length and items are both required, even when items is empty, as it is for a list that was
    // only shortened.
    if (!length || !length->is_int64() || length->as_int64() < 0 || !items)
        throw json::JsonError(json::JsonErrorCase::invalidValue, path);
    boost::json::value* list = file.if_contains(key);
    if (!list || !list->is_array())
        throw json::JsonError(json::JsonErrorCase::wrongType, std::string(key));
    boost::json::array& elements = list->as_array();
    const boost::json::object& changed = objectAt(*items, path + ".items");
    // Every element past the list's end is one of the record's items: a longer length is a
    // damaged record, refused before anything is sized to it.
    if (static_cast<std::uint64_t>(length->as_int64()) > elements.size() + changed.size())
        throw json::JsonError(json::JsonErrorCase::invalidValue, path + ".length");
    const auto size = static_cast<std::size_t>(length->as_int64());
    elements.resize(size);
    for (const auto& item : changed) {
        std::size_t index = 0;
        const std::string_view text = item.key();
        // The order of these tests matters: stoul runs only on one to nine digits, so it can
        // neither throw nor overflow, and the index is then checked against the new size before it
        // is used.
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos ||
            (index = std::stoul(std::string(text))) >= size)
            throw json::JsonError(json::JsonErrorCase::invalidValue, path + ".items");
        elements[index] = item.value();
    }
}

// A file that is too large is reported as EFBIG, so that codeFor answers "StorageFull" for it as
// it does for a full disk.
int errnoOf(const files::FileError& e) {
    return e.errorCase() == files::FileErrorCase::tooLarge ? EFBIG : e.errnoValue();
}

std::string codeFor(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? "StorageFull" : "StorageFailed";
}

} // namespace

// Records are applied to `file` in place, one after another. If a later one throws, the earlier
// ones have already changed it, so the caller must not go on with that object.
std::size_t replayStateJournal(const std::filesystem::path& journal, ByteView digest,
                               boost::json::object& file) {
    Bytes bytes;
    try {
        files::ReadCheck check;
        check.limit = StandinStateFile::kLongestFile;
        bytes = files::readChecked(journal, check);
    } catch (const files::FileError& e) {
        // Only a missing journal counts as none; any other read error goes to the caller, since
        // ignoring it would drop committed changes unnoticed.
        if (e.errorCase() == files::FileErrorCase::io && e.errnoValue() == ENOENT)
            return 0;
        throw;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t end = text.find('\n');
    if (end == text.npos)
        return 0;
    // A header that does not read is one of no file of ours: it extends nothing.
    try {
        if (!sameDigest(json::parse(text.substr(0, end)), digest))
            return 0;
    } catch (const json::JsonError&) {
        return 0;
    }
    // `whole` is the offset just past the last line break seen. With a 90-byte header line, a
    // 40-byte record line and 12 bytes of a cut line, the answer is 130, and openJournal later
    // cuts the file to that length.
    std::size_t whole = end + 1;
    while ((end = text.find('\n', whole)) != text.npos) {
        applyStateChanges(file, json::parse(text.substr(whole, end - whole)));
        whole = end + 1;
    }
    return whole;
}

// `beforeMembers` must be what smallMembersJSON gives for `before`; the store passes its kept
// copy, which saves building it again at each commit.
StandinStateChanges::StandinStateChanges(const StandinState& before, const StandinState& after,
                                         const boost::json::object& beforeMembers)
    : afterMembers_(after.smallMembersJSON()) {
    boost::json::object members;
    for (const auto& member : afterMembers_)
        if (const auto* was = beforeMembers.if_contains(member.key());
            !was || *was != member.value())
            members[member.key()] = member.value();
    // A member that is gone is written as null, which applyStateChanges reads as an order to erase
    // it.
    for (const auto& member : beforeMembers)
        if (!afterMembers_.contains(member.key()))
            members[member.key()] = nullptr;
    if (!members.empty())
        record_["members"] = std::move(members);

    // Both tables are sorted: one walk finds the ids that came and went, and the receipts that
    // changed in place (a login the host kept pending that has ended), written again whole.
    boost::json::object receipts;
    // With receipts a, c, d before and b, c, d after, where c differs, the walk removes a, adds b,
    // writes c again and passes over d. It relies on both maps having the same key order.
    auto was = before.receipts.begin();
    auto is = after.receipts.begin();
    while (was != before.receipts.end() || is != after.receipts.end()) {
        if (is == after.receipts.end() ||
            (was != before.receipts.end() && was->first < is->first)) {
            receiptsRemoved_.push_back(was->first);
            receipts[was->first] = nullptr;
            ++was;
        } else if (was == before.receipts.end() || is->first < was->first) {
            receiptsAdded_.push_back(is->first);
            receipts[is->first] = is->second;
            ++is;
        } else {
            if (was->second != is->second) {
                receiptsAdded_.push_back(is->first);
                receipts[is->first] = is->second;
            }
            ++was;
            ++is;
        }
    }
    if (!receipts.empty())
        record_["receipts"] = std::move(receipts);

    listChanges(
        before.devices, after.devices, "devices",
        [](const CoreDeviceWire& d) { return boost::json::value(d.toJSON()); }, record_, devices_);
    listChanges(before.invitations, after.invitations, "invitations", &StandinState::invitationJSON,
                record_, invitations_);
}

// `before` and `after` must be the two states this object was built from, because the kept ids and
// indexes refer to them.
void StandinStateChanges::adopt(StandinState& before, StandinState& after) const {
    // Every member but the lists that grow is copied whole; those are set aside meanwhile and
    // brought up to date element by element.
    struct Large {
        std::vector<CoreDeviceWire> devices;
        std::vector<StandinInvitation> invitations;
        std::map<std::string, boost::json::object> receipts;
    };
    // Moving the lists out of both states leaves the assignment below nothing large to copy.
    auto take = [](StandinState& state) {
        return Large{std::move(state.devices), std::move(state.invitations),
                     std::move(state.receipts)};
    };
    auto put = [](StandinState& state, Large& large) {
        state.devices = std::move(large.devices);
        state.invitations = std::move(large.invitations);
        state.receipts = std::move(large.receipts);
    };
    Large kept = take(before);
    Large current = take(after);
    try {
        // This copy may throw, for instance when memory runs out; the handler then gives both
        // states their lists back before passing the error on.
        before = after;
    } catch (...) {
        put(after, current);
        put(before, kept);
        throw;
    }
    put(after, current);
    put(before, kept);
    for (const std::string& id : receiptsRemoved_)
        before.receipts.erase(id);
    // These ids were taken from `after`, so `at` finds each of them. Changed receipts are in this
    // list too, and assignment replaces the old value.
    for (const std::string& id : receiptsAdded_)
        before.receipts[id] = after.receipts.at(id);
    adoptList(before.devices, after.devices, devices_);
    adoptList(before.invitations, after.invitations, invitations_);
}

void applyStateChanges(boost::json::object& file, const boost::json::value& record) {
    for (const auto& part : objectAt(record, "journal")) {
        const std::string_view key = part.key();
        if (key == "members") {
            for (const auto& member : objectAt(part.value(), "journal.members")) {
                // The three large lists have their own parts with their own checks. Taken as plain
                // members, they could be replaced or erased without them.
                if (member.key() == "devices" || member.key() == "invitations" ||
                    member.key() == "receipts")
                    throw json::JsonError(json::JsonErrorCase::invalidValue, "journal.members");
                if (member.value().is_null())
                    file.erase(member.key());
                else
                    file[member.key()] = member.value();
            }
        } else if (key == "receipts") {
            boost::json::value* table = file.if_contains("receipts");
            // The table must already be in the state file's JSON; a record changes it but does not
            // create it.
            if (!table || !table->is_object())
                throw json::JsonError(json::JsonErrorCase::wrongType, "receipts");
            for (const auto& receipt : objectAt(part.value(), "journal.receipts")) {
                if (receipt.value().is_null())
                    table->as_object().erase(receipt.key());
                else
                    table->as_object()[receipt.key()] =
                        objectAt(receipt.value(), "journal.receipts");
            }
        } else if (key == "devices" || key == "invitations") {
            applyList(file, key, part.value());
        } else {
            // An unknown part is refused, not skipped, since skipping it would lose a change that
            // had been committed.
            throw json::JsonError(json::JsonErrorCase::invalidValue, "journal");
        }
    }
}

StandinStateStore::StandinStateStore(StandinStateFile file) : file_(std::move(file)) {
    try {
        StandinStateFile::Loaded loaded = file_.load();
        saved_ = std::move(loaded.state);
        fileBytes_ = loaded.fileBytes;
        digest_ = std::move(loaded.digest);
        journalBytes_ = loaded.journalBytes;
        // Without replayed records the file's own size is exact. Otherwise the state has moved on
        // from the file, so it is encoded once to measure it.
        wholeBytes_ =
            journalBytes_ == 0
                ? fileBytes_
                : json::writeBytes(saved_.toJSON(), json::WriteOptions::prettySorted()).size();
    } catch (const files::FileError& e) {
        // A fresh state is written only when the state file itself is missing. An unreadable file,
        // or an error about another path, is passed on, so that existing data is not replaced by
        // an empty state.
        if (e.errorCase() != files::FileErrorCase::io || e.errnoValue() != ENOENT ||
            e.path() != file_.path())
            throw;
        // This check comes before the write, so that when it throws, no fresh state file has been
        // created.
        file_.requireNoOrphanJournal();
        saved_ = StandinState::fresh();
        writeWhole(saved_);
    }
    savedMembers_ = saved_.smallMembersJSON();
}

StandinStateStore::~StandinStateStore() {
    if (journalBytes_ == 0 && !broken_)
        return;
    try {
        fold();
    } catch (...) {
        // The journal still holds every change; the next start replays it.
    }
}

// A file error leaves here as FileError; only commit turns it into StandinStorageFailure.
void StandinStateStore::fold() {
    writeWhole(saved_);
}

void StandinStateStore::writeWhole(const StandinState& state) {
    // Encoding comes first: if it throws, the open journal and the recorded sizes are untouched.
    const Bytes bytes = file_.encode(state);
    // Closes the journal before the file it extends is replaced. If the replacement fails,
    // journalBytes_ is still set, and the next append reopens the same journal and goes on from
    // there.
    journal_.reset();
    try {
        file_.replace(bytes);
    } catch (const files::FileError& e) {
        if (e.errorCase() != files::FileErrorCase::syncFailed)
            throw;
        // The file is replaced, only perhaps not yet for good: the store goes on from it.
        fileBytes_ = wholeBytes_ = bytes.size();
        digest_ = CoreDigest::sha256(bytes);
        journalBytes_ = 0;
        broken_ = false;
        throw;
    }
    fileBytes_ = wholeBytes_ = bytes.size();
    digest_ = CoreDigest::sha256(bytes);
    // Zero makes the next append start a new journal whose header carries the digest just taken.
    journalBytes_ = 0;
    broken_ = false;
}

void StandinStateStore::openJournal() {
    const std::filesystem::path path = file_.journalPath();
    if (journalBytes_ == 0) {
        // A new journal for this state file, replacing any left by a rewrite cut short.
        boost::json::object header{{"format", kJournalFormat}, {"base", coreHexString(digest_)}};
        const std::string line = json::write(header) + "\n";
        files::writeAtomically(path, asBytes(line), kStateFileMode);
        // Set only after the header has been written, so a failure leaves 0 and the next attempt
        // creates the journal anew.
        journalBytes_ = line.size();
    } else {
        // A journal that was read is ours and closed to others; the owner may have taken away
        // its own write permission, which is given back.
        const files::FileDescriptor read =
            files::openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW);
        if (!read.valid() || ::fchmod(read.get(), kStateFileMode) != 0)
            throw files::FileError(files::FileErrorCase::io, path, errno);
    }
    // O_APPEND puts each write at the end of the file, so the end must be at journalBytes_ before
    // the first record is added; the cut below sees to that.
    journal_ = files::openAt(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (!journal_.valid())
        throw files::FileError(files::FileErrorCase::io, path, errno);
    // What a write cut short left after the last whole record goes before anything follows it.
    if (::ftruncate(journal_.get(), static_cast<off_t>(journalBytes_)) != 0) {
        // Kept before the descriptor is closed, since closing may change errno.
        const int error = errno;
        journal_.reset();
        throw files::FileError(files::FileErrorCase::io, path, error);
    }
}

void StandinStateStore::append(const std::string& line) {
    if (!journal_.valid())
        openJournal();
    const std::filesystem::path path = file_.journalPath();
    std::size_t written = 0;
    int error = 0;
    // A write may take only part of the line or be interrupted by a signal, so the loop goes on
    // from what was written. A write of zero bytes becomes EIO, as it sets no errno of its own.
    while (written < line.size()) {
        const ssize_t n = ::write(journal_.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Written whole, the line break included, only a sync that failed leaves it in doubt.
    const bool whole = written == line.size();
    if (whole && ::fdatasync(journal_.get()) != 0)
        error = errno;
    if (error == 0) {
        // The length moves on only after the sync has succeeded, so until then it still marks the
        // point to cut back to.
        journalBytes_ += line.size();
        return;
    }
    // If 25 of 40 bytes were written after a length of 130, this cuts the file back to 130 and the
    // next commit can append again. If the cut fails too, a whole line may still be replayed at
    // the next start, so the failure is uncertain; a part without its line break is no record, so
    // that one is an ordinary failure.
    if (::ftruncate(journal_.get(), static_cast<off_t>(journalBytes_)) != 0) {
        journal_.reset();
        broken_ = true;
        if (whole)
            throw StandinStorageFailure(codeFor(error), true);
    }
    throw files::FileError(files::FileErrorCase::writeFailed, path, error);
}

void StandinStateStore::commit(StandinState& state) {
    try {
        const StandinStateChanges changes(saved_, state, savedMembers_);
        // An unchanged state returns without touching the disk, even when an earlier failure has
        // left the journal unusable.
        if (changes.empty())
            return;
        const std::string line = json::write(changes.record()) + "\n";
        const std::size_t journal = journalBytes_ + line.size();
        // What the record's values add to the state file written whole is less than the record
        // takes written the same way: they sit as deep or deeper in it, and it adds its own
        // wrapping to the separators they need.
        const std::size_t grows =
            json::write(changes.record(), json::WriteOptions::prettySorted()).size();
        // Passing the file limit here only selects the rewrite, as the sum is an upper estimate.
        // For the journal, a 300 KiB state file allows 1 MiB, so 1,048,500 bytes plus a 100-byte
        // line exceeds 1,048,576 and causes a rewrite; a 3 MiB file allows 3 MiB.
        if (broken_ || wholeBytes_ + grows > StandinStateFile::kLongestFile ||
            journal > std::max(kLeastJournal, fileBytes_)) {
            try {
                writeWhole(state);
            } catch (const files::FileError& e) {
                if (e.errorCase() != files::FileErrorCase::syncFailed)
                    throw;
                // The new file is already in place, so saved_ must follow it although the commit
                // reports failure. Otherwise the next record would be computed from a state that
                // the file no longer holds.
                changes.adopt(saved_, state);
                savedMembers_ = changes.afterMembers();
                throw StandinStorageFailure(codeFor(e.errnoValue()), true);
            }
        } else {
            try {
                append(line);
            } catch (const StandinStorageFailure&) {
                // The record may be on disk, so the saved copy takes it in. broken_ is set by
                // then, and the next commit that has changes writes the state whole.
                wholeBytes_ += grows;
                changes.adopt(saved_, state);
                savedMembers_ = changes.afterMembers();
                throw;
            }
            // Only the append adds to the estimate, as writeWhole has already set it to the exact
            // size.
            wholeBytes_ += grows;
        }
        changes.adopt(saved_, state);
        savedMembers_ = changes.afterMembers();
    } catch (const StandinStorageFailure&) {
        throw;
    } catch (const files::FileError& e) {
        throw StandinStorageFailure(codeFor(errnoOf(e)), false,
                                    e.errorCase() == files::FileErrorCase::tooLarge);
    } catch (const std::exception&) {
        throw StandinStorageFailure("StorageFailed", false);
    }
}

} // namespace pelko::standin

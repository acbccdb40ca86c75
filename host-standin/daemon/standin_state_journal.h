#pragma once

// The journal that keeps a running host's state durable without rewriting the whole state file
// for every change: each change is one line of JSON appended to "state.journal" and synced, and
// now and then the state is written whole again and the journal starts over.
//
// The journal's first line names the SHA-256 of the state file it extends,
// {"format":1,"base":"<hex>"}; each line after it is one record of changes to that file's JSON:
//
//   {"members":      {"<member>": value | null, ...},      members other than the three below
//    "receipts":     {"<command id>": fields | null, ...},
//    "devices":      {"length": N, "items": {"<index>": device, ...}},
//    "invitations":  {"length": N, "items": {"<index>": invitation, ...}}}
//
// A record counts once its line break is in the file: a line cut short by a failed write or an
// ended process is no record, and nothing after it is read. A journal whose base is not the
// state file's own digest (left by a rewrite that was cut short before it removed the journal)
// is not replayed.
//
//   StandinStateStore store(StandinStateFile(dir / kStateFileName));
//   StandinState state = store.saved();
//   state.hostName = "Desk";
//   store.commit(state);            // throws StandinStorageFailure; store.saved() is the last
//   durable state

#include "core/files/file_descriptor.h"
#include "host-standin/daemon/standin_state.h"

#include <boost/json/object.hpp>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace pelko::standin {

// Applies the journal at `journal` to `file`, the JSON of the state file whose digest is
// `digest`, and answers the length of the journal up to its last whole record (0 when there is
// no journal, or one of another file). Throws FileError for a journal that is not ours and
// JsonError for a whole record that does not apply.
std::size_t replayStateJournal(const std::filesystem::path& journal, ByteView digest,
                               boost::json::object& file);

// The changes from `before` to `after` as one record, empty when there are none, and the means
// to bring a copy of `before` to `after` without copying what did not change.
class StandinStateChanges {
  public:
    StandinStateChanges(const StandinState& before, const StandinState& after,
                        const boost::json::object& beforeMembers);

    const boost::json::object& record() const { return record_; }
    const boost::json::object& afterMembers() const { return afterMembers_; }
    bool empty() const { return record_.empty(); }
    // Makes `before` equal to `after` (which is only borrowed from meanwhile).
    void adopt(StandinState& before, StandinState& after) const;

  private:
    boost::json::object record_;
    boost::json::object afterMembers_;
    std::vector<std::string> receiptsAdded_, receiptsRemoved_;
    std::vector<std::size_t> devices_, invitations_;
};

// Applies one record to the JSON of a state file; JsonError for one of another shape.
void applyStateChanges(boost::json::object& file, const boost::json::value& record);

// Why a state could not be made durable, with the host protocol's word for it: "StorageFull"
// for a full disk or quota, a file size limit or a state above the file's limit,
// "StorageFailed" for any other failure. `uncertain` when the change may have reached the disk
// all the same: the store then keeps it as saved and writes the whole state at the next commit.
class StandinStorageFailure final : public std::runtime_error {
  public:
    StandinStorageFailure(std::string code, bool uncertain, bool overLimit = false)
        : std::runtime_error(code), code_(std::move(code)), uncertain_(uncertain),
          overLimit_(overLimit) {}
    const std::string& code() const { return code_; }
    bool uncertain() const { return uncertain_; }
    // The state itself would pass the file's limit; nothing was written.
    bool overLimit() const { return overLimit_; }

  private:
    std::string code_;
    bool uncertain_;
    bool overLimit_;
};

// A running host's state on disk: the state file and the journal of its changes since.
class StandinStateStore {
  public:
    // The journal may grow to the larger of this and the state file before the state is
    // written whole again.
    static constexpr std::size_t kLeastJournal = 1024u * 1024u;

    // Loads the state (written fresh when there is none). Throws as StandinStateFile::load.
    explicit StandinStateStore(StandinStateFile file);
    // Writes the state whole when a journal is pending, so a clean end leaves the state file
    // alone; a failure leaves the journal, which still holds every change.
    ~StandinStateStore();
    StandinStateStore(const StandinStateStore&) = delete;
    StandinStateStore& operator=(const StandinStateStore&) = delete;

    const StandinState& saved() const { return saved_; }
    const StandinStateFile& file() const { return file_; }

    // Makes `state` durable before it returns: its changes from saved() are appended to the
    // journal and synced, or the state is written whole when the journal has grown enough or
    // the state with the journal's changes could pass the file's limit. Throws
    // StandinStorageFailure; unless it is uncertain, saved() and the files are as they were.
    void commit(StandinState& state);
    // Writes saved() whole and removes the journal.
    void fold();

  private:
    void writeWhole(const StandinState& state);
    void append(const std::string& line);
    void openJournal();

    StandinStateFile file_;
    StandinState saved_;
    boost::json::object savedMembers_;
    std::size_t fileBytes_ = 0;
    Bytes digest_;
    // The journal's length up to its last whole record; 0 when none extends the state file.
    std::size_t journalBytes_ = 0;
    // Never less than what the state file would take written whole with the journal's changes.
    std::size_t wholeBytes_ = 0;
    files::FileDescriptor journal_;
    // After a failed write that could not be cut off again, the journal is not appended to: the
    // next commit writes the state whole.
    bool broken_ = false;
};

} // namespace pelko::standin

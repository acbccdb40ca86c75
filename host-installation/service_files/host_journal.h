#pragma once

// A review journal of typed entries over a HostJournalFolder: each entry (a record with `id`,
// `createdAt`, `toJSON()` and equality) is saved pretty and sorted in the file of its id, read
// back through `decode`, listed newest first, and changed only by a writer holding the folder's
// locks from its first read to its last write.
//
//   HostJournal<Review> journal(dir, {128, 16'384}, words, decodeReview);
//   journal.prepare(review, [&](const std::vector<Review>& saved) { ...throw to refuse... });
//   journal.update(review.id, [&](const Review& saved) { ...; return next; });
//   auto reviews = journal.records();

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/json/json_writer.h"
#include "host-installation/service_files/host_journal_folder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

template <class Entry> class HostJournal {
  public:
    // The entry a saved file's bytes hold, checked against the file's name; throws otherwise.
    using Decode = Entry (*)(ByteView bytes, std::string_view fileName);

    // The id a listed file's name gives, throwing when it names no entry. A journal that has one
    // judges each listed name first and then reads the entry of that id by its own name, so a
    // file that is no entry is refused for its name, whatever it holds.
    using ListedId = Uuid (*)(std::string_view fileName);

    HostJournal(std::filesystem::path directory, HostJournalLimits limits, HostJournalWords words,
                Decode decode, ListedId listedId = nullptr)
        : folder_(std::move(directory), limits, words), decode_(decode), listedId_(listedId) {}

    const std::filesystem::path& directory() const { return folder_.directory(); }
    std::filesystem::path fileOf(const Uuid& id) const { return folder_.fileOf(id); }

    // Every saved entry, newest `createdAt` first (equal dates keep the listing's order). A
    // missing folder gives none; one bad file fails the whole listing.
    std::vector<Entry> records() const {
        auto files = folder_.files();
        std::vector<Entry> loaded;
        loaded.reserve(files.size());
        if (listedId_) {
            for (const auto& file : files)
                loaded.push_back(get(listedId_(file.filename().string())));
        } else {
            for (const auto& file : files)
                loaded.push_back(decode_(folder_.read(file), file.filename().string()));
        }
        std::stable_sort(loaded.begin(), loaded.end(),
                         [](const Entry& a, const Entry& b) { return a.createdAt > b.createdAt; });
        return loaded;
    }

    // The saved entry of `id`.
    Entry get(const Uuid& id) const {
        auto file = folder_.fileOf(id);
        return decode_(folder_.read(file), file.filename().string());
    }

    // Saves `entry` as a new one: `admit` sees every saved entry and throws to refuse.
    template <class Admit> void prepare(const Entry& entry, Admit&& admit) {
        folder_.locked([&] {
            admit(records());
            write(entry);
        });
    }

    // Replaces the saved entry of `id` by what `change` makes of it (throwing to refuse).
    template <class Change> Entry update(const Uuid& id, Change&& change) {
        return folder_.locked([&] {
            Entry next = change(get(id));
            write(next);
            return next;
        });
    }

    // Replaces one entry by what `change` makes of every saved entry (throwing to refuse).
    template <class Change> Entry updateListed(Change&& change) {
        return folder_.locked([&] {
            auto saved = records();
            Entry next = change(saved);
            write(next);
            return next;
        });
    }

    // True when `saved` leaves no room for another entry or already holds `id`.
    bool fullOrTaken(const std::vector<Entry>& saved, const Uuid& id) const {
        return saved.size() >= folder_.limits().maxEntries ||
               std::any_of(saved.begin(), saved.end(), [&](const Entry& s) { return s.id == id; });
    }

    // Test seam: runs once a written file is open again for its read-back.
    void setReadBackHookForTesting(std::function<void()> hook) {
        folder_.setReadBackHookForTesting(std::move(hook));
    }

  private:
    void write(const Entry& entry) {
        auto bytes = json::writeBytes(entry.toJSON(), json::WriteOptions::prettySorted());
        folder_.write(entry.id, bytes);
        // The bytes on disk are the bytes written: what they decode to must be the entry.
        if (folder_.words().uncertain &&
            !(decode_(bytes, folder_.fileOf(entry.id).filename().string()) == entry))
            folder_.refuseUncertain();
    }

    HostJournalFolder folder_;
    Decode decode_;
    ListedId listedId_;
};

} // namespace pelko

/*
 * Works out how long a failed address is held back and keeps the result in memory and on disk. The
 * constructor filters and caps what it reads, recordFailure() replaces or appends an entry,
 * forget() removes one, and both write the whole list again through save(). A file that cannot be
 * read loads as empty and a failed write is dropped. The mutex is not recursive, so code holding
 * lock() must not call recordFailure() or entries(), which take it themselves.
 */
#include "core-client/direct/core_path_memory.h"

#include "core/base/uuid.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>

namespace pelko {

namespace {

// Wall-clock time, because `until` is stored in the file and must still mean something after a
// restart.
double secondsSince1970(CorePathMemory::Moment moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

// `failures` is 1 to 16, which keeps the exponent small. Ordinary failures give 2, 4, 8 s and so
// on: the 8th gives 256 s, the 9th would give 512 s and is cut to 300 s. A wrong key reaches its
// cap at the 7th, where 3,840 s becomes 3,600 s.
double holdFor(std::int64_t failures, bool wrongKey) {
    const double doubled = std::ldexp(1.0, static_cast<int>(failures - 1));
    return wrongKey ? std::min(60.0 * doubled, 3'600.0) : std::min(2.0 * doubled, 300.0);
}

} // namespace

boost::json::value CorePathMemory::Entry::toJSON() const {
    boost::json::object out;
    out["address"] = address;
    out["port"] = port;
    out["until"] = until;
    out["failures"] = failures;
    out["wrongKey"] = wrongKey;
    return out;
}

CorePathMemory::Entry CorePathMemory::Entry::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader reader(value, path);
    Entry entry;
    entry.address = reader.string("address");
    entry.port = reader.integer<std::uint16_t>("port");
    entry.until = reader.number("until");
    entry.failures = reader.integer<std::int64_t>("failures");
    entry.wrongKey = reader.boolean("wrongKey");
    return entry;
}

std::filesystem::path CorePathMemory::fileURL(const std::filesystem::path& base) {
    std::filesystem::path file = base;
    file += ".paths";
    return file;
}

CorePathMemory::CorePathMemory(std::filesystem::path file, Moment now) : file_(std::move(file)) {
    // Filled apart from entries_, so one malformed element discards the whole file instead of
    // leaving half a list.
    std::vector<Entry> loaded;
    try {
        files::ReadCheck check;
        check.limit = kMaxFileBytes;
        const Bytes bytes = files::readChecked(file_, check);
        const auto root = json::parse(bytes);
        if (!root.is_array())
            return;
        for (std::size_t i = 0; i < root.as_array().size(); ++i)
            loaded.push_back(Entry::fromJSON(root.as_array()[i], "[" + std::to_string(i) + "]"));
    } catch (...) {
        return; // absent, foreign, too large or malformed: nothing remembered
    }
    const double at = secondsSince1970(now);
    for (auto& entry : loaded) {
        // A NaN would never compare as expired, and recordFailure() and holdFor() count on a
        // positive number of failures.
        if (!std::isfinite(entry.until) || entry.failures <= 0)
            continue;
        entry.failures = std::min<std::int64_t>(entry.failures, kMaxEntries);
        // Limits a hold after the clock was set back or the file edited: at time 1,000, an
        // ordinary entry until 9,000 is cut to 1,300. Holds already over are kept, with their
        // count, until the next recordFailure().
        entry.until = std::min(entry.until, at + (entry.wrongKey ? 3'600.0 : 300.0));
        entries_.push_back(std::move(entry));
    }
    if (entries_.size() > kMaxEntries)
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(
                                                                entries_.size() - kMaxEntries));
}

std::optional<double> CorePathMemory::remaining(const std::string& address, std::uint16_t port,
                                                Moment now) const {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.address == address && e.port == port;
    });
    if (found == entries_.end())
        return std::nullopt;
    const double left = found->until - secondsSince1970(now);
    // A hold that ends exactly now is over, the same boundary recordFailure() prunes by.
    if (left > 0)
        return left;
    return std::nullopt;
}

void CorePathMemory::forget(const std::string& address, std::uint16_t port) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.address == address && e.port == port; });
    if (entries_.size() != before)
        save();
}

void CorePathMemory::recordFailure(const std::string& address, std::uint16_t port, bool wrongKey,
                                   Moment now) noexcept {
    std::lock_guard guard(lock_);
    const double at = secondsSince1970(now);
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.address == address && e.port == port;
    });
    const std::int64_t old = found == entries_.end() ? 0 : found->failures;
    // The count carries over between the two kinds: three ordinary failures and then a wrong key
    // make 4 failures and a hold of 60 * 8 = 480 s.
    const bool wrong = wrongKey || (found != entries_.end() && found->wrongKey);
    const std::int64_t failures = std::min<std::int64_t>(old + 1, kMaxEntries);
    Entry entry;
    try {
        entry = Entry{address, port, at + holdFor(failures, wrong), failures, wrong};
    } catch (...) {
        return; // noexcept: a failure that cannot be noted leaves the memory as it was
    }
    if (found != entries_.end())
        *found = std::move(entry);
    else
        entries_.push_back(std::move(entry));
    // Pruning comes after the update, so an address retried once its hold ran out continues its
    // count; pruned first, it would start again at 1. The new entry survives, its hold being at
    // least 2 s.
    std::erase_if(entries_, [at](const Entry& e) { return e.until <= at; });
    if (entries_.size() > kMaxEntries)
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(
                                                                entries_.size() - kMaxEntries));
    save();
}

std::vector<CorePathMemory::Entry> CorePathMemory::entries() {
    std::lock_guard guard(lock_);
    return entries_;
}

// Called with the lock held, as it reads entries_ and replaces the file.
void CorePathMemory::save() noexcept {
    try {
        boost::json::array out;
        for (const auto& entry : entries_)
            out.push_back(entry.toJSON());
        // Advisory: a crash may lose the newest failures, so nothing is synced.
        files::AtomicWrite write;
        write.sync = false;
        // The random part keeps two writers of the same file from sharing a temporary.
        write.temporaryName = "." + file_.filename().string() + "." + Uuid::random().string();
        files::writeAtomically(file_, json::writeBytes(out), write);
    } catch (...) {
        // A failed write leaves the previous file; recording never fails.
    }
}

} // namespace pelko

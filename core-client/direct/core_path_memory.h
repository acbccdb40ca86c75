#pragma once

// The direct addresses of one host that failed recently, each held back for a while, kept in a
// small JSON file across restarts. One lock guards the entries and the file; recordFailure takes
// it itself, callers of remaining() and forget() hold it (lock()).
//
//   CorePathMemory memory(CorePathMemory::fileURL(base), std::chrono::system_clock::now());
//   memory.recordFailure("192.0.2.7", 7000, /*wrongKey=*/false, now);
//   { auto held = memory.lock(); auto left = memory.remaining("192.0.2.7", 7000, now); }

#include <boost/json/fwd.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class CorePathMemory {
  public:
    using Moment = std::chrono::system_clock::time_point;

    static constexpr std::size_t kMaxEntries = 16;
    static constexpr std::size_t kMaxFileBytes = 16'384;

    struct Entry {
        std::string address; // as dialled, compared exactly
        std::uint16_t port = 0;
        double until = 0;          // seconds since 1970
        std::int64_t failures = 0; // 1 to 16
        bool wrongKey = false;

        // "address", "port", "until", "failures", "wrongKey", in that order.
        boost::json::value toJSON() const;
        static Entry fromJSON(const boost::json::value& value, std::string_view path = {});
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Loads the file; one that is missing, not this user's, a link, larger than 16,384 bytes or
    // malformed gives an empty memory. Loaded holds are cut back to at most 300 s after `now`
    // (3,600 s for a wrong key).
    CorePathMemory(std::filesystem::path file, Moment now);

    // The owner's base path with ".paths" appended.
    static std::filesystem::path fileURL(const std::filesystem::path& base);

    std::unique_lock<std::mutex> lock() { return std::unique_lock(lock_); }
    // With lock() held: seconds left for this address, when there are any.
    std::optional<double> remaining(const std::string& address, std::uint16_t port,
                                    Moment now) const;
    // With lock() held: drops the address and saves when something was dropped.
    void forget(const std::string& address, std::uint16_t port);
    // Takes the lock: counts one more failure (at most 16), keeps a wrong key once seen, holds
    // the address back for 2 s doubling up to 300 s, or 60 s doubling up to 3,600 s for a wrong
    // key, prunes what has expired, keeps the newest 16 and saves. Never fails.
    void recordFailure(const std::string& address, std::uint16_t port, bool wrongKey,
                       Moment now) noexcept;

    std::vector<Entry> entries();
    const std::filesystem::path& file() const { return file_; }

  private:
    void save() noexcept;

    const std::filesystem::path file_;
    std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace pelko

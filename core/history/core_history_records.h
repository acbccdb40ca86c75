#pragma once

// The value records of gathered session history besides the entry: an item's labelled fields,
// what a history writer produces, a lookup key, a build's progress, and the error naming an item
// that could not be read. Nothing in this system writes history; these are the forms the readers
// hand out and that a writer of the history tables must produce.

#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/history/core_history_entry.h"
#include "core/provider_accounts/provider_notice.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelko {

// An item's labelled fields. `kind` is the raw value of the conversation item kind.
struct CoreHistoryFields {
    std::string provider;
    std::uint32_t kind = 0;
    std::optional<std::string> role;
    std::optional<std::string> phase;
    std::optional<std::string> toolStatus;
    std::optional<std::string> origin;
    bool serverSide = false;
    std::optional<std::int32_t> exitStatus;
    std::optional<std::string> turn;
    std::optional<std::string> name;
    Bytes detail;
    std::optional<std::string> request;
    std::optional<std::string> tool;
    std::optional<std::string> parent;
    std::optional<CoreProviderNotice> providerNotice;

    // One key per field; absent optionals are left out and read as absent, other keys ignored.
    boost::json::value toJSON() const;
    static CoreHistoryFields fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreHistoryFields&, const CoreHistoryFields&) = default;
};

enum class CoreHistoryTextChange : std::uint32_t {
    unchanged = 0,
    append = 1,
    replace = 2,
    appendAfterGap = 3,
};

// Another raw value has no case.
std::optional<CoreHistoryTextChange> historyTextChange(std::uint32_t raw);

struct CoreHistoryRecord {
    CoreHistoryEntry entry;
    Bytes metadata; // carried unchanged

    friend bool operator==(const CoreHistoryRecord&, const CoreHistoryRecord&) = default;
};

struct CoreHistoryUpdate {
    CoreHistoryRecord record;
    CoreHistoryFields fields;
    CoreHistoryTextChange change = CoreHistoryTextChange::unchanged;
    Bytes text;

    friend bool operator==(const CoreHistoryUpdate&, const CoreHistoryUpdate&) = default;
};

// Finds an item by its identifier or by the request it is waiting on.
struct CoreHistoryLookup {
    struct Item {
        Bytes id;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct PendingRequest {
        std::string request;
        friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
    };
    std::variant<Item, PendingRequest> key;

    friend bool operator==(const CoreHistoryLookup&, const CoreHistoryLookup&) = default;
};

// The progress of one history build, carried as the writer reports it.
struct CoreHistoryProgress {
    std::uint64_t cursor = 0;
    std::uint64_t preparedCursor = 0;
    std::uint64_t segmentAfter = 0;
    std::uint64_t omittedFrom = 0;
    std::uint64_t omittedThrough = 0;
    bool prepared = false;
    bool partial = false;
    std::int64_t memoryUsed = 0;
    std::int64_t memoryPeak = 0;
    Bytes planDigest;

    friend bool operator==(const CoreHistoryProgress&, const CoreHistoryProgress&) = default;
};

// Where a history writer hands what it produces, synchronously: each item revision as an update,
// and the build's progress. No type here adopts it; the readers only read what such a writer
// stored.
class CoreHistorySink {
  public:
    virtual ~CoreHistorySink() = default;
    virtual void write(const CoreHistoryUpdate& update) = 0;
    virtual void progress(const CoreHistoryProgress& progress) = 0;

  protected:
    CoreHistorySink() = default;
    CoreHistorySink(const CoreHistorySink&) = default;
    CoreHistorySink& operator=(const CoreHistorySink&) = default;
};

// An item that could not be turned into a page entry: its id in lower-case hex and what failed.
class CoreHistoryPageFailure final : public Error {
  public:
    CoreHistoryPageFailure(std::string item, std::string reason)
        : item_(std::move(item)), reason_(std::move(reason)) {}

    const std::string& item() const { return item_; }
    const std::string& failure() const { return reason_; }

    // One sentence naming the item and the reason.
    std::string description() const override;
    std::string_view domain() const override { return "CoreHistoryPageFailure"; }
    int code() const override { return 0; }

  private:
    std::string item_;
    std::string reason_;
};

} // namespace pelko

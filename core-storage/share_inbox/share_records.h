#pragma once

// The values of the share inbox: a saved session that shared items may be sent to, the catalog
// of such sessions that the client application publishes, one offered file, one item waiting in
// the inbox, and the words a sharing front end uses for a refused or failed hand-over. Plain
// values, freely copied between threads; their JSON uses the coder's defaults (field names as
// keys, dates as seconds since 2001, identifiers of the destination as base64, UUIDs upper case).

#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

struct CoreShareDestination {
    CoreSessionTarget target;
    std::string provider;
    std::string project; // the absolute path of the project folder on its host
    std::string host;
    std::string state; // carried and shown, never interpreted
    json::Date updatedAt;

    // "provider · last folder of the project · host".
    std::string label() const;
    // A short project name per target: the last folder, or its parent and it ("a/app") when
    // another project path of the list ends in the same folder. A later entry of the same target
    // replaces an earlier one.
    static std::map<CoreSessionTarget, std::string>
    projectNames(std::span<const CoreShareDestination> destinations);

    boost::json::object toJSON() const;
    // Every key is required; an identifier of another length is CoreSyncError `invalidTarget`.
    static CoreShareDestination fromJSON(const boost::json::value& value, std::string_view path);

    // Texts compare by canonical equivalence, the target and the time exactly.
    friend bool operator==(const CoreShareDestination& a, const CoreShareDestination& b);
};

struct CoreShareFile {
    std::string name;
    std::string mime;
    Bytes data;
};

struct CoreShareEnvelope {
    static constexpr std::int64_t kVersion = 1;
    static constexpr std::size_t kLongestText = 65'536;
    static constexpr std::size_t kMostAttachments = 8;

    std::int64_t version = kVersion;
    Uuid id;
    CoreShareDestination destination;
    std::string text;
    std::vector<CoreAssetDescriptor> attachments;
    json::Date createdAt;

    boost::json::object toJSON() const;
    static CoreShareEnvelope fromJSON(const boost::json::value& value, std::string_view path = {});
    // The bytes of `candidate.json`, and their reading (the JSON layer's errors pass on).
    Bytes encode() const;
    static CoreShareEnvelope decode(ByteView bytes);
    // The rules of an envelope read from the folder `folderName`: version 1, the upper-case id is
    // the folder's name, at most 65,536 bytes of text and 8 attachments, each of the
    // destination's target and with an asset id of its own; CoreDatabaseError `invalidValue`.
    void check(std::string_view folderName) const;

    friend bool operator==(const CoreShareEnvelope& a, const CoreShareEnvelope& b);
};

// The content of `CoreShared/sessions.json`.
struct CoreShareCatalog {
    static constexpr std::int64_t kVersion = 1;
    static constexpr std::size_t kMostSessions = 512;

    std::int64_t version = kVersion;
    std::vector<CoreShareDestination> sessions;

    boost::json::object toJSON() const;
    // The JSON layer's or the target's errors for a file that does not decode.
    static CoreShareCatalog decode(ByteView bytes);
    // CoreDatabaseError `invalidValue` for another version, more than 512 sessions or two of
    // one target.
    void check() const;
};

enum class CoreShareErrorCase { invalidValue, storage };

// The sentences a sharing front end words a refused or failed submission in.
class CoreShareError final : public CaseError<CoreShareErrorCase> {
  public:
    using Case = CoreShareErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreShareError"; }
    std::string_view descriptionKey() const;
};

} // namespace pelko::storage

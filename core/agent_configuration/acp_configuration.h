#pragma once

#include "core/base/error.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// The kind of one configuration option an ACP agent exposes.
enum class CoreACPOptionKind { select, boolean, mode, unsupported };

std::string_view rawValue(CoreACPOptionKind kind);
std::optional<CoreACPOptionKind> acpOptionKind(std::string_view raw);

// One value a select or mode option can take; known by its `value`.
struct CoreACPChoice {
    std::string value;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> group;

    const std::string& id() const { return value; }
    static CoreACPChoice fromJSON(const boost::json::value& json, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPChoice&, const CoreACPChoice&) = default;
};

struct CoreACPOption {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> category;
    CoreACPOptionKind kind = CoreACPOptionKind::unsupported;
    std::optional<std::string> value;
    std::optional<bool> enabled;
    std::vector<CoreACPChoice> choices;

    static CoreACPOption fromJSON(const boost::json::value& json, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPOption&, const CoreACPOption&) = default;
};

// All options of one session at one revision. Any difference in any option or choice makes two
// snapshots unequal: a reviewed change is sent only against an identical live snapshot.
struct CoreACPConfigurationSnapshot {
    std::string revision;
    std::vector<CoreACPOption> options;

    static CoreACPConfigurationSnapshot fromJSON(const boost::json::value& json,
                                                 const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPConfigurationSnapshot&,
                           const CoreACPConfigurationSnapshot&) = default;
};

// What the agent declared about itself when the host initialised it.
struct CoreACPCapabilities {
    bool loadSession = false;
    bool image = false;
    bool audio = false;
    bool embeddedContext = false;
    std::optional<std::string> agentName;
    std::optional<std::string> agentVersion;

    static CoreACPCapabilities fromJSON(const boost::json::value& json, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPCapabilities&, const CoreACPCapabilities&) = default;
};

struct CoreACPConfigurationState {
    std::optional<CoreACPCapabilities> capabilities;
    std::optional<CoreACPConfigurationSnapshot> snapshot;

    static CoreACPConfigurationState fromJSON(const boost::json::value& json,
                                              const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPConfigurationState&,
                           const CoreACPConfigurationState&) = default;
};

// A requested change of one option, or the acknowledgement of an operation.
struct CoreACPConfigurationChange {
    std::string revision;
    std::optional<std::string> id;
    std::optional<CoreACPOptionKind> kind;
    std::optional<std::string> value;
    std::optional<bool> enabled;
    std::optional<std::string> acknowledge;

    // Neither builder checks the option against the snapshot: the host judges the change.
    static CoreACPConfigurationChange setting(const CoreACPConfigurationSnapshot& reviewed,
                                              const CoreACPOption& option,
                                              std::optional<std::string> value,
                                              std::optional<bool> enabled);
    static CoreACPConfigurationChange acknowledgement(std::string operationID,
                                                      const CoreACPConfigurationSnapshot& reviewed);

    static CoreACPConfigurationChange fromJSON(const boost::json::value& json,
                                               const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPConfigurationChange&,
                           const CoreACPConfigurationChange&) = default;
};

// A session's address as configuration records write it.
struct CoreACPWireTarget {
    std::string host;
    std::string session;
    std::string incarnation;

    // Host, session, incarnation; the first text that is not an identity throws its error.
    CoreSessionTarget sessionTarget() const;

    static CoreACPWireTarget fromJSON(const boost::json::value& json, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPWireTarget&, const CoreACPWireTarget&) = default;
};

// The host's record of one change request.
struct CoreACPConfigurationOperation {
    enum class Phase { awaiting, applied, rejected, different };

    std::string id;
    CoreACPWireTarget target;
    CoreACPConfigurationSnapshot reviewed;
    CoreACPConfigurationChange change;
    Phase phase = Phase::awaiting;
    std::optional<std::string> acknowledgedBy;

    static CoreACPConfigurationOperation fromJSON(const boost::json::value& json,
                                                  const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPConfigurationOperation&,
                           const CoreACPConfigurationOperation&) = default;
};

std::string_view rawValue(CoreACPConfigurationOperation::Phase phase);
std::optional<CoreACPConfigurationOperation::Phase> acpOperationPhase(std::string_view raw);

// A session's configuration status as the host reports it.
struct CoreACPConfigurationStatus {
    CoreACPConfigurationState state;
    std::optional<CoreACPConfigurationOperation> pending;
    std::optional<CoreACPConfigurationOperation> operation;

    static CoreACPConfigurationStatus fromJSON(const boost::json::value& json,
                                               const std::string& path = {});
    boost::json::object toJSON() const;
    friend bool operator==(const CoreACPConfigurationStatus&,
                           const CoreACPConfigurationStatus&) = default;
};

enum class CoreACPConfigurationErrorCase { unavailable, changed, uncertain, attempted };

class CoreACPConfigurationError final : public CaseError<CoreACPConfigurationErrorCase> {
  public:
    using Case = CoreACPConfigurationErrorCase;
    using CaseError::CaseError;

    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CoreACPConfigurationError"; }
};

} // namespace pelko

template <> struct std::hash<pelko::CoreACPOptionKind> {
    std::size_t operator()(pelko::CoreACPOptionKind kind) const noexcept {
        return std::hash<std::string_view>{}(pelko::rawValue(kind));
    }
};

template <> struct std::hash<pelko::CoreACPConfigurationOperation::Phase> {
    std::size_t operator()(pelko::CoreACPConfigurationOperation::Phase phase) const noexcept {
        return std::hash<std::string_view>{}(pelko::rawValue(phase));
    }
};

/*
 * Holds the outcome of an update check as a single variant value, so two outcomes cannot be held
 * at once, and an offer or failure text exists just while its alternative does. The controller
 * builds values through the static factories and compares old with new to decide whether observers
 * need telling.
 */
#pragma once

// What the update controller last found, as the dashboard shows it.

#include "host-installation/update_feed/host_update_feed.h"

#include <string>
#include <variant>

namespace pelko {

struct HostUpdateState {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Checking {
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    struct Available {
        HostUpdateOffer offer;
        friend bool operator==(const Available&, const Available&) = default;
    };
    // A check the owner asked for failed; the text is the failure's description for people.
    struct Failed {
        std::string description;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Idle, Checking, UpToDate, Available, Failed> value = Idle{};

    static HostUpdateState idle() { return {Idle{}}; }
    static HostUpdateState checking() { return {Checking{}}; }
    static HostUpdateState upToDate() { return {UpToDate{}}; }
    static HostUpdateState available(HostUpdateOffer offer) {
        return {Available{std::move(offer)}};
    }
    static HostUpdateState failed(std::string description) {
        return {Failed{std::move(description)}};
    }

    bool isChecking() const { return std::holds_alternative<Checking>(value); }
    // Null in the other four alternatives. The pointer aims into value, so do not keep it across
    // an assignment to the state or past its lifetime.
    const HostUpdateOffer* offer() const {
        const auto* available = std::get_if<Available>(&value);
        return available ? &available->offer : nullptr;
    }
    // Compares the alternative first and then its contents, so an available build 42 differs from
    // an available build 43.
    friend bool operator==(const HostUpdateState&, const HostUpdateState&) = default;
};

} // namespace pelko

#pragma once

// One consistent host replacement for tests: a freshly reviewed record of a stopped macOS
// original and the daemon's readouts that belong to it, so that each case changes one field of
// a valid value.
//
//   test_support::HostReplacementFixture f;
//   HostReplacementRecord record = f.record();
//   HostFreshCreation done = f.completeCreation();   // validates against `record`
//   done.host = f.originalHost();                     // ... and now it does not

#include "host-installation/replacement_records/host_replacement_records.h"

#include <string>

namespace pelko::test_support {

struct HostReplacementFixture {
    Uuid id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    std::string home = "/Users/ana";
    // A date of 16 digits that a parser one step off the nearest double reads back differently.
    json::Date createdAt{902429807.6890763};

    static std::string hex(std::size_t bytes, char digit) { return std::string(2 * bytes, digit); }

    std::string operationId() const { return operationIdText(id); }
    std::string originalHost() const { return hex(16, 'a'); }
    std::string originalPublicKey() const { return hex(32, 'b'); }
    std::string freshHost() const { return hex(16, 'c'); }
    std::string freshPublicKey() const { return hex(32, 'd'); }
    std::string originalState() const {
        return home + "/Library/Application Support/Pelko/CoreHost";
    }
    std::string replacementState() const {
        return home + "/Library/Application Support/Pelko/r-" + operationId();
    }

    HostServiceRecord original() const {
        HostServiceRecord o;
        o.name = "sh.pelko.host";
        o.platform = HostServicePlatform::macOS;
        o.binarySHA256 = hex(32, '1');
        o.unit = home + "/Library/LaunchAgents/sh.pelko.host.plist";
        o.stateDirectory = originalState();
        o.unitSHA256 = hex(32, '2');
        o.relay = "https://relay.example.net";
        return o;
    }

    HostDataInspection inspection() const {
        HostDataInspection i;
        i.version = 1;
        i.stateDirectory = originalState();
        i.host = originalHost();
        i.publicKey = originalPublicKey();
        i.clean = false;
        i.counts = {3, 9, 1, 2, 4};
        return i;
    }

    // As the service prepares it: reviewed, no readout, no overrides.
    HostReplacementRecord record() const {
        HostReplacementRecord r;
        r.id = id;
        r.original = original();
        r.originalIdentity = inspection();
        r.replacementName = replacementServiceName(id);
        r.replacementInstallation = home +
                                    "/Library/Application Support/Pelko/Service/"
                                    "host-replacements/" +
                                    id.string() + "/installation";
        r.replacementState = replacementState();
        r.createdAt = createdAt;
        return r;
    }

    // The daemon's first readout: the state directory is being made, no identity yet.
    HostFreshCreation preparingCreation() const {
        HostFreshCreation c;
        c.version = 1;
        c.operationId = operationId();
        c.stateDirectory = replacementState();
        c.originalHost = originalHost();
        c.originalPublicKey = originalPublicKey();
        c.phase = "preparing";
        return c;
    }

    HostFreshCreation completeCreation() const {
        HostFreshCreation c = preparingCreation();
        c.phase = "complete";
        c.directoryDevice = 16777230;
        c.directoryInode = 4242;
        c.host = freshHost();
        c.publicKey = freshPublicKey();
        return c;
    }
};

} // namespace pelko::test_support

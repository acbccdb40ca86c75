#pragma once

// Builds enrollment invitation JSON and links for tests from their fields, so that each case
// changes one field of a valid invitation. Each field holds its member's raw JSON text, or
// nothing to leave the member out. Header-only and free of the engine's libraries, like the
// trust record builder it embeds for version 3.
//
//   InvitationBuilder b;               // version 1, direct and version-2 relay endpoints
//   b.permission = "\"View\"";          // ... now refused
//   std::string json = b.json();
//   std::string link = b.link();        // "pelko://enroll/v1#" + base64url of the JSON

#include "native/testing/trust_record_builder.h"

#include <cstdint>
#include <optional>
#include <sodium.h>
#include <string>

namespace pelko::test_support {

struct InvitationBuilder {
    using Member = std::optional<std::string>;

    int layout = 1; // 1: every key at the top; 3: "enrollment" and "trust"
    Member version = std::string("1");
    Member permission = quoted("control");
    Member host = quoted(hex(std::string(16, '\x11')));
    Member hostPublicKey = quoted(hex(std::string(32, '\x66')));
    Member inviteId = quoted(hex(std::string(16, '\x77')));
    Member psk = quoted(hex(std::string(32, '\x88')));
    Member expiresAt = std::string("2000000000");
    Member name = quoted("Office");

    Member direct = std::string(R"({"version":1,"port":7443,"address":"office.local"})");

    // The relay endpoint; `relay` replaces the whole object when set.
    bool hasRelay = true;
    Member relay;
    Member relayVersion = std::string("2");
    Member relayUrl = quoted("wss://relay.example/v2");
    Member relayRoute; // nothing: the route of the epoch and key below
    Member relayEpoch = std::string("5");
    Member relayAuthPublicKey = quoted(hex(std::string(32, '\x99')));

    // Version 3: members added at the top level, and the trust proof.
    std::string topLevelExtra; // e.g. R"("psk":null)"
    TrustRecordBuilder record; // host 0x11, candidate key 0x66, as above
    Member trust;              // replaces the whole "trust" object when set
    Member trustVersion = std::string("1");
    Member trustContext; // nothing: the record's base64url
    Member trustDigest;  // nothing: the record's digest in lower case

    // A valid version-3 invitation.
    static InvitationBuilder version3() {
        InvitationBuilder b;
        b.layout = 3;
        b.version = "3";
        return b;
    }

    std::string json() const {
        std::string payload;
        add(payload, "permission", permission);
        add(payload, "host", host);
        add(payload, "host_public_key", hostPublicKey);
        add(payload, "invite_id", inviteId);
        add(payload, "psk", psk);
        add(payload, "expires_at", expiresAt);
        add(payload, "direct", direct);
        if (hasRelay)
            add(payload, "relay", relay ? relay : relayJSON());
        add(payload, "name", name);
        std::string root;
        add(root, "version", version);
        if (layout == 1) {
            root += (root.empty() ? "" : ",") + payload;
        } else {
            if (!topLevelExtra.empty())
                root += (root.empty() ? "" : ",") + topLevelExtra;
            add(root, "enrollment", "{" + payload + "}");
            add(root, "trust", trust ? trust : trustJSON());
        }
        return "{" + root + "}";
    }

    std::string link(int linkVersion = 0) const {
        const int v = linkVersion != 0 ? linkVersion : layout;
        return "pelko://enroll/v" + std::to_string(v) + "#" + base64url(json());
    }

    std::string relayJSON() const {
        std::string r;
        add(r, "version", relayVersion);
        add(r, "url", relayUrl);
        add(r, "route", relayRoute ? relayRoute : quoted(hex(route())));
        add(r, "epoch", relayEpoch);
        add(r, "auth_public_key", relayAuthPublicKey);
        return "{" + r + "}";
    }

    std::string trustJSON() const {
        const TrustRecordBuilder::Bytes bytes = record.build();
        const TrustRecordBuilder::Bytes digest = record.digest();
        std::string t;
        add(t, "version", trustVersion);
        add(t, "context",
            trustContext ? trustContext
                         : quoted(base64url(std::string(bytes.begin(), bytes.end()))));
        add(t, "digest",
            trustDigest ? trustDigest : quoted(hex(std::string(digest.begin(), digest.end()))));
        return "{" + t + "}";
    }

    // The version-2 route of the epoch and key fields, read back from their JSON texts.
    std::string route() const {
        const std::uint32_t epoch =
            relayEpoch ? static_cast<std::uint32_t>(std::stoul(*relayEpoch)) : 0;
        std::string input = "pelko-relay-route-v2";
        input += '\x02';
        for (int shift = 24; shift >= 0; shift -= 8)
            input += static_cast<char>(epoch >> shift);
        input += unhex(relayAuthPublicKey ? relayAuthPublicKey->substr(1, 64) : "");
        unsigned char digest[32];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size());
        return std::string(reinterpret_cast<const char*>(digest), 16);
    }

    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 0x0f];
        }
        return out;
    }

    static std::string base64url(const std::string& bytes) {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string out;
        std::uint32_t pending = 0;
        int bits = 0;
        for (unsigned char c : bytes) {
            pending = pending << 8 | c;
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                out += alphabet[pending >> bits & 0x3f];
            }
        }
        if (bits > 0)
            out += alphabet[pending << (6 - bits) & 0x3f];
        return out;
    }

  private:
    static void add(std::string& out, const char* key, const Member& value) {
        if (!value)
            return;
        out += (out.empty() ? "\"" : ",\"") + std::string(key) + "\":" + *value;
    }

    static std::string unhex(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        return out;
    }
};

} // namespace pelko::test_support

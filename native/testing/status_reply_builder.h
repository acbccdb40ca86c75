/*
 * Serializes a reply in two layers: an ordered list of named raw texts that prints itself as one
 * JSON object, and a builder holding one such object for the reply plus a list of them for its
 * pending requests. A factory fills both with values for a given provider; a test edits them, and
 * the lists are joined into text only when the reply is finally asked for. Nothing is parsed,
 * escaped or validated on the way, so malformed or mistyped members reach the code under test
 * exactly as set. The decision command is made from the same target and request id, so it matches
 * an unedited reply.
 */
#pragma once

// Builds a host's "session.status" reply with one pending request for tests of the request
// review and the decision check: a realistic reply per agent provider, whose members a case
// changes one at a time. Each member holds its raw JSON text, in the order it was set.
//
//   StatusReplyBuilder reply = StatusReplyBuilder::question(kCodex);
//   reply.request().set("state", "\"answered\"");     // ... the review now finds it changed
//   std::string json = reply.json();

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <pelko/status.h>
#include <string>
#include <utility>
#include <vector>

namespace pelko::test_support {

// An object's members as raw JSON texts, in order.
struct JsonMembers {
    std::vector<std::pair<std::string, std::string>> members;

    // Replaces the raw text of an existing name where it stands, so editing a member does not move
    // it; a new name goes to the end. Because of this, members added through here have unique
    // names. To test duplicate names, push into `members` directly.
    JsonMembers& set(const std::string& name, std::string raw) {
        for (auto& member : members) {
            if (member.first == name) {
                member.second = std::move(raw);
                return *this;
            }
        }
        members.emplace_back(name, std::move(raw));
        return *this;
    }
    // Removes the member whatever its value; a name that is not there leaves the object as it was.
    JsonMembers& erase(const std::string& name) {
        std::erase_if(members, [&](const auto& member) { return member.first == name; });
        return *this;
    }
    std::string json() const {
        std::string out = "{";
        for (const auto& [name, raw] : members) {
            // The text is just the opening brace until the first member is written, so a size
            // above 1 means a comma is due.
            if (out.size() > 1)
                out += ",";
            out += "\"" + name + "\":" + raw;
        }
        return out + "}";
    }
};

// Adds the quotation marks and nothing else: a quote, backslash or control character in the text
// must already be escaped by the caller.
inline std::string quotedText(const std::string& text) {
    return "\"" + text + "\"";
}

inline const char* agentProviderName(std::uint32_t provider) {
    static const char* const names[] = {"claude", "acp", "codex", "opencode"};
    // The bound keeps a provider number past the table from reading outside it; such a reply names
    // its provider "unknown".
    return provider < 4 ? names[provider] : "unknown";
}

// Each provider's own question payload, as its agent asks one question with two options.
inline std::string realisticQuestionInput(std::uint32_t provider) {
    switch (provider) {
    case 0:
        return R"({"questions":[{"question":"Which database should the migration target?",)"
               R"("header":"Database","multiSelect":false,"options":[{"label":"SQLite",)"
               R"("description":"Keep the local file"},{"label":"Postgres",)"
               R"("description":"Use the shared server"}]}]})";
    case 2:
        return R"({"pelkoQuestionMode":"tool","questions":[{"id":"db_choice",)"
               R"("question":"Which database should the migration target?","header":"Database",)"
               R"("isOther":false,"isSecret":false,"options":[{"label":"SQLite",)"
               R"("description":"Keep the local file"},{"label":"Postgres",)"
               R"("description":"Use the shared server"}]}]})";
    case 3:
        return R"({"pelkoOpenCodeQuestion":{"sessionID":"ses_7f2a"},"questions":[{)"
               R"("question":"Which database should the migration target?","header":"Database",)"
               R"("multiSelect":false,"isOther":false,"options":[{"label":"SQLite",)"
               R"("description":"Keep the local file"},{"label":"Postgres",)"
               R"("description":"Use the shared server"}]}]})";
    default:
        // Provider 1 and numbers above 3 come here. This payload has a question text but no header
        // and no options.
        return R"({"sessionUpdate":"question","questions":[{"question":"Proceed?"}]})";
    }
}

// Each provider's own approval details, approvable as they stand.
inline std::string realisticApprovalInput(std::uint32_t provider) {
    switch (provider) {
    case 0:
        return R"({"tool_name":"Bash","input":{"command":"rm -rf build","description":"Clean"}})";
    case 1:
        return R"({"toolCall":{"toolCallId":"call_12","title":"Run the tests","kind":"execute",)"
               R"("rawInput":{"command":"make test"},"content":[]}})";
    case 2:
        return R"({"command":"cargo test","cwd":"/home/owner/project",)"
               R"("pelkoReview":{"complete":true,"summary":"Runs the test suite"}})";
    // Takes provider 3 as well as numbers the table of names does not know.
    default:
        return R"({"permission":"bash","patterns":["git push *"],"title":"git push origin"})";
    }
}

struct StatusReplyBuilder {
    std::uint32_t provider = 0;
    JsonMembers top;
    std::vector<JsonMembers> entries; // pending requests; the reviewed one is `entries[reviewed]`
    // Must stay below `entries.size()`, since `request()` indexes without a check. A case that
    // inserts or removes entries before the reviewed one has to move it too.
    std::size_t reviewed = 1;

    static constexpr const char* kRequestID = "toolu_01HvQ8";

    // The three ids count up from different starts (host a0 to af, session 10 to 1f, incarnation
    // 01 to 10), so swapped fields or reversed bytes give a different target.
    static pelko_target target() {
        pelko_target t;
        for (int i = 0; i < 16; ++i) {
            t.host[i] = static_cast<std::uint8_t>(0xa0 + i);
            t.session[i] = static_cast<std::uint8_t>(0x10 + i);
            t.incarnation[i] = static_cast<std::uint8_t>(0x01 + i);
        }
        return t;
    }

    // Reads exactly 16 bytes and gives 32 lowercase digits, high half first: 0xa0 becomes "a0".
    static std::string hexOf(const std::uint8_t* bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < 16; ++i) {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
        return out;
    }

    static std::string targetJSON(const pelko_target& t) {
        return R"({"host":")" + hexOf(t.host) + R"(","session":")" + hexOf(t.session) +
               R"(","incarnation":")" + hexOf(t.incarnation) + R"("})";
    }

    // The order of the `set` calls is the order of the members in the reply. Both kinds of request
    // share everything but kind, input and confirmation label.
    static StatusReplyBuilder make(std::uint32_t provider, bool question) {
        StatusReplyBuilder b;
        b.provider = provider;
        b.top.set("ok", "true")
            .set("target", targetJSON(target()))
            .set("provider", quotedText(agentProviderName(provider)))
            .set("state", quotedText("waiting"))
            .set("title", quotedText("Migrate the settings store"))
            .set("cwd", quotedText("/home/owner/project"));
        // An already approved request comes first, so code that takes the first entry instead of
        // looking for the right one picks the wrong id and state.
        JsonMembers earlier;
        earlier.set("id", quotedText("toolu_00Zx41"))
            .set("kind", quotedText("approval"))
            .set("state", quotedText("approved"))
            .set("input", realisticApprovalInput(provider));
        JsonMembers request;
        request.set("id", quotedText(kRequestID))
            .set("kind", quotedText(question ? "question" : "approval"))
            .set("state", quotedText("pending"))
            .set("input",
                 question ? realisticQuestionInput(provider) : realisticApprovalInput(provider))
            .set("confirmation_label", quotedText(question ? "Answer" : "Allow"))
            .set("risk_reason", quotedText("Changes files outside the project"))
            .set("veto_seconds_left", "42");
        // The order here must agree with the default of `reviewed`, which is 1.
        b.entries = {earlier, request};
        b.top.set("usage", R"({"input_tokens":18234,"output_tokens":912,"cost_usd":0.0731})");
        return b;
    }
    static StatusReplyBuilder question(std::uint32_t provider) { return make(provider, true); }
    static StatusReplyBuilder approval(std::uint32_t provider) { return make(provider, false); }

    // The reference points into `entries`, so it dangles once that vector grows or is reassigned;
    // fetch it again after such a change.
    JsonMembers& request() { return entries[reviewed]; }

    std::string json() const {
        std::string pending = "[";
        for (const auto& entry : entries) {
            if (pending.size() > 1)
                pending += ",";
            pending += entry.json();
        }
        pending += "]";
        // Works on a copy, so the generated list never enters `top` and later edits to `entries`
        // show in the next call.
        JsonMembers whole = top;
        bool placed = false;
        for (auto& member : whole.members) {
            // A "pending_requests" member that a case put into `top` marks the position of the
            // list; its own raw text is overwritten. With `omitPending` set it is written as it
            // stands, which is how a case supplies a malformed list.
            if (member.first == "pending_requests" && !omitPending) {
                member.second = pending;
                placed = true;
            }
        }
        // With no position marked, the list goes to index 3: after ok, target and provider, before
        // state. The minimum keeps the insertion within bounds when a case has erased members, so
        // with two left it goes at the end.
        if (!placed && !omitPending)
            whole.members.emplace(
                whole.members.begin() +
                    static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, whole.members.size())),
                "pending_requests", pending);
        return whole.json();
    }

    bool omitPending = false;
};

// A decision command as the engine encodes it for the reviewed request.
inline JsonMembers decisionCommand(const std::string& op) {
    JsonMembers command;
    command.set("command_id", quotedText("5b0e7c1d-3f7a-4d8e-9a51-1c2f3e4d5a6b"))
        .set("target", StatusReplyBuilder::targetJSON(StatusReplyBuilder::target()))
        .set("provider_request_id", quotedText(StatusReplyBuilder::kRequestID))
        .set("op", quotedText(op));
    return command;
}

} // namespace pelko::test_support

#pragma once

// Builds the host's replies to "repo.status", "repo.forge", "repo.ship" and "host.ports" for tests,
// fuzz seeds and benchmarks: a realistic reply whose members a case changes one at a time, each
// member kept as its raw JSON text in the order it was set.
//
//   RepoStatusReplyBuilder reply;
//   reply.repo.set("files", "[]");
//   std::string json = reply.json();

#include "native/testing/status_reply_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/status.h>
#include <string>

namespace pelko::test_support {

inline constexpr const char* kRepoRequestId = "req-7f2a";

// The session every fixture is addressed to: host 0x11…, session 0x22…, incarnation 0x33….
inline pelko_target repoFixtureTarget() {
    pelko_target target{};
    std::memset(target.host, 0x11, 16);
    std::memset(target.session, 0x22, 16);
    std::memset(target.incarnation, 0x33, 16);
    return target;
}

inline std::string repoTargetJson(char host = '1', char session = '2', char incarnation = '3') {
    return JsonMembers{}
        .set("host", quotedText(std::string(32, host)))
        .set("session", quotedText(std::string(32, session)))
        .set("incarnation", quotedText(std::string(32, incarnation)))
        .json();
}

// The envelope of a reply the host answered with "ok": true.
inline JsonMembers repoEnvelope() {
    return JsonMembers{}
        .set("id", quotedText(kRepoRequestId))
        .set("ok", "true")
        .set("target", repoTargetJson());
}

// A refusal: "ok" false with the host's code and nothing else.
inline std::string repoRefusal(const std::string& code) {
    return JsonMembers{}
        .set("id", quotedText(kRepoRequestId))
        .set("ok", "false")
        .set("error", quotedText(code))
        .json();
}

// One changed file as the host lists it.
inline std::string repoFile(const std::string& path, const char* status = "modified", int added = 3,
                            int removed = 1) {
    return JsonMembers{}
        .set("path", quotedText(path))
        .set("status", quotedText(status))
        .set("added", std::to_string(added))
        .set("removed", std::to_string(removed))
        .set("binary", "false")
        .set("uncommitted", "true")
        .json();
}

// A JSON array of `count` entries made by `entry(i)`.
template <typename Entry> std::string repoArray(std::size_t count, Entry entry) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            out += ",";
        out += entry(i);
    }
    return out + "]";
}

// Files spread over a few folders, as a busy working tree shows them.
inline std::string repoFiles(std::size_t count) {
    static const char* const folders[] = {"src/session", "native/src", "docs", "tests/unit"};
    static const char* const states[] = {"modified", "added", "untracked", "deleted"};
    return repoArray(count, [](std::size_t i) {
        return repoFile(std::string(folders[i % 4]) + "/file_" + std::to_string(i) + ".cpp",
                        states[i % 4], static_cast<int>(i % 40), static_cast<int>(i % 7));
    });
}

// A unified diff of about `bytes` bytes, with the quotes and tabs a real one holds.
inline std::string repoDiffText(std::size_t bytes) {
    std::string text = "diff --git a/src/main.cpp b/src/main.cpp\n@@ -1,4 +1,5 @@\n";
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += line % 3 == 0 ? "+\tstd::string name = \"session\";\n"
                              : " int value = compute(a, b); // unchanged\n";
    }
    text.resize(bytes);
    return text;
}

// Escapes a text for a JSON string (the fixtures' own texts need only these).
inline std::string repoJsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

inline bool repoHasMember(const JsonMembers& object, const std::string& name) {
    for (const auto& member : object.members) {
        if (member.first == name)
            return true;
    }
    return false;
}

struct RepoStatusReplyBuilder {
    JsonMembers root = repoEnvelope();
    JsonMembers repo = JsonMembers{}
                           .set("branch", quotedText("feature/review"))
                           .set("head", quotedText(std::string(40, 'a')))
                           .set("upstream", quotedText("origin/feature/review"))
                           .set("upstream_ahead", "2")
                           .set("upstream_behind", "0")
                           .set("base", quotedText("origin/main"))
                           .set("base_branch", quotedText("main"))
                           .set("merge_base", quotedText(std::string(40, 'b')))
                           .set("ahead", "3")
                           .set("behind", "1")
                           .set("mergeable", quotedText("clean"))
                           .set("files", repoFiles(2));

    // A "repo" the case set at the root stands in place of `repo`.
    std::string json() const {
        JsonMembers reply = root;
        // "repo" goes before a "diff" the case may have set at the root.
        reply.erase("diff");
        if (!repoHasMember(root, "repo"))
            reply.set("repo", repo.json());
        for (const auto& [name, raw] : root.members) {
            if (name == "diff")
                reply.set(name, raw);
        }
        return reply.json();
    }
};

// A busy working tree's status: `files` changed files, a conflict, a destructive push, a draft
// and a diff of `diff_bytes`, as the benchmarks read it.
inline RepoStatusReplyBuilder repoBusyStatus(std::size_t files, std::size_t diff_bytes) {
    RepoStatusReplyBuilder builder;
    builder.repo.set("files", repoFiles(files))
        .set("files_omitted", "0")
        .set("uncommitted", std::to_string(files / 2))
        .set("conflicts", R"([{"path":"src/session/file_0.cpp","hunks":"<<<<<<< ours"}])")
        .set("push", R"({"remote":"origin","branch":"feature/review",)"
                     R"("url":"https://forge.example.com/team/app.git",)"
                     R"("risk":{"level":"destructive","action":"Force push","reason":"Rewrites"}})")
        .set("revision", quotedText(std::string(64, 'e')))
        .set("draft", R"({"subject":"Read the session list","body":"Why.","from_agent":true})");
    builder.root.set(
        "diff", "{\"path\":\"src/main.cpp\",\"text\":" + repoJsonString(repoDiffText(diff_bytes)) +
                    ",\"binary\":false,\"untracked\":false,\"truncated\":false}");
    return builder;
}

inline std::string repoCheck(const std::string& name, const char* state = "passed") {
    return JsonMembers{}
        .set("name", quotedText(name))
        .set("workflow", quotedText("ci"))
        .set("state", quotedText(state))
        .set("url", quotedText("https://ci.example.com/runs/1"))
        .set("run", "1")
        .json();
}

struct RepoForgeReplyBuilder {
    JsonMembers root = repoEnvelope();
    JsonMembers pr =
        JsonMembers{}
            .set("number", "42")
            .set("url", quotedText("https://forge.example.com/team/app/pull/42"))
            .set("title", quotedText("Review the session list"))
            .set("state", quotedText("OPEN"))
            .set("draft", "false")
            .set("base", quotedText("main"))
            .set("head", quotedText("feature/review"))
            .set("mergeable", quotedText("MERGEABLE"))
            .set("review", quotedText("APPROVED"))
            .set("checks", "[" + repoCheck("build") + "," + repoCheck("lint", "running") + "]")
            .set("passed", "1")
            .set("failed", "0")
            .set("running", "1");
    bool has_pr = true;
    bool has_forge = true;

    // A "forge" the case set at the root stands in place of the built one.
    std::string json() const {
        JsonMembers forge;
        if (has_pr)
            forge.set("pr", pr.json());
        JsonMembers reply = root;
        if (has_forge && !repoHasMember(root, "forge"))
            reply.set("forge", forge.json());
        return reply.json();
    }
};

inline constexpr const char* kRepoCommandId = "7D444840-9DC0-11D1-B245-5FFDCE74FAD2";

// A reply to "repo.ship": a receipt at the root and, unless `has_ship` is cleared, the step.
struct RepoShipReplyBuilder {
    JsonMembers root = JsonMembers{}
                           .set("id", quotedText(kRepoRequestId))
                           .set("ok", "true")
                           .set("command_id", quotedText(kRepoCommandId))
                           .set("target", repoTargetJson())
                           .set("state", quotedText("dispatched"));
    JsonMembers ship = JsonMembers{}
                           .set("action", quotedText("push"))
                           .set("state", quotedText("done"))
                           .set("sha", quotedText(std::string(40, 'c')))
                           .set("branch", quotedText("feature/review"))
                           .set("remote", quotedText("origin"))
                           .set("detail", quotedText("Pushed 3 commits."));
    bool has_ship = true;

    std::string json() const {
        JsonMembers reply = root;
        if (has_ship && !repoHasMember(root, "ship"))
            reply.set("ship", ship.json());
        return reply.json();
    }
};

// One listening socket as the host lists it.
inline JsonMembers repoSocket(int port = 8080, int pid = 4242) {
    return JsonMembers{}
        .set("port", std::to_string(port))
        .set("ipv6", "true")
        .set("loopback", "true")
        .set("pid", std::to_string(pid))
        .set("process", quotedText("node"))
        .set("target", repoTargetJson())
        .set("agent", quotedText("builder"))
        .set("project", quotedText("/home/owner/app"))
        .set("http", "true");
}

// A reply to "host.ports" naming the fixture's host.
struct HostPortsReplyBuilder {
    JsonMembers root = JsonMembers{}
                           .set("id", quotedText(kRepoRequestId))
                           .set("ok", "true")
                           .set("host", quotedText(std::string(32, '1')))
                           .set("ports", "[" + repoSocket().json() + "," +
                                             repoSocket(5432, 77)
                                                 .erase("target")
                                                 .erase("agent")
                                                 .erase("project")
                                                 .erase("http")
                                                 .set("ipv6", "false")
                                                 .json() +
                                             "]");

    std::string json() const { return root.json(); }
};

} // namespace pelko::test_support

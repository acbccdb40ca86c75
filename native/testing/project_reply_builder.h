#pragma once

// Builds the native project request record and the host's project reply bodies for tests, so
// that each case states only what it changes. Header-only and free of the engine's headers.
//
//   ProjectRequestFixture request;          // a listing of the project root
//   request.after = 20;
//   std::string body = listReply(request, {{"a.c", "file"}}, 3, 33);

#include <cstdint>
#include <cstring>
#include <optional>
#include <pelko/project.h>
#include <string>
#include <utility>
#include <vector>

namespace pelko::test_support {

inline std::string projectTargetJson() {
    return R"({"host":")" + std::string(32, '1') + R"(","session":")" + std::string(32, '2') +
           R"(","incarnation":")" + std::string(32, '3') + R"("})";
}

// The request as the bindings fill it; `record()` points into this object.
struct ProjectRequestFixture {
    uint32_t query = PELKO_PROJECT_LIST;
    std::string id = "5f0c6d3e-9a41-4b7e-8d2c-1f3a5b7c9d0e";
    std::string path;
    std::string revision;
    uint64_t after = 0;
    uint64_t offset = 0;
    std::vector<uint8_t> seen; // 32 bytes per digest
    std::string search;
    pelko_project_progress progress{};

    pelko_project_request record() const {
        pelko_project_request r{};
        r.query = query;
        std::memset(r.target.host, 0x11, 16);
        std::memset(r.target.session, 0x22, 16);
        std::memset(r.target.incarnation, 0x33, 16);
        r.id = bytes(id);
        r.path = bytes(path);
        r.revision = bytes(revision);
        r.after = after;
        r.offset = offset;
        r.seen = seen.empty() ? nullptr : seen.data();
        r.seen_count = seen.size() / 32;
        r.search = bytes(search);
        r.progress = progress;
        return r;
    }

  private:
    static pelko_native_bytes bytes(const std::string& s) {
        return pelko_native_bytes{s.empty() ? nullptr : reinterpret_cast<const uint8_t*>(s.data()),
                                  static_cast<ptrdiff_t>(s.size())};
    }
};

// The members an "ok" reply shares, for the request's id and path; `rest` follows them.
inline std::string okReply(const ProjectRequestFixture& request, const std::string& revision,
                           const std::string& rest) {
    return R"({"id":")" + request.id + R"(","ok":true,"target":)" + projectTargetJson() +
           R"(,"path":")" + request.path + R"(","revision":")" + revision + "\"" + rest + "}";
}

inline std::string refusalReply(const ProjectRequestFixture& request, const std::string& code) {
    return R"({"id":")" + request.id + R"(","ok":false,"error":")" + code + R"("})";
}

struct ProjectEntryFixture {
    std::string name;
    std::string kind = "file";
};

inline std::string listReply(const ProjectRequestFixture& request,
                             const std::vector<ProjectEntryFixture>& entries, uint64_t omitted = 0,
                             std::optional<uint64_t> next_after = std::nullopt,
                             const std::string& revision = "rev-1") {
    std::string list;
    for (const auto& e : entries) {
        list += std::string(list.empty() ? "" : ",") + R"({"name":")" + e.name + R"(","kind":")" +
                e.kind + R"("})";
    }
    std::string rest = R"(,"entries":[)" + list + R"(],"omitted_names":)" + std::to_string(omitted);
    if (next_after)
        rest += R"(,"next_after":)" + std::to_string(*next_after);
    return okReply(request, revision, rest);
}

inline std::string fileReply(const ProjectRequestFixture& request, uint64_t size, uint64_t offset,
                             const std::string& text, bool binary = false,
                             std::optional<uint64_t> next_offset = std::nullopt,
                             const std::string& revision = "rev-1") {
    std::string rest = R"(,"size":)" + std::to_string(size) + R"(,"offset":)" +
                       std::to_string(offset) + R"(,"text":")" + text + R"(","binary":)" +
                       (binary ? "true" : "false");
    if (next_offset)
        rest += R"(,"next_offset":)" + std::to_string(*next_offset);
    return okReply(request, revision, rest);
}

} // namespace pelko::test_support

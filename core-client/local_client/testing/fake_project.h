#pragma once

// A session's project on the fake host: directories as pages of entries and files as texts,
// answered to "project.list" and "project.read" the way a host pages them, so the native project
// reader accepts every answer. A request under another revision than the project's is refused
// with "ProjectChanged", an unknown directory, file or cursor with "NotFound" or
// "InvalidProjectCursor".
//
//   pelko::test_support::FakeProject project;
//   project.directories[""] = FakeProject::paged({{"src", "directory"}, {"a.c", "file"}}, 128);
//   project.files["a.c"] = "int main;";
//   project.serve(host);

#include "core-client/local_client/testing/fake_host.h"

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelko::test_support {

struct FakeProject {
    struct Entry {
        std::string name;
        std::string kind = "file";
    };
    struct Page {
        std::vector<Entry> entries;
        std::uint64_t omitted = 0; // names of this page left out as not Unicode
    };
    // A directory is its pages in order; each page's cursor counts the entries and omitted
    // names of the pages before it.
    using Directory = std::vector<Page>;

    std::map<std::string, Directory> directories;
    std::map<std::string, std::string> files;
    std::string revision = "rev-1";
    // The bytes of one window of a file.
    std::uint64_t window = 4096;

    // `entries` in pages of `perPage`; an empty list is one empty page.
    static Directory paged(const std::vector<Entry>& entries, std::size_t perPage) {
        Directory directory;
        for (std::size_t at = 0; at < entries.size(); at += perPage) {
            const auto end = entries.begin() +
                             static_cast<std::ptrdiff_t>(std::min(entries.size(), at + perPage));
            directory.push_back(
                Page{std::vector<Entry>(entries.begin() + static_cast<std::ptrdiff_t>(at), end)});
        }
        if (directory.empty())
            directory.push_back(Page{});
        return directory;
    }
    // `count` files named `stem` and a number from 0.
    static std::vector<Entry> numbered(const std::string& stem, std::size_t count,
                                       const std::string& kind = "file") {
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < count; ++i)
            entries.push_back({stem + std::to_string(i), kind});
        return entries;
    }

    // Answers both requests on `host` from a copy of the project as it is now; serve again after
    // a change.
    void serve(FakeHost& host) const {
        auto project = std::make_shared<const FakeProject>(*this);
        host.on("project.list", [project](const FakeHost::Request& r) { return project->list(r); });
        host.on("project.read", [project](const FakeHost::Request& r) { return project->read(r); });
    }

    FakeHost::Action list(const FakeHost::Request& r) const {
        if (auto refused = changed(r))
            return *refused;
        const std::string path = text(r, "path");
        const auto found = directories.find(path);
        if (found == directories.end())
            return FakeHost::refuse(r, "NotFound");
        const std::uint64_t after = number(r, "after");
        std::uint64_t cursor = 0;
        for (std::size_t i = 0; i < found->second.size(); ++i) {
            const Page& page = found->second[i];
            const std::uint64_t next = cursor + page.entries.size() + page.omitted;
            if (cursor == after) {
                boost::json::array entries;
                for (const auto& entry : page.entries)
                    entries.push_back({{"name", entry.name}, {"kind", entry.kind}});
                boost::json::object fields = common(r, path);
                fields["entries"] = std::move(entries);
                fields["omitted_names"] = page.omitted;
                if (i + 1 < found->second.size())
                    fields["next_after"] = next;
                return FakeHost::ok(r, std::move(fields));
            }
            cursor = next;
        }
        return FakeHost::refuse(r, "InvalidProjectCursor");
    }

    // A read without "offset" is a reference's read of the whole file.
    FakeHost::Action read(const FakeHost::Request& r) const {
        if (auto refused = changed(r))
            return *refused;
        const std::string path = text(r, "path");
        const auto found = files.find(path);
        if (found == files.end())
            return FakeHost::refuse(r, "NotFound");
        const std::string& content = found->second;
        const std::uint64_t offset = number(r, "offset");
        if (offset > content.size())
            return FakeHost::refuse(r, "InvalidProjectCursor");
        const bool whole = !r.body.contains("offset");
        const std::string part =
            whole ? content : content.substr(static_cast<std::size_t>(offset), window);
        boost::json::object fields = common(r, path);
        fields["size"] = content.size();
        fields["offset"] = offset;
        fields["text"] = part;
        fields["binary"] = false;
        if (offset + part.size() < content.size())
            fields["next_offset"] = offset + part.size();
        return FakeHost::ok(r, std::move(fields));
    }

  private:
    static std::string text(const FakeHost::Request& r, const char* key) {
        const auto* found = r.body.if_contains(key);
        return found && found->is_string() ? std::string(found->get_string()) : std::string();
    }
    static std::uint64_t number(const FakeHost::Request& r, const char* key) {
        const auto* found = r.body.if_contains(key);
        return found && found->is_number() ? found->to_number<std::uint64_t>() : 0;
    }
    std::optional<FakeHost::Action> changed(const FakeHost::Request& r) const {
        if (r.body.contains("revision") && text(r, "revision") != revision)
            return FakeHost::refuse(r, "ProjectChanged");
        return std::nullopt;
    }
    boost::json::object common(const FakeHost::Request& r, const std::string& path) const {
        return {{"target", FakeHost::targetOf(r)}, {"path", path}, {"revision", revision}};
    }
};

} // namespace pelko::test_support

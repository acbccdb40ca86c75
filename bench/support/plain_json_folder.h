#pragma once

// The floor a journal listing is measured against: list the folder, then open, read and parse
// every ".json" file with plain system calls and none of the journal's checks.
//
//   PlainJSONFolder plain(folder, kFileBytes + 1);
//   plain.forEach([&](const boost::json::value& value) { ids.push_back(...); });

#include "core/json/json_reader.h"

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelko::bench {

class PlainJSONFolder {
  public:
    // `bufferBytes` is one more than the largest file, so that a single read takes it whole.
    PlainJSONFolder(std::filesystem::path folder, std::size_t bufferBytes)
        : folder_(std::move(folder)), buffer_(bufferBytes) {}

    template <class Each> void forEach(Each&& each) {
        DIR* listing = ::opendir(folder_.c_str());
        while (const dirent* entry = ::readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name.size() <= 5 || !name.ends_with(".json"))
                continue;
            int fd = ::open((folder_ / name).c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t got = ::read(fd, buffer_.data(), buffer_.size());
            ::close(fd);
            each(json::parse(std::string_view(buffer_.data(), static_cast<std::size_t>(got))));
        }
        ::closedir(listing);
    }

  private:
    std::filesystem::path folder_;
    std::vector<char> buffer_;
};

} // namespace pelko::bench

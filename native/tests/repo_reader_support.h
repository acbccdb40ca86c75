// Calls a repository reply reader the way the engine does, with the reply in a buffer of its
// exact size (so a read past it is caught) and the record filled with a pattern first, so that a
// refused reply can be shown to have written nothing.
#pragma once

#include "native/testing/repo_reply_builder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/repo.h>
#include <string>
#include <vector>

namespace pelko::test_support {

constexpr std::size_t kReaderScratch = 6291456;
constexpr std::uint8_t kFill = 0xA5;

template <typename Record>
using RepoReader = pelko_status (*)(const pelko_target*, const uint8_t*, size_t, const uint8_t*,
                                    size_t, void*, size_t, Record*);

template <typename Record> struct RepoRead {
    pelko_status status = 0;
    Record record{};
    std::vector<std::uint8_t> scratch; // the record's texts and arrays point in here
};

template <typename Record>
std::unique_ptr<RepoRead<Record>> readRepoReply(RepoReader<Record> reader, const std::string& reply,
                                                std::size_t scratch_len = kReaderScratch,
                                                const std::string& id = kRepoRequestId,
                                                const pelko_target& target = repoFixtureTarget()) {
    auto read = std::make_unique<RepoRead<Record>>();
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[reply.empty() ? 1 : reply.size()]);
    std::memcpy(bytes.get(), reply.data(), reply.size());
    read->scratch.assign(scratch_len, 0);
    std::memset(&read->record, kFill, sizeof read->record);
    read->status =
        reader(&target, reinterpret_cast<const std::uint8_t*>(id.data()), id.size(),
               reply.empty() ? nullptr : bytes.get(), reply.size(),
               read->scratch.empty() ? nullptr : read->scratch.data(), scratch_len, &read->record);
    if (read->status != PELKO_OK) {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&read->record);
        for (std::size_t i = 0; i < sizeof read->record; ++i) {
            if (raw[i] != kFill) {
                ADD_FAILURE() << "a refused reply wrote byte " << i << " of the record";
                break;
            }
        }
    }
    return read;
}

// The statuses a reply reads with as the scratch grows, each change of status once: a sound
// reader gives "too small for the tree" (1), then "too small for the arrays" (2), then 0.
template <typename Record>
std::vector<pelko_status> statusesAsScratchGrows(RepoReader<Record> reader,
                                                 const std::string& reply) {
    std::vector<pelko_status> seen;
    for (std::size_t size = 0; size < 64 * 1024; size += 16) {
        const pelko_status status = readRepoReply<Record>(reader, reply, size)->status;
        if (seen.empty() || seen.back() != status)
            seen.push_back(status);
        if (status == PELKO_OK)
            break;
    }
    return seen;
}

inline std::string textOf(const pelko_native_bytes& bytes) {
    return bytes.data == nullptr ? std::string()
                                 : std::string(reinterpret_cast<const char*>(bytes.data),
                                               static_cast<std::size_t>(bytes.length));
}

} // namespace pelko::test_support

// The credential store stand-ins: key files that are not this user's own are refused and left
// alone; a key pair made once is read back the same.
#include "core-client/addressing/connection_error.h"
#include "core-client/credentials/core_credential_store.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::runCoroutine;

// Runs the body and returns the case of the FileError it threw, or nothing if it finished. Any
// other exception passes through and fails the test.
std::optional<files::FileErrorCase> fileCase(const std::function<void()>& body) {
    try {
        body();
    } catch (const files::FileError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// Opening follows a link, so for the symbolic link case this reads the file it points to.
Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(FileCredentialStore, MakesReadsAndKeepsAKeyPairIn0600Files) {
    test_support::TempDir folder("pelko-credentials");
    boost::asio::io_context io;
    // The subfolder does not exist yet, so the store has to create it, and the mode check on the
    // folder below tests the store's own work.
    CoreFileCredentialStore store(folder.path() / "Credentials");
    const Uuid reference = Uuid::random();
    // With no folder and no file, the read ends in ENOENT, which must surface as a connection
    // error and not as a file error.
    EXPECT_THROW(runCoroutine(io, [&] { return store.credential(reference); }),
                 CoreConnectionError);
    auto made = runCoroutine(io, [&] { return store.makeCredential(reference); });
    // The second call must find the file that the first one wrote; a newly made pair would differ
    // from it.
    auto again = runCoroutine(io, [&] { return store.makeCredential(reference); });
    auto read = runCoroutine(io, [&] { return store.credential(reference); });
    EXPECT_EQ(made, again);
    EXPECT_EQ(made, read);
    struct stat info {};
    ASSERT_EQ(::stat(store.keyPath(reference).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The key and its folder exist by now, but the token is a separate file and is still missing.
    EXPECT_EQ(runCoroutine(io, [&] { return store.mailboxToken(reference); }), std::nullopt);
    runCoroutine(io, [&] { return store.storeMailboxToken(Bytes(32, 9), reference); });
    EXPECT_EQ(runCoroutine(io, [&] { return store.mailboxToken(reference); }), Bytes(32, 9));
}

TEST(FileCredentialStore, RefusesKeyFilesThatAreNotThisUsersOwnAndChangesNothing) {
    test_support::TempDir folder("pelko-credentials");
    boost::asio::io_context io;
    // The store uses the existing folder directly, so a case can place its file there before the
    // store has written anything.
    CoreFileCredentialStore store(folder.path());
    const Uuid reference = Uuid::random();
    const Bytes key(32, 0x41);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        files::FileErrorCase expected;
        // Set for a case whose preparation gives the file to another user, which takes root; the
        // loop passes over it otherwise.
        bool needsRoot;
    } cases[] = {
        {"a symbolic link",
         [&](const std::filesystem::path& path) {
             // The target is a well-formed key file with mode 0600, so only the link itself can be
             // the reason for a refusal.
             files::writeAtomically(folder.path() / "elsewhere", key, 0600);
             std::filesystem::create_symlink(folder.path() / "elsewhere", path);
         },
         files::FileErrorCase::io, false},
        {"writable by its group",
         [&](const std::filesystem::path& path) {
             // Starts from an acceptable key file; 0620 then adds just the group's write bit.
             files::writeAtomically(path, key, 0600);
             ::chmod(path.c_str(), 0620);
         },
         files::FileErrorCase::unsafeMode, false},
        {"of another owner",
         [&](const std::filesystem::path& path) {
             files::writeAtomically(path, key, 0600);
             if (::chown(path.c_str(), 12345, 12345) != 0)
                 GTEST_SKIP();
         },
         files::FileErrorCase::unsafeOwner, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const auto path = store.keyPath(reference);
        // Clears the path for the next preparation. For a link this removes the link, not its
        // target.
        std::filesystem::remove(path);
        c.prepare(path);
        struct stat before {};
        // lstat records the link itself, so replacing the link with a regular file would show up
        // in the comparison below.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const Bytes held = contents(path);
        // The first attempt reads, the second asks for a key to be made. The second matters most:
        // makeCredential must not take a refused file for a missing one and write a new key in its
        // place.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto got = fileCase([&] {
                if (attempt == 0)
                    runCoroutine(io, [&] { return store.credential(reference); });
                else
                    runCoroutine(io, [&] { return store.makeCredential(reference); });
            });
            // A link may be refused as a failed open or as something other than a regular file,
            // and both are accepted.
            if (c.expected == files::FileErrorCase::io)
                EXPECT_TRUE(got == files::FileErrorCase::io ||
                            got == files::FileErrorCase::notRegular);
            else
                EXPECT_EQ(got, c.expected);
        }
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // The inode also reveals a rewrite that left equal bytes and mode, because a new file
        // renamed into place has another inode.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(contents(path), held);
        std::filesystem::remove(path);
    }
}

TEST(MemoryCredentialStore, CountsRequestsAndFailsForAnUnknownReference) {
    boost::asio::io_context io;
    CoreMemoryCredentialStore store;
    const Uuid reference = Uuid::random();
    // A pair from fixed private key bytes, so the one read back can be compared with it.
    NoiseKeyPair pair(Bytes(32, 3));
    EXPECT_THROW(runCoroutine(io, [&] { return store.credential(reference); }),
                 CoreConnectionError);
    store.insert(reference, pair);
    EXPECT_EQ(runCoroutine(io, [&] { return store.credential(reference); }).keyPair, pair);
    // The failed request and the successful one both count; insert does not.
    EXPECT_EQ(store.credentialRequests(), 2u);
}

} // namespace
} // namespace pelko

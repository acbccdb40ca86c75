// What an install and an inspection say about the files they find: something other than the
// expected kind of file at an installation path is named for what it is, a record that is not
// JSON is refused in the installation's words, a missing file is named, and the executable
// installed is exactly the one whose digest was checked.

#include "core/bytes/byte_helpers.h"
#include "host-installation/service_files/host_service_texts.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/testing/manager_fixture.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace pelko {
namespace {

namespace texts = host_service_manager_texts;
namespace files_texts = host_service_texts;
namespace fs = std::filesystem;

// Sets up broken files and compares two accounts of them: the error that install throws and the
// attention that inspect reports, which must use the same words. The scripted systemd knows no
// unit, so the refusals come from the files and not from the service manager. The two table tests
// clear both folders for every row and then place one wrong file or damage a finished install. The
// last two tests leave the installation alone and vary the payload instead, by its digest and by
// its permissions.
enum class Kind { file, folder, fifo, socket, link, notJSON };

// Puts one file of the given kind at path, creating the folder above it. It returns void so that
// ASSERT can be used, and callers check for a fatal failure themselves.
void place(const fs::path& path, Kind kind) {
    fs::create_directories(path.parent_path());
    // Owner-only whatever the umask, so that the file placed below is the one thing out of order.
    fs::permissions(path.parent_path(), fs::perms(0700));
    switch (kind) {
    case Kind::file:
        test_support::writeText(path, "x");
        break;
    case Kind::folder:
        fs::create_directory(path);
        break;
    case Kind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    // bind creates the socket file, which stays on disk after the descriptor is closed, so nothing
    // has to listen on it.
    case Kind::socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so at least one byte of the zeroed sun_path is left after the copy to end
        // the path.
        ASSERT_LT(path.native().size(), sizeof address.sun_path);
        std::copy(path.native().begin(), path.native().end(), address.sun_path);
        // EXPECT and not ASSERT, so a failed bind still reaches the close below.
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        break;
    }
    case Kind::link:
        // The target need not exist; the link itself is what the manager should find.
        fs::create_symlink(path.parent_path() / "elsewhere", path);
        break;
    case Kind::notJSON:
        test_support::writeText(path, "not json");
        break;
    }
}

class FileWordsTest : public test_support::ManagerFixture {
  protected:
    // Reads the record an install has written, so it needs a finished installation. The damage
    // cases use it to build change records that do or do not match.
    static HostServiceRecord decodedRecord(const HostServiceConfiguration& config) {
        return HostServiceRecord::decode(asBytes(test_support::readText(config.recordURL())));
    }
    static std::string asString(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

    std::shared_ptr<test_support::ScriptedHostServiceRunner> runner_ =
        std::make_shared<test_support::ScriptedHostServiceRunner>();
};

// Rows cover the two folders and the three files of an installation. The install runs before the
// inspection, so a refused install must also leave the wrong file where it was, or inspect would
// report something else.
TEST_F(FileWordsTest, HostileFilesAtEachInstallationPathAreNamed) {
    using Path = fs::path (*)(const HostServiceConfiguration&);
    // Lambdas without captures convert to plain function pointers, which can be compared with each
    // other; the last check in the loop relies on that.
    const Path installPath = [](const HostServiceConfiguration& c) { return c.installDirectory(); };
    const Path configurationPath = [](const HostServiceConfiguration& c) {
        return c.configurationDirectory();
    };
    const Path executablePath = [](const HostServiceConfiguration& c) { return c.executableURL(); };
    const Path definitionPath = [](const HostServiceConfiguration& c) { return c.definitionURL(); };
    const Path recordPath = [](const HostServiceConfiguration& c) { return c.recordURL(); };
    const struct {
        const char* label;
        Path at;
        Kind kind;
        const platform::LocalizedText& words;
    } cases[] = {
        {"file for the install folder", installPath, Kind::file, files_texts::kFoundRegular},
        {"file for the configuration folder", configurationPath, Kind::file,
         files_texts::kFoundRegular},
        {"fifo for the configuration folder", configurationPath, Kind::fifo,
         files_texts::kFoundFIFO},
        {"folder for the executable", executablePath, Kind::folder, files_texts::kFoundFolder},
        {"fifo for the executable", executablePath, Kind::fifo, files_texts::kFoundFIFO},
        {"socket for the executable", executablePath, Kind::socket, files_texts::kFoundSocket},
        {"link for the definition", definitionPath, Kind::link, files_texts::kSymlink},
        {"fifo for the definition", definitionPath, Kind::fifo, files_texts::kFoundFIFO},
        {"folder for the definition", definitionPath, Kind::folder, files_texts::kFoundFolder},
        {"folder for the record", recordPath, Kind::folder, files_texts::kFoundFolder},
        {"record not JSON", recordPath, Kind::notJSON, texts::kRecordUnreadable},
    };
    // Given once, before the loop, because the rows share the runner and its answer.
    runner_->answer(systemdShow(), notFound());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto config = configuration(HostServicePlatform::linux);
        // Cleared before place creates its folder. remove_all also removes a plain file or a pipe,
        // which is what an earlier row may have left in a folder's place.
        fs::remove_all(installDirectory());
        fs::remove_all(configurationDirectory());
        ASSERT_NO_FATAL_FAILURE(place(c.at(config), c.kind));
        auto manager = this->manager(config, runner_);
        EXPECT_EQ(failure(manager->install(request(false))), invalid(c.words));
        EXPECT_EQ(await(manager->inspect()),
                  (HostServiceInspection{
                      HostServiceInspection::NeedsAttention{std::string(c.words.english), false}}));
        // A refused install must not have written an executable. Rows that put something at that
        // path themselves are left out, since a folder, pipe or socket there exists by design.
        EXPECT_FALSE(fs::exists(config.executableURL()) && c.at != executablePath);
    }
}

// A damaged installation is reported, and refused by install, in the words of what is wrong
// with it; words that ask for a recovery come only where recovery is offered.
TEST_F(FileWordsTest, EachDamagedStateIsNamedForWhatIsWrong) {
    using Damage = std::function<void(const HostServiceConfiguration&)>;
    // The damage lambdas capture this by reference, which is why Damage is a std::function and not
    // a function pointer as in the test above.
    const auto change = [](const HostServiceConfiguration& c) {
        return c.installDirectory() / HostServiceManager::kChangeRecord;
    };
    const struct {
        const char* label;
        Damage damage;
        // What install must throw; its description is also the text inspect must give, so one
        // value checks both.
        HostServiceError refusal;
        bool canRecover;
    } cases[] = {
        {"executable missing beside its record",
         [](const auto& c) { fs::remove(c.executableURL()); },
         unavailable(texts::kExecutableMissing), false},
        {"definition missing beside its record",
         [](const auto& c) { fs::remove(c.definitionURL()); },
         unavailable(texts::kDefinitionMissing), false},
        {"a named pipe at change.json",
         [&](const auto& c) { ASSERT_EQ(::mkfifo(change(c).c_str(), 0600), 0); },
         invalid(files_texts::kFoundFIFO), false},
        {"garbage at change.json",
         [&](const auto& c) { test_support::writeText(change(c), "not json"); },
         invalid(texts::kRecordUnreadable), false},
        {"a change.json naming another installation",
         [&](const auto& c) {
             // Starts from the real record and changes the digest alone. Sixty-four hex digits are
             // the right length for a SHA-256, so the record stays well formed and is refused for
             // not matching, not for being unreadable.
             HostServiceRecord other = decodedRecord(c);
             other.binarySHA256 = std::string(64, 'a');
             test_support::writeText(change(c),
                                     asString(HostServiceManager::Change{
                                         HostServiceManager::Change::Operation::uninstall, other}
                                                  .encode()));
         },
         invalid(texts::kChangeUnrelated), false},
        {"an interrupted uninstall",
         [&](const auto& c) {
             // The same kind of change record as in the row above, but holding the installed
             // record unaltered. It matches the files on disk, so this is the one row that offers
             // recovery.
             test_support::writeText(
                 change(c), asString(HostServiceManager::Change{
                                HostServiceManager::Change::Operation::uninstall, decodedRecord(c)}
                                         .encode()));
         },
         invalid(texts::kChangeInterrupted), true},
    };
    runner_->answer(systemdShow(), notFound());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto config = configuration(HostServicePlatform::linux);
        fs::remove_all(installDirectory());
        fs::remove_all(configurationDirectory());
        auto manager = this->manager(config, runner_);
        // Every row begins with a sound installation, so the damage that follows is the sole cause
        // of the refusal.
        await(manager->install(request(false)));
        // An ASSERT inside a damage lambda leaves the lambda alone, so the failure has to be
        // checked for here.
        ASSERT_NO_FATAL_FAILURE(c.damage(config));
        EXPECT_EQ(await(manager->inspect()),
                  (HostServiceInspection{HostServiceInspection::NeedsAttention{
                      c.refusal.description(), c.canRecover}}));
        EXPECT_EQ(failure(manager->install(request(false))), c.refusal);
    }
}

TEST_F(FileWordsTest, AnExecutableSwappedAfterItsCheckIsNotInstalled) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner_);
    runner_->answer(systemdShow(), notFound());
    // Taken before the swap below, so it describes bytes that are no longer at the payload path
    // when the install runs.
    const std::string checked =
        coreHexString(CoreDigest::sha256(asBytes(test_support::readText(payload()))));
    // Another program in the checked one's place, between its check and the install.
    fs::copy_file(candidate(), payload(), fs::copy_options::overwrite_existing);
    auto swapped = request(false);
    swapped.binarySHA256 = checked;
    EXPECT_EQ(failure(manager->install(swapped)), invalid(texts::kPayloadChanged));
    // Neither the executable nor a record may remain, so the refusal leaves nothing that looks
    // like an installation.
    EXPECT_FALSE(fs::exists(config.executableURL()));
    EXPECT_FALSE(fs::exists(config.recordURL()));

    auto same = request(false);
    // Computed again after the swap. The same file that was just refused is now accepted, which
    // shows that the digest decided it and not the file.
    same.binarySHA256 =
        coreHexString(CoreDigest::sha256(asBytes(test_support::readText(payload()))));
    EXPECT_EQ(await(manager->install(same)).installation.binarySHA256, *same.binarySHA256);
}

TEST_F(FileWordsTest, AnExecutableOthersCanChangeIsNotInstalled) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner_);
    runner_->answer(systemdShow(), notFound());
    // In 0722 each 2 lets the group and others write to the payload itself. In 0770 the payload is
    // private again but its folder is open to the group, whose members could put another file in
    // its place.
    for (const auto& [path, mode] : {std::pair{payload(), 0722}, {payload().parent_path(), 0770}}) {
        SCOPED_TRACE(path.string());
        fs::permissions(path, fs::perms(mode));
        EXPECT_EQ(failure(manager->install(request(false))), invalid(files_texts::kCarriedUnsafe));
        EXPECT_FALSE(fs::exists(config.executableURL()));
        // Restored so that the second row tests the folder's mode alone, and so that the install
        // after the loop can succeed.
        fs::permissions(path, fs::perms(0700));
    }
    EXPECT_NO_THROW(await(manager->install(request(false))));
}

} // namespace
} // namespace pelko

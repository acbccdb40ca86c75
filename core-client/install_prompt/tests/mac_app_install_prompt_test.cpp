/*
 * Checks how the application judges where it was launched from, which mounted image it came from
 * and whether that image may be trashed, and how it then moves itself or cleans up. The early
 * tests feed single decisions from tables of cases. The later ones drive whole flows through
 * ScriptedSystem, whose hooks record programs, alerts, trashing and termination while real files
 * are made in a temporary folder. Such a test sets folders and scripted answers first, runs the
 * flow, then reads the records; these add up over repeated runs within one test, so expected
 * counts are totals.
 */
#include "core-client/install_prompt/mac_app_install_prompt.h"
#include "core/base/testing/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace pelko {
namespace {

namespace fs = std::filesystem;
using Prompt = MacAppInstallPrompt;
using Location = Prompt::LaunchLocation;
using Installer = Prompt::MountedInstaller;

// Without PELKO_SOURCE_DIR the path is taken from the working directory. A file that cannot be
// opened gives an empty string instead of an error, so a wrong directory shows up as a failed
// comparison in the test that uses the text.
std::string fixture(const std::string& name) {
    const char* root = std::getenv("PELKO_SOURCE_DIR");
    std::ifstream in(fs::path(root ? root : ".") / "core-client/install_prompt/tests/fixtures" /
                     name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The view borrows the string's memory. A temporary passed in lives to the end of the full
// expression, long enough for the parse call around it; a view kept in a variable would dangle.
ByteView bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MacAppInstallPrompt, LaunchLocation) {
    const fs::path home = "/Users/me";
    struct Case {
        const char* bundle;
        const char* home;
        Location expected;
    };
    // The rows fix an order of precedence. A home that itself lies on a volume still counts as
    // installed when the bundle is in its Applications, but its Downloads is reported as a disk
    // image, so the volume is judged after Applications and before Downloads. The bundle must lie
    // inside a folder, since "/Applications" itself is Other, and `..` is resolved first:
    // "Downloads/../Desktop" is not Downloads.
    const Case cases[] = {
        {"/Applications/Pelko Host.app", "/Users/me", {Location::InstalledInApplications{}}},
        {"/Users/me/Applications/Pelko Host.app/",
         "/Users/me",
         {Location::InstalledInApplications{}}},
        {"/Applications", "/Users/me", {Location::Other{}}},
        {"/Users/me/Applications", "/Users/me", {Location::Other{}}},
        {"/Volumes/Pelko/Pelko Host.app", "/Users/me", {Location::DiskImage{"/Volumes/Pelko"}}},
        {"/Volumes/Disk/Users/me/Applications/Pelko Host.app",
         "/Volumes/Disk/Users/me",
         {Location::InstalledInApplications{}}},
        {"/Volumes/Disk/Users/me/Downloads/Pelko Host.app",
         "/Volumes/Disk/Users/me",
         {Location::DiskImage{"/Volumes/Disk"}}},
        {"/private/var/folders/x/AppTranslocation/1234/d/Pelko Host.app",
         "/Users/me",
         {Location::Translocated{}}},
        {"/Users/me/Downloads/Pelko Host.app", "/Users/me", {Location::Downloads{}}},
        {"/Users/me/Downloads/../Desktop/Pelko Host.app", "/Users/me", {Location::Other{}}},
        {"/Users/me/Downloads", "/Users/me", {Location::Other{}}},
        {"/opt/Pelko Host.app", "/Users/me", {Location::Other{}}},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a failure, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(Prompt::launchLocation(c.bundle, c.home), c.expected);
    }
}

TEST(MacAppInstallPrompt, ParsesTheMountedImages) {
    const auto installers = Prompt::parseMountedInstallers(bytesOf(fixture("hdiutil_info.plist")));
    // The second entry has a mount point but no image file: it must stay in the list, because a
    // volume can be detached without knowing its file.
    const std::vector<Installer> expected = {
        {"/Volumes/Pelko", fs::path("/Users/me/Downloads/Pelko Host & Co.dmg")},
        {"/Volumes/Pelko 1", std::nullopt},
    };
    EXPECT_EQ(installers, expected);

    // Malformed text and well-formed text of the wrong shape, such as `images` holding a string,
    // end in the same empty list. The result therefore does not tell bad output from having no
    // image mounted.
    const char* refused[] = {
        "",
        "not a plist",
        "<plist version=\"1.0\"><array/></plist>",
        "<plist><dict><key>images</key><string>x</string></dict></plist>",
        "<plist><dict><key>images</key><array><string>x</string></array></dict></plist>",
        "<plist><dict><key>images</key><array><dict></array></dict></plist>",
        "<plist><dict><key>images</key><array/></dict></plist> trailing",
        "<plist><dict><key>a</key><string>&bogus;</string></dict></plist>",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Prompt::parseMountedInstallers(bytesOf(text)).empty());
    }
}

TEST(MacAppInstallPrompt, MatchInstaller) {
    // The order is part of the test. By name "Pelko", a plain prefix match would stop at index 1
    // ("Pelko2") and a search for the exact name would give index 3; the expected index 2 is the
    // first entry that is the name alone or the name, a space and a number.
    const std::vector<Installer> installers = {
        {"/Volumes/Other", std::nullopt},
        {"/Volumes/Pelko2", fs::path("/a.dmg")},
        {"/Volumes/Pelko 2", fs::path("/b.dmg")},
        {"/Volumes/Pelko", fs::path("/c.dmg")},
    };
    struct Case {
        const char* name;
        std::optional<fs::path> mountPoint;
        std::optional<std::size_t> expected;
    };
    // The first row shows that a mount point outranks the name: "/Volumes/Other/" finds index 0
    // although it is not called Pelko, and the trailing slash does not matter. A mount point that
    // is not listed falls back to the name instead of giving none.
    const Case cases[] = {
        {"by mount point", fs::path("/Volumes/Other/"), 0},
        {"no such mount point: by name, space rule", fs::path("/Volumes/Gone"), 2},
        {"by name: a number after a space matches, one without does not", std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = Prompt::matchInstaller(installers, c.mountPoint, "Pelko");
        // Stops the test when only one side has a value, so that `*c.expected` below is read only
        // when it holds an index.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(*found, installers[*c.expected]);
        }
    }
    // One-entry lists remove the effect of order: "Pelko2" is refused even as the sole candidate,
    // and the bare name is accepted when no numbered one stands before it.
    EXPECT_EQ(Prompt::matchInstaller({installers[1]}, std::nullopt, "Pelko"), std::nullopt);
    EXPECT_EQ(Prompt::matchInstaller({installers[3]}, std::nullopt, "Pelko"), installers[3]);
}

// Makes the missing parent folders too, as opening a stream does not create them. The stream is a
// temporary, so the file is written and closed when the statement ends.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(MacAppInstallPrompt, TrashableImage) {
    test_support::TempDir dir;
    const fs::path home = dir.path() / "home";
    touch(home / "Downloads" / "Pelko.dmg");
    // The upper-case ending checks that the extension is compared without regard to case.
    touch(home / "Desktop" / "Pelko.DMG");
    touch(home / "Documents" / "Pelko.dmg");
    touch(home / "Downloads" / "Pelko.zip");
    // A folder with the right ending must be refused, while the table accepts "Missing.dmg", which
    // does not exist. Only something present that is not a regular file is turned down here.
    fs::create_directories(home / "Downloads" / "Folder.dmg");
    touch(dir.path() / "outside" / "Pelko.dmg");
    // Links are judged by their target, not by the folder they lie in. "Out.dmg" is refused
    // because it leads outside the home, and "In.dmg" comes back as the file on the Desktop, so
    // the file itself is what gets trashed and not the link.
    fs::create_symlink(dir.path() / "outside" / "Pelko.dmg", home / "Downloads" / "Out.dmg");
    fs::create_symlink(home / "Desktop" / "Pelko.DMG", home / "Downloads" / "In.dmg");
    // A home reached through a link is judged by where it really lies.
    fs::create_symlink(home, dir.path() / "linked-home");

    struct Case {
        std::optional<fs::path> image;
        fs::path home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {std::nullopt, home, std::nullopt},
        {home / "Downloads" / "Pelko.dmg", home, home / "Downloads" / "Pelko.dmg"},
        {home / "Desktop" / "Pelko.DMG", home, home / "Desktop" / "Pelko.DMG"},
        {home / "Documents" / "Pelko.dmg", home, std::nullopt},
        {home / "Downloads" / "Pelko.zip", home, std::nullopt},
        {home / "Downloads" / "Folder.dmg", home, std::nullopt},
        {home / "Downloads" / "Out.dmg", home, std::nullopt},
        {home / "Downloads" / "In.dmg", home, home / "Desktop" / "Pelko.DMG"},
        {home / "Downloads" / "Missing.dmg", home, home / "Downloads" / "Missing.dmg"},
        {dir.path() / "linked-home" / "Downloads" / "Pelko.dmg", dir.path() / "linked-home",
         home / "Downloads" / "Pelko.dmg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image ? c.image->string() : "none");
        // The temporary folder may itself be reached through a link, so the expected path is
        // resolved as well. The weak form is needed for "Missing.dmg": `fs::canonical` throws for
        // a path that does not exist.
        auto expected =
            c.expected ? std::optional(fs::weakly_canonical(*c.expected)) : std::nullopt;
        EXPECT_EQ(Prompt::trashableImage(c.image, c.home), expected);
    }
}

TEST(MacAppInstallPrompt, HelperScriptByteForByte) {
    // The order of steps matters. `kill -0` only tests whether the process exists, and the loop
    // waits at most 150 times 0.2 s, about 30 s, since a volume is busy while the old copy runs
    // from it. The new copy is opened before the clean-up, so a failed detach cannot hold it back,
    // and the image is detached before its file is trashed. An empty argument skips its step.
    const std::string expected =
        "#!/bin/sh\n"
        "pid=\"$1\"; dest=\"$2\"; mount=\"$3\"; dmg=\"$4\"; loose=\"$5\"\n"
        "i=0\n"
        "while kill -0 \"$pid\" 2>/dev/null && [ \"$i\" -lt 150 ]; do\n"
        "  sleep 0.2\n"
        "  i=$((i + 1))\n"
        "done\n"
        "open -n \"$dest\"\n"
        "if [ -n \"$mount\" ] && [ -d \"$mount\" ]; then\n"
        "  if ! /usr/bin/hdiutil detach \"$mount\" -quiet 2>/dev/null; then\n"
        "    /usr/bin/hdiutil detach \"$mount\" -force -quiet 2>/dev/null || true\n"
        "  fi\n"
        "fi\n"
        "if [ -n \"$dmg\" ] && [ -f \"$dmg\" ]; then\n"
        "  /usr/bin/trash \"$dmg\" >/dev/null 2>&1 || true\n"
        "fi\n"
        "if [ -n \"$loose\" ] && [ -d \"$loose\" ]; then\n"
        "  /usr/bin/trash \"$loose\" >/dev/null 2>&1 || true\n"
        "fi\n";
    EXPECT_EQ(Prompt::kHelperScript, expected);
}

// A system in a temporary folder whose programs are scripted: `ditto` copies with the file
// system, everything else is recorded.
class ScriptedSystem {
  public:
    // `waited` tells the two hooks apart: true for `runProcess`, whose result the flow reads,
    // false for `startProcess`.
    struct Call {
        std::string program;
        std::vector<std::string> arguments;
        bool waited;
    };

    // The hooks capture `this`, so the object must stay where it was built; a copy's hooks would
    // still record into the first one.
    ScriptedSystem() : system(platform::UserDefaults(dir.path() / "defaults.json")) {
        home = dir.path() / "home";
        fs::create_directories(home);
        system.home = home;
        // Only named, not created. A test that wants the system folder makes it itself; without it
        // the move falls back to the home's Applications.
        system.systemApplications = dir.path() / "Applications";
        system.processID = 4242;
        system.runProcess =
            [this](
                const std::string& program,
                const std::vector<std::string>& arguments) -> std::optional<Prompt::ProcessResult> {
            // Recorded before the outcome is decided, so a failed copy counts as a call too.
            calls.push_back({program, arguments, true});
            if (program == Prompt::kCopyTool) {
                if (!copySucceeds)
                    return Prompt::ProcessResult{1, ""};
                fs::copy(arguments[0], arguments[1], fs::copy_options::recursive);
                return Prompt::ProcessResult{0, ""};
            }
            // Other calls of the disk utility, such as "detach", fall through to the success
            // below. With `diskList` left empty the listing parses to no images.
            if (program == Prompt::kDiskUtility && arguments[0] == "info")
                return Prompt::ProcessResult{0, diskList};
            return Prompt::ProcessResult{0, ""};
        };
        system.startProcess = [this](const std::string& program,
                                     const std::vector<std::string>& arguments) {
            calls.push_back({program, arguments, false});
            return helperStarts;
        };
        system.showAlert = [this](const Prompt::Alert& alert) {
            alerts.push_back(alert);
            return answer;
        };
        system.moveToTrash = [this](const fs::path& path) {
            trashed.push_back(path);
            return true;
        };
        system.terminate = [this] { ++terminated; };
    }

    // The single file inside is what tests look for to see that the bundle's content was copied,
    // not just its folder.
    fs::path bundleAt(const fs::path& folder) {
        const fs::path bundle = folder / "Pelko Host.app";
        touch(bundle / "Contents" / "Info.plist");
        return bundle;
    }

    // The copy is first made under a name that starts with a dot, so a hidden entry left in the
    // folder is an unfinished or forgotten staging copy. The folder must exist, as the iterator
    // throws otherwise.
    std::vector<fs::path> leftovers(const fs::path& folder) {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("."))
                out.push_back(entry.path());
        }
        return out;
    }

    // Must stay above `system`: members are built in the order of declaration, and the constructor
    // makes the path of the defaults file from this folder.
    test_support::TempDir dir;
    fs::path home;
    Prompt::System system;
    std::vector<Call> calls;
    std::vector<Prompt::Alert> alerts;
    std::vector<fs::path> trashed;
    // The index of the button pressed in each alert: 0 takes the offer, 1 declines it.
    std::size_t answer = 0;
    bool copySucceeds = true;
    bool helperStarts = true;
    int terminated = 0;
    std::string diskList;
};

TEST(MacAppInstallPrompt, MoveCopiesThenStartsTheHelper) {
    ScriptedSystem s;
    fs::create_directories(s.system.systemApplications);
    const fs::path bundle = s.bundleAt(s.home / "Downloads");
    touch(s.home / "Downloads" / "Pelko.dmg");
    const Installer installer{"/Volumes/Pelko", s.home / "Downloads" / "Pelko.dmg"};

    // `true` asks for the original bundle to be trashed as well; it reaches the helper as the last
    // argument, which is empty when `false` is passed.
    Prompt::moveToApplications(bundle, installer, true, s.system);

    const fs::path destination = s.system.systemApplications / "Pelko Host.app";
    EXPECT_TRUE(fs::exists(destination / "Contents" / "Info.plist"));
    EXPECT_TRUE(s.leftovers(s.system.systemApplications).empty());
    // Exactly two programs run, the copy and the helper. The copy goes to a staging name, yet the
    // bundle is found at its destination, so putting it in place needs no further program.
    ASSERT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(s.calls[0].program, "/usr/bin/ditto");
    ASSERT_EQ(s.calls[0].arguments.size(), 2u);
    EXPECT_EQ(s.calls[0].arguments[0], bundle.string());
    EXPECT_TRUE(fs::path(s.calls[0].arguments[1])
                    .filename()
                    .string()
                    .starts_with(".Pelko Host.app.install-"));
    EXPECT_EQ(s.calls[1].program, "/bin/sh");
    // The helper waits for this process to end, so waiting for the helper here would stall both
    // until its loop gives up.
    EXPECT_FALSE(s.calls[1].waited);
    EXPECT_EQ(s.calls[1].arguments,
              Prompt::helperArguments(4242, destination, "/Volumes/Pelko",
                                      fs::weakly_canonical(s.home / "Downloads" / "Pelko.dmg"),
                                      bundle.string()));
    // With `sh -c` the argument after the script becomes `$0`, so `$1`, the process ID, is at
    // index 3. The mount point, the image and the loose bundle follow the destination at 5, 6 and
    // 7.
    EXPECT_EQ(s.calls[1].arguments[0], "-c");
    EXPECT_EQ(s.calls[1].arguments[2], "pelko-install-move");
    EXPECT_EQ(s.calls[1].arguments[3], "4242");
    EXPECT_EQ(s.terminated, 1);
}

TEST(MacAppInstallPrompt, MoveReplacesAndFallsBackToTheHomeApplications) {
    ScriptedSystem s;
    // No writable system folder: the home's Applications is created and used.
    const fs::path bundle = s.bundleAt(s.dir.path() / "Volumes" / "Pelko");
    touch(s.home / "Documents" / "Pelko.dmg");
    Prompt::moveToApplications(
        bundle, Installer{"/Volumes/Pelko", s.home / "Documents" / "Pelko.dmg"}, false, s.system);
    const fs::path destination = s.home / "Applications" / "Pelko Host.app";
    EXPECT_TRUE(fs::exists(destination / "Contents" / "Info.plist"));
    // An image in Documents is never trashed, yet its volume is still detached.
    EXPECT_EQ(s.calls.back().arguments[5], "/Volumes/Pelko");
    EXPECT_EQ(s.calls.back().arguments[6], "");
    EXPECT_EQ(s.calls.back().arguments[7], "");

    // Moving again replaces the copy instead of adding a second one.
    touch(destination / "old-only");
    Prompt::moveToApplications(bundle, std::nullopt, false, s.system);
    EXPECT_TRUE(fs::exists(destination / "Contents" / "Info.plist"));
    EXPECT_FALSE(fs::exists(destination / "old-only"));
    EXPECT_TRUE(s.leftovers(s.home / "Applications").empty());
    EXPECT_EQ(s.calls.back().arguments[5], "");
    EXPECT_EQ(s.terminated, 2);
}

TEST(MacAppInstallPrompt, AFailedCopyOrHelperLeavesNoStagingAndKeepsRunning) {
    ScriptedSystem s;
    fs::create_directories(s.system.systemApplications);
    const fs::path bundle = s.bundleAt(s.home / "Downloads");
    s.copySucceeds = false;
    Prompt::moveToApplications(bundle, std::nullopt, true, s.system);
    // The failed copy is the only call: no helper is started for a bundle that was not installed.
    EXPECT_EQ(s.calls.size(), 1u);
    EXPECT_FALSE(fs::exists(s.system.systemApplications / "Pelko Host.app"));

    s.copySucceeds = true;
    s.helperStarts = false;
    Prompt::moveToApplications(bundle, std::nullopt, true, s.system);
    // A helper that fails to start does not undo the copy, but the application keeps running, as
    // nothing would open the new one after it quit. The zero below covers both attempts.
    EXPECT_TRUE(fs::exists(s.system.systemApplications / "Pelko Host.app"));
    EXPECT_EQ(s.terminated, 0);
    EXPECT_TRUE(s.leftovers(s.system.systemApplications).empty());
}

// The paths are put in unescaped, so they must not contain `&` or `<`, which would make the list
// malformed and so empty.
std::string diskListFor(const std::string& mount, const std::string& image) {
    return "<plist><dict><key>images</key><array><dict><key>image-path</key><string>" + image +
           "</string><key>system-entities</key><array><dict><key>mount-point</key><string>" +
           mount + "</string></dict></array></dict></array></dict></plist>";
}

TEST(MacAppInstallPrompt, RunOnLinuxStartsNothing) {
    ScriptedSystem s;
    s.system.bundle = s.bundleAt(s.home / "Downloads");
    Prompt::run("Pelko Host", s.system);
#if !defined(__APPLE__)
    // Checked only off Apple systems, where `run` must do nothing. The tests below call `runHere`,
    // which goes through the flow on this platform too.
    EXPECT_TRUE(s.calls.empty());
    EXPECT_TRUE(s.alerts.empty());
#endif
}

TEST(MacAppInstallPrompt, RunFromDownloadsOffersTheMove) {
    ScriptedSystem s;
    fs::create_directories(s.system.systemApplications);
    s.system.bundle = s.bundleAt(s.home / "Downloads");
    s.answer = 1; // "Not Now" leaves no trace
    Prompt::runHere("Pelko Host", s.system);
    Prompt::runHere("Pelko Host", s.system);
    // Two runs give two alerts: declining the move is not remembered, unlike declining the
    // clean-up in the next test.
    ASSERT_EQ(s.alerts.size(), 2u);
    EXPECT_EQ(s.alerts[0].buttons, (std::vector<std::string>{"Move to Applications", "Not Now"}));
    EXPECT_NE(s.alerts[0].title.find("Pelko Host"), std::string::npos);
    EXPECT_TRUE(s.system.defaults.all().empty());

    s.answer = 0;
    Prompt::runHere("Pelko Host", s.system);
    EXPECT_EQ(s.terminated, 1);
    EXPECT_EQ(s.calls.back().arguments[7], s.system.bundle.string()) << "the original is trashed";
}

TEST(MacAppInstallPrompt, RunFromApplicationsOffersTheCleanUpOnce) {
    ScriptedSystem s;
    s.system.bundle = s.bundleAt(s.home / "Applications");
    const fs::path image = s.home / "Downloads" / "Pelko.dmg";
    const fs::path other = s.home / "Desktop" / "Pelko.dmg";
    touch(image);
    touch(other);
    // The dismissed list keeps resolved paths, so the expected entry is resolved the same way.
    const std::string resolvedImage = fs::weakly_canonical(image).string();
    s.diskList = diskListFor("/Volumes/Pelko", image.string());

    s.answer = 1; // "Keep", twice: remembered once
    Prompt::runHere("Pelko Host", s.system);
    EXPECT_EQ(s.alerts.size(), 1u);
    EXPECT_EQ(s.alerts[0].buttons, (std::vector<std::string>{"Eject and Move to Trash", "Keep"}));
    // Emptying the list forgets the first "Keep". The next run asks again and remembers it, the
    // one after stays silent, which makes 1 + 1 + 0 = 2 alerts.
    s.system.defaults.set(Prompt::kDismissedImagesKey, boost::json::array{});
    Prompt::runHere("Pelko Host", s.system);
    Prompt::runHere("Pelko Host", s.system);
    EXPECT_EQ(s.alerts.size(), 2u) << "not asked again about the same file";
    EXPECT_EQ(s.system.defaults.stringArray(Prompt::kDismissedImagesKey),
              std::vector<std::string>{resolvedImage});

    // Another image file is asked about, and ejecting detaches and trashes it.
    s.diskList = diskListFor("/Volumes/Pelko 2", other.string());
    s.answer = 0;
    Prompt::runHere("Pelko Host", s.system);
    EXPECT_EQ(s.alerts.size(), 3u);
    EXPECT_EQ(s.calls.back().program, "/usr/bin/hdiutil");
    EXPECT_EQ(s.calls.back().arguments,
              (std::vector<std::string>{"detach", "/Volumes/Pelko 2", "-quiet"}));
    // The application goes on running here, so the file goes through the `moveToTrash` hook and
    // not through the helper script. Both images are called "Pelko.dmg", so a dismissal is tied to
    // the path, not to the file name.
    EXPECT_EQ(s.trashed, std::vector<fs::path>{fs::weakly_canonical(other)});
}

TEST(MacAppInstallPrompt, RunFromAVolumeDetachesOnlyAListedImage) {
    ScriptedSystem s;
    fs::create_directories(s.system.systemApplications);
    // The bundle lies under /Volumes but no listed image is mounted there.
    s.system.bundle = "/Volumes/External/Pelko Host.app";
    // Replaces the scripted hook, so nothing is copied. The status 1 for `ditto` ends the flow
    // there, which is why exactly two calls are expected: the listing and the failed copy.
    s.system.runProcess =
        [&s](const std::string& program,
             const std::vector<std::string>& args) -> std::optional<Prompt::ProcessResult> {
        s.calls.push_back({program, args, true});
        if (program == Prompt::kDiskUtility)
            return Prompt::ProcessResult{0, diskListFor("/Volumes/Other", "/x.dmg")};
        return Prompt::ProcessResult{1, ""};
    };
    Prompt::runHere("Pelko Host", s.system);
    ASSERT_EQ(s.alerts.size(), 1u);
    ASSERT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(s.calls[0].arguments, (std::vector<std::string>{"info", "-plist"}));
    EXPECT_EQ(s.calls[1].program, "/usr/bin/ditto");
}

} // namespace
} // namespace pelko

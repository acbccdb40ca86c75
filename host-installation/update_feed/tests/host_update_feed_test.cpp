/*
 * Tests verification of feeds, the choice of an offer and the texts shown to people. Verification
 * runs from a table: each row builds a feed with the signer it is given and names the error
 * expected, or none. Most rows start from the valid release in signed_feed.h and alter one thing
 * before signing, so that the signature holds and the check under test is the one that fails. The
 * offer tests fill HostUpdateRelease directly and need no signature.
 */
#include "host-installation/update_feed/host_update_feed.h"
#include "host-installation/update_feed/testing/signed_feed.h"

#include <boost/json/serialize.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Case = HostUpdateFeedErrorCase;
using test_support::artifactJSON;
using test_support::FeedSigner;
using test_support::kDigest;
using test_support::kFeedTeamID;
using test_support::releaseJSON;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// One row of the verification table. The feed is a function because it has to be signed with the
// key pair the running test creates.
struct FeedCase {
    // Shown through SCOPED_TRACE when the row fails.
    const char* name;
    std::function<std::string(const FeedSigner&)> feed;
    bool admitPlainHTTP;
    std::optional<Case> expected; // none: verifies
};

// Replaces the whole targets object, so the Linux archive from releaseJSON is gone unless the
// caller passes it again.
boost::json::object withTargets(boost::json::object release, boost::json::object targets) {
    release["targets"] = std::move(targets);
    return release;
}

// Leaves the given artifact as the only one in the release, so a failure can come from nothing
// else.
boost::json::object macArtifact(boost::json::object artifact) {
    return withTargets(releaseJSON(), {{"macos-arm64", {{"dmg", std::move(artifact)}}}});
}

// Overwrites the member, or adds it if the release has none, as the rows for "extra" and
// "bundle_targets" need. Works on a copy and is applied before signing.
boost::json::object changed(boost::json::object release, std::string_view key,
                            boost::json::value value) {
    release[key] = std::move(value);
    return release;
}

boost::json::object artifactWith(std::string_view key, boost::json::value value) {
    auto a = artifactJSON();
    a[key] = std::move(value);
    return a;
}

// Built once, on the first call. Rows that expect `{}` must verify.
const std::vector<FeedCase>& feedCases() {
    static const std::vector<FeedCase> cases = {
        {"sound feed", [](const FeedSigner& s) { return s.signedFeed(releaseJSON()); }, false, {}},
        {"not JSON", [](const FeedSigner&) { return std::string("not json"); }, false,
         Case::notSigned},
        {"no signature member",
         [](const FeedSigner&) { return std::string(R"({"payload":"{}"})"); }, false,
         Case::notSigned},
        {"payload not text",
         [](const FeedSigner&) { return std::string(R"({"payload":{},"signature":"AAAA"})"); },
         false, Case::notSigned},
        {"re-serialised payload",
         [](const FeedSigner& s) {
             std::string payload = boost::json::serialize(releaseJSON());
             std::string spaced = payload;
             // The space goes in after the opening brace. The JSON still means the same, but the
             // signature covers the exact text, so it no longer matches.
             spaced.insert(1, " ");
             return s.envelope(spaced, json::base64Encode(s.sign(payload)));
         },
         false, Case::badSignature},
        {"base64 with a line break",
         [](const FeedSigner& s) {
             std::string payload = boost::json::serialize(releaseJSON());
             std::string text = json::base64Encode(s.sign(payload));
             // A 64-byte signature takes 88 base64 characters, so position 40 falls inside the
             // text. A lenient decoder would skip the line break and accept the signature; the
             // strict one refuses it before any key is used.
             text.insert(40, "\n");
             return s.envelope(payload, text);
         },
         false, Case::notSigned},
        {"base64 without padding",
         [](const FeedSigner& s) {
             std::string payload = boost::json::serialize(releaseJSON());
             std::string text = json::base64Encode(s.sign(payload));
             // 64 bytes leave one byte over after 21 groups of three, so the text ends in "==" and
             // shrinks from 88 to 86 characters here.
             while (!text.empty() && text.back() == '=')
                 text.pop_back();
             return s.envelope(payload, text);
         },
         false, Case::notSigned},
        {"63-byte signature",
         [](const FeedSigner& s) {
             std::string payload = boost::json::serialize(releaseJSON());
             Bytes signature = s.sign(payload);
             // 63 bytes encode to 84 characters with no padding. That is still strict base64, so
             // the envelope is accepted and the wrong length shows up as badSignature, not
             // notSigned.
             signature.pop_back();
             return s.envelope(payload, json::base64Encode(signature));
         },
         false, Case::badSignature},
        {"signed by another key",
         [](const FeedSigner&) { return FeedSigner().signedFeed(releaseJSON()); }, false,
         Case::badSignature},
        {"payload not JSON",
         [](const FeedSigner& s) { return s.signedFeed(std::string_view("nope")); }, false,
         Case::unsupported},
        {"schema 2",
         [](const FeedSigner& s) { return s.signedFeed(changed(releaseJSON(), "schema", 2)); },
         false, Case::unsupported},
        {"build 0",
         [](const FeedSigner& s) { return s.signedFeed(changed(releaseJSON(), "build", 0)); },
         false, Case::unsupported},
        {"protocol 0",
         [](const FeedSigner& s) {
             return s.signedFeed(changed(releaseJSON(), "protocol_version", 0));
         },
         false, Case::unsupported},
        {"fractional seconds",
         [](const FeedSigner& s) {
             // The instant is a real one; only the fraction makes the release unreadable.
             return s.signedFeed(changed(releaseJSON(), "published", "2026-05-01T12:30:00.5Z"));
         },
         false, Case::unsupported},
        {"member missing",
         [](const FeedSigner& s) {
             auto r = releaseJSON();
             // Notes are required even though they are only text for people, so their absence
             // makes the whole release unreadable.
             r.erase("notes");
             return s.signedFeed(r);
         },
         false, Case::unsupported},
        {"build as text",
         [](const FeedSigner& s) { return s.signedFeed(changed(releaseJSON(), "build", "42")); },
         false, Case::unsupported},
        {"unknown members ignored",
         [](const FeedSigner& s) { return s.signedFeed(changed(releaseJSON(), "extra", true)); },
         false,
         {}},
        {"empty targets",
         [](const FeedSigner& s) { return s.signedFeed(withTargets(releaseJSON(), {})); },
         false,
         {}},
        {"another product",
         [](const FeedSigner& s) {
             return s.signedFeed(changed(releaseJSON(), "product", "pelko"));
         },
         false, Case::wrongProduct},
        {"another team",
         [](const FeedSigner& s) {
             // Differs from kFeedTeamID only in letter case, which pins the comparison as
             // case-sensitive.
             return s.signedFeed(changed(releaseJSON(), "team_id", "team123456"));
         },
         false, Case::wrongTeam},
        {"HTTPS in capitals",
         [](const FeedSigner& s) {
             // URL schemes are case-insensitive, so capitals must count as https.
             return s.signedFeed(macArtifact(artifactJSON("HTTPS://d.example/a")));
         },
         false,
         {}},
        {"http without the flag",
         [](const FeedSigner& s) {
             return s.signedFeed(macArtifact(artifactJSON("http://d.example/a")));
         },
         false, Case::insecureDownload},
        {"http with the flag",
         [](const FeedSigner& s) {
             return s.signedFeed(macArtifact(artifactJSON("http://d.example/a")));
         },
         true,
         {}},
        {"no scheme, flag set",
         [](const FeedSigner& s) {
             // Parses as a URI reference, so reading succeeds and the missing scheme is what
             // fails. The flag admits plain http, not the lack of a scheme.
             return s.signedFeed(macArtifact(artifactJSON("//d.example/a")));
         },
         true, Case::insecureDownload},
        {"ftp",
         [](const FeedSigner& s) {
             // The flag is set here too, showing that it widens the choice to http alone.
             return s.signedFeed(macArtifact(artifactJSON("ftp://d.example/a")));
         },
         true, Case::insecureDownload},
        {"unparseable URL",
         [](const FeedSigner& s) { return s.signedFeed(macArtifact(artifactJSON("https://a b"))); },
         false, Case::unsupported},
        {"63-digit digest",
         [](const FeedSigner& s) {
             return s.signedFeed(
                 macArtifact(artifactWith("sha256", boost::json::string(std::string(63, 'a')))));
         },
         false, Case::invalidArtifact},
        {"65-digit digest",
         [](const FeedSigner& s) {
             return s.signedFeed(
                 macArtifact(artifactWith("sha256", boost::json::string(std::string(65, 'a')))));
         },
         false, Case::invalidArtifact},
        {"digest with g",
         [](const FeedSigner& s) {
             // Has the right length of 64, so only the digit check can refuse it.
             return s.signedFeed(macArtifact(
                 artifactWith("sha256", boost::json::string(std::string(63, 'a') + "g"))));
         },
         false, Case::invalidArtifact},
        {"upper-case digest",
         [](const FeedSigner& s) {
             // Hex digits count in either case.
             return s.signedFeed(
                 macArtifact(artifactWith("sha256", boost::json::string(std::string(64, 'F')))));
         },
         false,
         {}},
        {"size 0",
         [](const FeedSigner& s) { return s.signedFeed(macArtifact(artifactWith("size", 0))); },
         false, Case::invalidArtifact},
        {"scheme checked before size",
         [](const FeedSigner& s) {
             // Breaks two rules at once. The expected insecureDownload fixes the order in which an
             // artifact's checks run.
             auto a = artifactJSON("http://d.example/a");
             a["size"] = 0;
             return s.signedFeed(macArtifact(a));
         },
         false, Case::insecureDownload},
        {"bad artifact of another target",
         [](const FeedSigner& s) {
             // The macOS artifact is valid and only the Linux one uses http. The whole feed is
             // still refused, as verification covers every target and not just the one a machine
             // would download.
             return s.signedFeed(withTargets(
                 releaseJSON(),
                 {{"macos-arm64", {{"dmg", artifactJSON()}}},
                  {"linux-x86_64", {{"tarball", artifactJSON("http://d.example/pelko.tar.gz")}}}}));
         },
         false, Case::insecureDownload},
        {"bad bundle artifact",
         [](const FeedSigner& s) {
             // The ordinary targets stay valid, so the failure shows that bundle artifacts go
             // through the same checks.
             return s.signedFeed(changed(releaseJSON(), "bundle_targets",
                                         {{"macos-arm64", artifactWith("size", -1)}}));
         },
         false, Case::invalidArtifact},
        {"null bundle targets",
         [](const FeedSigner& s) {
             // A null is read as if the member were absent, not as a value of the wrong type.
             return s.signedFeed(changed(releaseJSON(), "bundle_targets", nullptr));
         },
         false,
         {}},
    };
    return cases;
}

// Runs every row against one signer, whose public key is the one passed to verify.
TEST(HostUpdateFeedTest, VerifiesEveryEdgeCase) {
    const FeedSigner signer;
    for (const auto& c : feedCases()) {
        SCOPED_TRACE(c.name);
        const Bytes feed = bytesOf(c.feed(signer));
        // Only HostUpdateFeedError is caught. Any other exception, such as a JsonError let through
        // by verify, leaves the test body and fails it.
        try {
            auto release =
                HostUpdateFeed::verify(feed, signer.publicKey, kFeedTeamID, c.admitPlainHTTP);
            EXPECT_FALSE(c.expected) << "verified";
        } catch (const HostUpdateFeedError& error) {
            // Has to be an ASSERT, since the next line dereferences the optional. It ends the test
            // at this row, whereas the EXPECT checks let the later rows run.
            ASSERT_TRUE(c.expected) << "failed with " << error.code();
            EXPECT_EQ(error.errorCase(), *c.expected);
        }
    }
}

// Checks that the values come through verification unchanged, beyond the mere fact that nothing
// was thrown.
TEST(HostUpdateFeedTest, ReadsTheReleaseItVerified) {
    const FeedSigner signer;
    auto release = HostUpdateFeed::verify(bytesOf(signer.signedFeed(releaseJSON())),
                                          signer.publicKey, kFeedTeamID, false);
    EXPECT_EQ(release.build, 42);
    EXPECT_EQ(release.version, "1.5.0");
    EXPECT_EQ(release.published, *json::parseInternetDateTime("2026-05-01T12:30:00Z"));
    // Guards the dereference on the next line.
    ASSERT_TRUE(release.targets.at("macos-arm64").dmg);
    EXPECT_EQ(release.targets.at("macos-arm64").dmg->sha256, kDigest);
    EXPECT_FALSE(release.bundleTargets);
    // Written back and read again, the release is the same.
    EXPECT_EQ(HostUpdateRelease::fromJSON(release.toJSON()), release);
}

// Some cases share a text on purpose: a person reads the same sentence for an envelope that is not
// signed and for a signature that does not match, while code can still tell them apart by
// errorCase().
TEST(HostUpdateFeedTest, DescriptionsForPeople) {
    const std::pair<Case, const char*> texts[] = {
        {Case::notSigned, "The update feed is not signed by Pelko."},
        {Case::badSignature, "The update feed is not signed by Pelko."},
        {Case::unsupported, "This update needs a newer version of Pelko to read it."},
        {Case::wrongProduct, "The update feed describes another app."},
        {Case::wrongTeam, "The update feed describes another app."},
        {Case::insecureDownload, "The update is not offered over a secure connection."},
        {Case::invalidArtifact, "This update needs a newer version of Pelko to read it."},
    };
    for (const auto& [c, text] : texts)
        EXPECT_EQ(HostUpdateFeedError(c).description(), text);
}

// Artifacts made here differ only in their URL, so comparing two of them tells which one was
// chosen.
HostUpdateRelease::Artifact artifactAt(std::string name) {
    return {"https://d.example/" + name, kDigest, 10};
}

// The release is always build 42. A host carrying 41 gets an offer if an artifact exists, while 42
// and 50 get none because the release's build must be strictly greater.
TEST(HostUpdateFeedTest, OfferChoosesTheArtifactAndComparesBuilds) {
    using Entry = HostUpdateRelease::TargetEntry;
    const auto dmg = artifactAt("a.dmg");
    const auto tarball = artifactAt("a.tar.gz");
    const auto package = artifactAt("a.pkg.tar.zst");
    const auto bundle = artifactAt("bundle.dmg");
    struct OfferCase {
        const char* name;
        std::int64_t carried;
        std::map<std::string, Entry> targets;
        // `{}` in a row means no bundle map at all, not an empty one.
        std::optional<std::map<std::string, HostUpdateRelease::Artifact>> bundles;
        // None means that no offer may be made.
        std::optional<HostUpdateRelease::Artifact> expected;
    };
    // The first three rows take away the preferred artifact step by step: disk image, then
    // package, then archive. The later ones cover the build comparison, the fallback to a bundle
    // when the entry is empty, and downloads that exist only for another target.
    const std::vector<OfferCase> cases = {
        {"all three: the disk image", 41, {{"macos-arm64", Entry(dmg, tarball, package)}}, {}, dmg},
        {"archive and package: the package",
         41,
         {{"macos-arm64", Entry({}, tarball, package)}},
         {},
         package},
        {"archive only", 41, {{"macos-arm64", Entry({}, tarball, {})}}, {}, tarball},
        {"same build", 42, {{"macos-arm64", Entry(dmg, {}, {})}}, {}, {}},
        {"lower build", 50, {{"macos-arm64", Entry(dmg, {}, {})}}, {}, {}},
        {"empty entry, bundle present",
         41,
         {{"macos-arm64", Entry()}},
         std::map<std::string, HostUpdateRelease::Artifact>{{"macos-arm64", bundle}},
         bundle},
        {"empty entry, no bundle", 41, {{"macos-arm64", Entry()}}, {}, {}},
        {"no entry, bundle for another target",
         41,
         {},
         std::map<std::string, HostUpdateRelease::Artifact>{{"linux-x86_64", bundle}},
         {}},
        {"only another target", 41, {{"linux-x86_64", Entry(dmg, {}, {})}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostUpdateRelease release;
        release.version = "9.0.0";
        release.build = 42;
        release.notes = "Notes";
        release.targets = c.targets;
        release.bundleTargets = c.bundles;
        auto offer = HostUpdateFeed::offer(release, c.carried, "macos-arm64");
        if (!c.expected) {
            EXPECT_FALSE(offer);
            continue;
        }
        // Compares the optional with a whole offer, so a missing offer fails the check without
        // being dereferenced, and the version, build, notes and target are covered along with the
        // artifact.
        EXPECT_EQ(offer, HostUpdateOffer("9.0.0", 42, "Notes", "macos-arm64", *c.expected));
    }
}

// Compares the hints with each other and not with fixed wording, so the sentences can change
// freely. Only a Linux target with a package manager gets its own hint; the other three
// combinations share one.
TEST(HostUpdateFeedTest, InstallHints) {
    const auto package = HostUpdateFeed::installHint("linux-x86_64", true);
    const auto download = HostUpdateFeed::installHint("macos-arm64", true);
    EXPECT_NE(package, download);
    EXPECT_EQ(HostUpdateFeed::installHint("linux-x86_64", false), download);
    EXPECT_EQ(HostUpdateFeed::installHint("macos-arm64", false), download);
}

TEST(HostUpdateFeedTest, CurrentTargetNamesThisMachine) {
    const std::string target = HostUpdateFeed::currentTarget();
#if defined(__APPLE__)
    EXPECT_EQ(target, "macos-arm64");
#else
    EXPECT_TRUE(target.starts_with("linux-")) << target;
    // "linux-" is 6 characters long, so a longer text proves that an architecture follows it
    // without tying the test to one machine.
    EXPECT_GT(target.size(), 6u);
#endif
}

} // namespace
} // namespace pelko

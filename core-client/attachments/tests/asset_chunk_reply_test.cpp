// The bytes of an "asset.read" reply are taken only when the reply is the chunk asked for.

#include "core-client/attachments/asset_host_status.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_values.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// Host, session and incarnation differ from one another, so mixing them up would show as a
// mismatch.
const CoreSessionTarget kTarget{CoreIdentity::fromHex(std::string(32, 'a')),
                                CoreIdentity::fromHex(std::string(32, 'b')),
                                CoreIdentity::fromHex(std::string(32, 'c'))};
// These are 12 bytes. The chunk used throughout, 4 bytes at offset 4, is "o wo", which leaves
// bytes on both sides for the rows that ask for too few or too many.
const Bytes kContent{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};

// Another name over the same content, target and ID gives a descriptor that differs in the name
// alone.
CoreAssetDescriptor describing(std::string name = "plan.txt") {
    return CoreAssetDescriptor::hashing(kContent, kTarget,
                                        CoreIdentity::fromHex(std::string(32, 'd')),
                                        std::move(name), "text/plain");
}

boost::json::object targetJSON(const CoreSessionTarget& target) {
    return LocalCoreTarget(target).toJSON();
}

// The reply a host gives for the 4 bytes at offset 4, changed by `edit`.
LocalCoreResponse reply(const std::function<void(boost::json::object&)>& edit = {}) {
    boost::json::object body{{"id", "R"},
                             {"ok", true},
                             {"target", targetJSON(kTarget)},
                             {"asset", describing().toJSON()},
                             {"state", "ready"},
                             {"offset", 4},
                             {"data_base64", json::base64Encode(ByteView(kContent).subspan(4, 4))}};
    // The edit is made on the JSON before it is serialized, so a row can remove a key or set a
    // value the way a host's reply could.
    if (edit)
        edit(body);
    // Kept in a named string so that the characters are still there while decode() reads them.
    const std::string text = boost::json::serialize(body);
    return LocalCoreResponse::decode(asBytes(text));
}

TEST(AssetChunkReplyTest, TheChunkAskedForGivesItsBytes) {
    EXPECT_EQ(asset_replies::chunkData(reply(), describing(), 4, 4),
              Bytes(kContent.begin() + 4, kContent.begin() + 8));
}

TEST(AssetChunkReplyTest, AnyOtherReplyIsAWrongResponse) {
    CoreSessionTarget otherSession = kTarget;
    // Only the session changes, so a comparison of the host alone would not notice this target.
    otherSession.session = CoreIdentity::fromHex(std::string(32, 'e'));
    // Each edit spoils one part of a reply that is otherwise right. The rows one byte short or
    // over hold valid Base64, so they fail on the decoded length, 3 or 5 instead of 4, and not on
    // decoding.
    const struct {
        const char* name;
        std::function<void(boost::json::object&)> edit;
    } cases[] = {
        {"another target", [&](auto& o) { o["target"] = targetJSON(otherSession); }},
        {"no target", [](auto& o) { o.erase("target"); }},
        {"another descriptor", [](auto& o) { o["asset"] = describing("other.txt").toJSON(); }},
        {"no asset", [](auto& o) { o.erase("asset"); }},
        {"still uploading", [](auto& o) { o["state"] = "uploading"; }},
        {"\"Ready\"", [](auto& o) { o["state"] = "Ready"; }},
        {"another offset", [](auto& o) { o["offset"] = 5; }},
        {"no offset", [](auto& o) { o.erase("offset"); }},
        {"no data", [](auto& o) { o.erase("data_base64"); }},
        {"one byte short",
         [](auto& o) { o["data_base64"] = json::base64Encode(ByteView(kContent).subspan(4, 3)); }},
        {"one byte over",
         [](auto& o) { o["data_base64"] = json::base64Encode(ByteView(kContent).subspan(4, 5)); }},
        {"not Base64", [](auto& o) { o["data_base64"] = "bG9y!w=="; }},
    };
    for (const auto& c : cases) {
        // Decoded outside the try block, so a reply that decode() itself refused would fail the
        // test instead of passing for a refusal by chunkData().
        const LocalCoreResponse r = reply(c.edit);
        try {
            asset_replies::chunkData(r, describing(), 4, 4);
            // Reached only if chunkData() returned, which means that the spoiled reply was
            // accepted.
            ADD_FAILURE() << c.name << " was taken";
        } catch (const LocalCoreError& e) {
            EXPECT_EQ(e.errorCase(), LocalCoreError::Case::wrongResponse) << c.name;
        }
    }
}

} // namespace
} // namespace pelko

/*
 * Exercises the text form of links in both directions: records are written to text, text is read
 * into records, and a record is matched against a target, item and sequence. The read and write
 * helpers wrap the byte-and-length calls in std::string, and conversation() supplies a valid
 * record that the tests alter to suit. That record and kBase describe the same link, so their
 * identities have to change together.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/link.h>
#include <string>

namespace {

const std::string kHost(32, 'a');
const std::string kSession = "0123456789abcdef0123456789abcdef";
const std::string kIncarnation(32, '1');
const std::string kBase =
    "pelko://session/v2?host=" + kHost + "&session=" + kSession + "&incarnation=" + kIncarnation;

pelko_status read(const std::string& text, pelko_conversation_link& record) {
    return pelko_link_read(reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<ptrdiff_t>(text.size()), &record);
}

pelko_status write(const pelko_conversation_link& record, std::string& text) {
    uint8_t buffer[PELKO_LINK_TEXT_MAX];
    // pelko_link_write has to set this before it serves as the length below; for malformed records
    // and short buffers it becomes 0, which leaves text empty.
    ptrdiff_t written = -1;
    const pelko_status status = pelko_link_write(&record, buffer, sizeof(buffer), &written);
    text.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
    return status;
}

pelko_conversation_link conversation() {
    pelko_conversation_link record;
    // Leaves item, item_length, sequence and attention at zero, which stands for a link without an
    // anchor or attention id, and gives the unused item bytes the value that the round trip
    // comparison expects.
    std::memset(&record, 0, sizeof(record));
    record.kind = PELKO_LINK_CONVERSATION;
    record.has_host = 1;
    std::memset(record.host, 0xaa, 16);
    // Each byte spells two successive hex digits: i = 1 gives 0x22 + 0x01 = 0x23, i = 7 gives
    // 0xef, and i = 8 starts over at 0x01, matching kSession.
    for (int i = 0; i < 16; ++i)
        record.session[i] = static_cast<uint8_t>((i % 8) * 0x22 + 0x01);
    std::memset(record.incarnation, 0x11, 16);
    return record;
}

TEST(LinkWrite, ConversationWithoutAnchorIsTheThreeIdentities) {
    std::string text;
    auto record = conversation();
    // The session bytes spell 0123...ef twice.
    for (int i = 0; i < 16; ++i)
        record.session[i] = static_cast<uint8_t>(((2 * i) % 16) << 4 | ((2 * i + 1) % 16));
    ASSERT_EQ(write(record, text), PELKO_OK);
    EXPECT_EQ(text, kBase);
    EXPECT_EQ(text.size(), 142u);
}

TEST(LinkRoundTrip, WrittenLinksReadBack) {
    auto anchored = conversation();
    const std::string item(64, 'f');
    std::memcpy(anchored.item, item.data(), item.size());
    anchored.item_length = 64;
    anchored.sequence = 18446744073709551615u;
    anchored.attention = 7;
    auto bare = anchored;
    // The item bytes have to be cleared as well as the length, since the records are compared
    // whole and the text of a link without an item can't carry leftover bytes.
    std::memset(bare.item, 0, sizeof(bare.item));
    bare.item_length = 0;
    bare.sequence = 0;
    pelko_conversation_link attention;
    std::memset(&attention, 0, sizeof(attention));
    attention.kind = PELKO_LINK_ATTENTION;
    auto attentionOfHost = attention;
    attentionOfHost.has_host = 1;
    std::memset(attentionOfHost.host, 0x0f, 16);
    const struct {
        const char* what;
        pelko_conversation_link record;
        std::string text; // empty where only the round trip is checked
    } rows[] = {
        {"anchor and attention id", anchored, ""},
        {"attention id alone", bare, ""},
        {"attention list", attention, "pelko://attention/v1"},
        {"attention list of a host", attentionOfHost,
         "pelko://attention/v1?host=0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text;
        ASSERT_EQ(write(row.record, text), PELKO_OK);
        if (!row.text.empty()) {
            EXPECT_EQ(text, row.text);
        }
        pelko_conversation_link back;
        ASSERT_EQ(read(text, back), PELKO_OK);
        // back is not initialised, so this holds only if the reader sets the whole record, unused
        // item bytes included.
        EXPECT_EQ(std::memcmp(&back, &row.record, sizeof(back)), 0);
    }
}

TEST(LinkRead, AcceptedForms) {
    ptrdiff_t prefixLength = 0;
    const uint8_t* prefix = pelko_link_web_prefix(&prefixLength);
    const std::string web(reinterpret_cast<const char*>(prefix),
                          static_cast<std::size_t>(prefixLength));
    ASSERT_EQ(web.back(), '/');
    // The keys run in the reverse order of kBase, since their order is free.
    const std::string query =
        "incarnation=" + kIncarnation + "&session=" + kSession + "&host=" + kHost;
    for (const std::string& text :
         {"pelko://session/v1?" + query, "pelko://session/v2?" + query,
          web + "session/v2?" + query + "&item=YQ&sequence=1", web + "attention/v1?host=" + kHost,
          kBase + "&attention=18446744073709551615"}) {
        SCOPED_TRACE(text);
        pelko_conversation_link record;
        EXPECT_EQ(read(text, record), PELKO_OK);
    }
}

TEST(LinkRead, Refusals) {
    std::string upper = kHost;
    upper[5] = 'A';
    std::string longest = kBase + "&attention=";
    // kBase and the key take 142 + 11 = 153 bytes, so 871 digits fill the text to 1024; the row
    // below adds one more.
    longest += std::string(1024 - longest.size(), '1');
    // Item values are base64 without padding. YQ is the byte 'a'; YR would give the same byte but
    // has a 1 among its four unused bits, and YWJjZ leaves a fifth character, whose 6 bits are too
    // few for a byte. Numbers have one spelling, so 01 is refused, and item and sequence have to
    // come together.
    const struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"upper-case host", "pelko://session/v2?host=" + upper + "&session=" + kSession +
                                "&incarnation=" + kIncarnation},
        {"sequence 0", kBase + "&item=YQ&sequence=0"},
        {"a leading zero", kBase + "&item=YQ&sequence=01"},
        {"21 digits", kBase + "&item=YQ&sequence=100000000000000000000"},
        {"above 2^64-1", kBase + "&item=YQ&sequence=18446744073709551616"},
        {"item without sequence", kBase + "&item=YQ"},
        {"sequence without item", kBase + "&sequence=4"},
        {"stray low bits", kBase + "&item=YR&sequence=1"},
        {"padding", kBase + "&item=YQ==&sequence=1"},
        {"a 4n+1 item", kBase + "&item=YWJjZ&sequence=1"},
        {"v1 with an item", "pelko://session/v1?host=" + kHost + "&session=" + kSession +
                                "&incarnation=" + kIncarnation + "&item=YQ&sequence=1"},
        {"attention with another key", "pelko://attention/v1?session=" + kSession},
        {"attention with an empty query", "pelko://attention/v1?"},
        {"a percent escape", kBase + "&attention=%31"},
        {"a percent escape in a key", kBase + "&attentio%6E=1"},
        {"1,025 bytes", longest + "1"},
        {"a key twice", kBase + "&host=" + kHost},
        {"an unknown key", kBase + "&x=1"},
        {"a piece without =", kBase + "&attention"},
        {"an empty piece", kBase + "&&attention=1"},
        {"no incarnation", "pelko://session/v2?host=" + kHost + "&session=" + kSession},
        {"another prefix", "pelkox://attention/v1"},
        {"a short path", "pelko://attention"},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pelko_conversation_link record;
        // kind reads as 0x5c5c5c5c after this fill, so a refusal that had already stored a result
        // there would show.
        std::memset(&record, 0x5c, sizeof(record));
        EXPECT_EQ(read(row.text, record), PELKO_MALFORMED);
        EXPECT_EQ(record.kind, 0x5c5c5c5cu); // untouched
    }
}

TEST(LinkWrite, InvalidRecordsAndRoom) {
    auto noItem = conversation();
    noItem.sequence = 5;
    auto noSequence = conversation();
    noSequence.item_length = 1;
    noSequence.item[0] = 'x';
    auto control = noSequence;
    control.sequence = 1;
    control.item[0] = 0x1f;
    auto noHost = conversation();
    noHost.has_host = 0;
    for (const auto& record : {noItem, noSequence, control, noHost}) {
        // 64 bytes hold none of these links, so expecting PELKO_MALFORMED also shows that the
        // record is judged before the room.
        uint8_t buffer[64];
        ptrdiff_t written = 9;
        EXPECT_EQ(pelko_link_write(&record, buffer, sizeof(buffer), &written), PELKO_MALFORMED);
        EXPECT_EQ(written, 0);
    }
    const auto record = conversation();
    // Exactly the size of the link: 142 bytes suffice because no terminator is added, and with 141
    // nothing is reported as written.
    uint8_t buffer[142];
    ptrdiff_t written = 9;
    EXPECT_EQ(pelko_link_write(&record, buffer, 141, &written), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(pelko_link_write(&record, buffer, 142, &written), PELKO_OK);
    EXPECT_EQ(written, 142);
    EXPECT_EQ(pelko_link_write(&record, nullptr, 4, &written), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_link_write(&record, buffer, 142, nullptr), PELKO_BAD_ARGUMENT);
    // Output that overlaps written is a bad argument, since the text and its length would
    // overwrite each other.
    EXPECT_EQ(pelko_link_write(&record, reinterpret_cast<uint8_t*>(&written), 8, &written),
              PELKO_BAD_ARGUMENT);
}

TEST(LinkAccepts, AnchorSequenceAndTarget) {
    auto record = conversation();
    record.item[0] = 'i';
    record.item_length = 1;
    record.sequence = 10;
    pelko_target target;
    std::memcpy(target.host, record.host, 16);
    std::memcpy(target.session, record.session, 16);
    std::memcpy(target.incarnation, record.incarnation, 16);
    const uint8_t item[] = {'i'};
    const uint8_t other[] = {'j'};
    // The sequence passed in has to reach the link's 10, so 10 and 11 pass while 9 needs more
    // history, as does a different item at the right sequence.
    EXPECT_EQ(pelko_link_accepts(&record, &target, item, 1, 10), PELKO_OK);
    EXPECT_EQ(pelko_link_accepts(&record, &target, item, 1, 11), PELKO_OK);
    EXPECT_EQ(pelko_link_accepts(&record, &target, item, 1, 9), PELKO_HISTORY_NEEDED);
    EXPECT_EQ(pelko_link_accepts(&record, &target, other, 1, 10), PELKO_HISTORY_NEEDED);
    auto elsewhere = target;
    elsewhere.incarnation[0] ^= 1;
    EXPECT_EQ(pelko_link_accepts(&record, &elsewhere, item, 1, 10), PELKO_WRONG_TARGET);
    auto bare = conversation();
    // Without an item in the link there is no anchor to reach, so a matching target is enough and
    // item j at sequence 1 passes.
    EXPECT_EQ(pelko_link_accepts(&bare, &target, other, 1, 1), PELKO_OK);
    pelko_conversation_link attention;
    std::memset(&attention, 0, sizeof(attention));
    attention.kind = PELKO_LINK_ATTENTION;
    EXPECT_EQ(pelko_link_accepts(&attention, &target, item, 1, 1), PELKO_MALFORMED);
    EXPECT_EQ(pelko_link_accepts(&record, &target, nullptr, 1, 1), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_link_accepts(nullptr, &target, item, 1, 1), PELKO_BAD_ARGUMENT);
}

} // namespace

#include "core-client/session_features/feature_records.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Kind = CoreProjectEntry::Kind;

TEST(ProjectRecordsTest, AnEntryCodesItsKindAsOneOfFourRawStrings) {
    const struct {
        const char* raw;
        Kind kind;
        CoreProjectKind native;
    } rows[] = {
        {"file", Kind::file, CoreProjectKind::file},
        {"directory", Kind::directory, CoreProjectKind::directory},
        {"symlink", Kind::symlink, CoreProjectKind::symlink},
        {"other", Kind::other, CoreProjectKind::other},
    };
    for (const auto& row : rows) {
        const boost::json::object o{{"name", "a.c"}, {"kind", row.raw}};
        const auto entry = CoreProjectEntry::fromJSON(o, "entries[0]");
        EXPECT_EQ(entry, (CoreProjectEntry{"a.c", row.kind})) << row.raw;
        EXPECT_EQ(entry.toJSON(), o) << row.raw;
        EXPECT_EQ(CoreProjectEntry::kindOf(row.native), row.kind) << row.raw;
    }
}

TEST(ProjectRecordsTest, AnEntryOfAnotherKindOrShapeIsRefused) {
    const char* refused[] = {
        R"({"name":"a","kind":"socket"})",
        R"({"name":"a","kind":"File"})",
        R"({"name":"a","kind":""})",
        R"({"name":"a","kind":3})",
        R"({"name":"a"})",
        R"({"kind":"file"})",
        R"({"name":7,"kind":"file"})",
        R"(["a","file"])",
    };
    for (const char* text : refused) {
        EXPECT_THROW(CoreProjectEntry::fromJSON(json::parse(text), "entries[0]"), json::JsonError)
            << text;
    }
}

TEST(ProjectRecordsTest, PathsJoinTheDirectoryAndTheNameWithoutNormalising) {
    EXPECT_EQ(CoreProjectPage::joined("", "main.c"), "main.c");
    EXPECT_EQ(CoreProjectPage::joined("src", "main.c"), "src/main.c");
    EXPECT_EQ(CoreProjectPage::joined("src/lib", "x"), "src/lib/x");
    EXPECT_EQ(CoreProjectPage::joined("./a/", "b"), "./a//b");
}

} // namespace
} // namespace pelko

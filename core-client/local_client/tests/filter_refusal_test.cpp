// A host's refusal that names the Git filter a repository needs, read by the reply check.

#include "core-client/local_client/testing/client_fixture.h"
#include "core/platform/pelko_copy.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using Case = LocalCoreError::Case;

class FilterRefusalTest : public ClientFixture {
  protected:
    // What the client makes of a refusal whose members after "id" are `members`.
    LocalCoreError refusalOf(const std::string& members) {
        const std::string body = R"({"id":"$ID",)" + members + "}";
        host_.on("session.list",
                 [body](const FakeHost::Request& r) { return FakeHost::verbatim(r, body); });
        try {
            run([&] {
                return client_->sendRequest(LocalCoreRequest("session.list", Uuid::random()));
            });
        } catch (const LocalCoreError& e) {
            return e;
        }
        ADD_FAILURE() << "accepted: " << body;
        return LocalCoreError::wrongResponse();
    }
};

TEST_F(FilterRefusalTest, TheFilterNamedInTheDetailIsTheRefusalsSubject) {
    const std::string refused =
        R"("ok":false,"not_dispatched":true,"error":"RepositoryFilterRefused")";
    struct Row {
        const char* why;
        std::string members;
        std::string filter;
    } rows[] = {
        {"a name", refused + R"(,"detail":{"filter":"lfs"})", "lfs"},
        {"other keys beside the name", refused + R"(,"detail":{"why":1,"filter":"crypt","x":[]})",
         "crypt"},
        {"a name that looks like a format", refused + R"(,"detail":{"filter":"%@ %s %d %%"})",
         "%@ %s %d %%"},
        {"the detail before the code",
         R"("detail":{"filter":"lfs"},"ok":false,"error":"RepositoryFilterRefused","not_dispatched":true)",
         "lfs"},
    };
    for (const auto& row : rows) {
        LocalCoreError error = refusalOf(row.members);
        EXPECT_EQ(error.errorCase(), Case::repositoryFilterRefused) << row.why;
        EXPECT_EQ(error.filter(), row.filter) << row.why;
        // The host's name is an argument of the sentence, never read as its format.
        EXPECT_EQ(error.errorDescription(),
                  PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter." + row.filter))
            << row.why;
        EXPECT_NE(error.errorDescription().find("filter." + row.filter), std::string::npos)
            << row.why;
    }
}

TEST_F(FilterRefusalTest, WithoutAReadableNameTheCodeAloneIsTheRefusal) {
    const std::string refused =
        R"("ok":false,"not_dispatched":true,"error":"RepositoryFilterRefused")";
    struct Row {
        const char* why;
        std::string members;
        Case expected;
    } rows[] = {
        {"an empty detail", refused + R"(,"detail":{})", Case::refused},
        {"a detail that is a string", refused + R"(,"detail":"lfs")", Case::refused},
        {"a detail that is an array", refused + R"(,"detail":["lfs"])", Case::refused},
        {"a name that is no text", refused + R"(,"detail":{"filter":7})", Case::refused},
        {"a null name", refused + R"(,"detail":{"filter":null})", Case::refused},
        {"no detail", refused, Case::refused},
        {"dispatched",
         R"("ok":false,"not_dispatched":false,"error":"RepositoryFilterRefused","detail":{"filter":"lfs"})",
         Case::host},
        {"without not_dispatched",
         R"("ok":false,"error":"RepositoryFilterRefused","detail":{"filter":"lfs"})", Case::host},
    };
    for (const auto& row : rows) {
        LocalCoreError error = refusalOf(row.members);
        EXPECT_EQ(error.errorCase(), row.expected) << row.why;
        EXPECT_EQ(error.refusalCode(), "RepositoryFilterRefused") << row.why;
    }
    EXPECT_EQ(refusalOf(refused).errorDescription(),
              PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter.NAME"));
}

} // namespace
} // namespace pelko

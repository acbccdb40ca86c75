// The repository records: port ids, the review of a status, the no-risk value and equality.
#include "core/repository/repo_records.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Only port, family and process are set; the other fields keep their defaults.
CoreHostPort port8080(bool ipv6) {
    CoreHostPort port;
    port.port = 8080;
    port.ipv6 = ipv6;
    port.pid = 4242;
    return port;
}

TEST(CoreHostPort, IdIsPortFamilyAndProcess) {
    EXPECT_EQ(port8080(true).id(), "8080-true-4242");
    EXPECT_EQ(port8080(false).id(), "8080-false-4242");
    CoreHostPort other = port8080(true);
    // Every field changed from here on is outside the id, so the id stays equal while the records
    // differ. An id alone doesn't show that two entries are the same.
    other.loopback = true;
    other.process = "node";
    other.target =
        CoreSessionTarget(CoreIdentity::random(), CoreIdentity::random(), CoreIdentity::random());
    other.agent = "builder";
    other.project = "/srv/app";
    other.http = true;
    EXPECT_EQ(other.id(), port8080(true).id());
    EXPECT_NE(other, port8080(true));
    CoreHostPort negative = port8080(false);
    negative.pid = -3;
    // The second dash is the minus sign of the process number.
    EXPECT_EQ(negative.id(), "8080-false--3");
}

TEST(CoreRepoRisk, NoneIsHarmless) {
    EXPECT_EQ(CoreRepoRisk::none(), (CoreRepoRisk{false, "", ""}));
    // The flag alone is enough to make a risk differ, even with both texts empty.
    EXPECT_NE(CoreRepoRisk::none(), (CoreRepoRisk{true, "", ""}));
}

TEST(CoreRepoStatus, ReviewListsEveryFile) {
    CoreRepoStatus status;
    status.head = "abc";
    status.revision = "r1";
    // A status without files still gives a review that carries head and revision.
    EXPECT_EQ(status.review(), (CoreRepoReview{"abc", "r1", {}}));
    status.files = {
        {"src/a.cpp", CoreRepoFileStatus::untracked, 1, 0, false, true},
        {"b.md", CoreRepoFileStatus::conflicted, std::nullopt, std::nullopt, false, false}};
    status.conflicts = {{"b.md", "<<<<"}};
    // Neither the conflicts nor the number of omitted files changes the review: it names the two
    // listed paths once each, in their order.
    status.filesOmitted = 9;
    EXPECT_EQ(status.review(), (CoreRepoReview{"abc", "r1", {"src/a.cpp", "b.md"}}));
    EXPECT_EQ(status.files[0].id(), "src/a.cpp");
}

TEST(CoreRepoRecords, Equality) {
    CoreShipResult a;
    a.detail = "Pushed.";
    CoreShipResult b = a;
    EXPECT_EQ(a, b);
    b.detail = "Pushed twice.";
    EXPECT_NE(a, b);

    const CoreHostPort first = port8080(true);
    CoreHostPort second = port8080(false);
    // The two ports must differ, or swapping them below would prove nothing.
    second.port = 9090;
    EXPECT_EQ(CoreRepoError::nothingListening(3000, {first, second}),
              CoreRepoError::nothingListening(3000, {first, second}));
    // The order of the ports counts in comparing errors, and so does the port asked for, even when
    // both lists are empty.
    EXPECT_FALSE(CoreRepoError::nothingListening(3000, {first, second}) ==
                 CoreRepoError::nothingListening(3000, {second, first}));
    EXPECT_FALSE(CoreRepoError::nothingListening(3000, {}) ==
                 CoreRepoError::nothingListening(3001, {}));
    EXPECT_FALSE(CoreRepoError::host("A") == CoreRepoError::host("B"));
    EXPECT_EQ(CoreRepoError(CoreRepoError::Case::timeout),
              CoreRepoError(CoreRepoError::Case::timeout));
    EXPECT_EQ(CoreRepoError::host("RepoLocked").description(), "CoreRepoError.host(RepoLocked)");
}

} // namespace
} // namespace pelko

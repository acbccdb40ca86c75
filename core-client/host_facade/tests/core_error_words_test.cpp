/*
 * Pins the sentence a person reads for a given exception: the Cancelled sentence, the network
 * sentence, an error's own text, or the general one when nothing better fits. The first test
 * compares whole sentences with no strings table set, the second puts a table in place and expects
 * its entries instead. Both go through wordsFor, which turns a value into an exception pointer.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core/base/error.h"
#include "core/diagnostics/pelko_log.h"
#include "core/platform/strings_table.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace pelko {
namespace {

const std::string kCancelled = "It stopped before it finished.";
const std::string kNetwork = "Pelko couldn\u2019t reach the network. Nothing was sent.";
const std::string kSomethingWrong = "Something went wrong on this device. Nothing was sent.";

// The code is -1009 for every instance, so the cases below differ in domain and text alone: that
// number by itself doesn't make an error a network one.
class OwnError final : public Error {
  public:
    // The domain is kept as a view, not copied, so it must outlive the error; literals and the
    // log's constants do.
    explicit OwnError(std::string text, std::string_view domain = "CoreTest")
        : text_(std::move(text)), domain_(domain) {}
    std::string description() const override { return text_; }
    std::string_view domain() const override { return domain_; }
    int code() const override { return -1009; }

  private:
    std::string text_;
    std::string_view domain_;
};

// Taking auto keeps the concrete type, so make_exception_ptr copies the whole error and not a
// sliced base.
std::string wordsFor(const auto& error) {
    return CoreErrorWords::words(std::make_exception_ptr(error));
}

TEST(CoreErrorWords, Sentences) {
    EXPECT_EQ(wordsFor(Cancelled()), kCancelled);
    EXPECT_EQ(wordsFor(boost::system::system_error(boost::asio::error::operation_aborted)),
              kCancelled);
    EXPECT_EQ(wordsFor(OwnError("The host is paused.")), "The host is paused.");
    // An empty description falls back to the general sentence, so nobody is shown a blank.
    EXPECT_EQ(wordsFor(OwnError("")), kSomethingWrong);
    // A foreign error never shows its own description.
    EXPECT_EQ(wordsFor(std::runtime_error("open(/secret/path): EACCES")), kSomethingWrong);
    EXPECT_EQ(wordsFor(std::system_error(std::make_error_code(std::errc::io_error))),
              kSomethingWrong);
    // The platform's network errors read as the network sentence whatever they say.
    EXPECT_EQ(wordsFor(OwnError("NSURLErrorDomain -1009", pelko_log::kNetworkErrorDomain)),
              kNetwork);
    EXPECT_EQ(wordsFor(boost::system::system_error(boost::asio::error::host_not_found)), kNetwork);
    EXPECT_EQ(wordsFor(OwnError("disk I/O", pelko_log::kSystemStorageErrorDomain)),
              kSomethingWrong);
    EXPECT_EQ(CoreErrorWords::words(nullptr), kSomethingWrong);
}

TEST(CoreErrorWords, LookedUpByKey) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.aed2a64e75734139ac89", "stopped");
    table->set("g.1a0690d362b55c9ab541", "network");
    table->set("g.36ba8e544970fdb5d2ef", "wrong");
    // Declared after the table is filled and kept to the end of the test, so the lookups below run
    // while it is in place.
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(wordsFor(Cancelled()), "stopped");
    EXPECT_EQ(wordsFor(boost::system::system_error(boost::asio::error::host_not_found_try_again)),
              "network");
    EXPECT_EQ(wordsFor(std::logic_error("x")), "wrong");
}

} // namespace
} // namespace pelko

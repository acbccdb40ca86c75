// The models controller against a reader whose answers the test gives: choosing, restoring saved
// settings only when the catalog offers them exactly, and reads that a newer one superseded.
#include "core-client/account_controllers/core_provider_models_controller.h"
#include "core/async/one_shot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Models = std::vector<CoreProviderModel>;

// Each read records its arguments and then waits on its own slot until the test resumes or fails
// it. Slots queue in the order of the calls, so a test that answers the front one answers the
// oldest read.
class TestReader final : public CoreProviderModelsReading {
  public:
    async::Awaitable<Models> models(std::string, std::string) override {
        // With no co_return in it this is a plain function, so it throws at the call itself and
        // not when the result is awaited.
        throw std::logic_error("the controller reads with the selection form");
    }
    async::Awaitable<Models> models(std::string name, std::string,
                                    std::optional<CoreAccountLaunchSelection> selection) override {
        names.push_back(name);
        selections.push_back(selection);
        // Shared between the queue and the waiting coroutine: answer and fail take the slot off
        // the queue before they resume it, and it must still exist when the wait ends.
        auto slot = std::make_shared<async::OneShot<Models>>();
        pending.push_back(slot);
        co_return co_await slot->wait();
    }
    std::vector<std::string> names;
    std::vector<std::optional<CoreAccountLaunchSelection>> selections;
    std::deque<std::shared_ptr<async::OneShot<Models>>> pending;
};

CoreProviderModel model(std::string id, std::vector<std::string> efforts = {"low", "high"},
                        std::optional<std::string> defaultEffort = "high",
                        std::optional<std::string> providerID = std::nullopt,
                        std::optional<std::vector<std::string>> variants = std::nullopt) {
    CoreProviderModel m;
    m.model = std::move(id);
    // Reads m.model because id has already been moved from.
    m.name = "Model " + m.model;
    m.efforts = std::move(efforts);
    m.defaultEffort = std::move(defaultEffort);
    m.providerID = std::move(providerID);
    m.variants = std::move(variants);
    return m;
}

CoreProviderSettings saved(std::optional<std::string> model, std::optional<std::string> effort,
                           std::optional<std::string> providerID = std::nullopt,
                           std::optional<std::string> variant = std::nullopt,
                           std::optional<std::string> permission = std::nullopt) {
    // All five values have the same type, so swapping two of them would still compile. The order
    // here must stay that of the settings' fields.
    return {std::move(model), std::move(effort), std::move(providerID), std::move(variant),
            std::move(permission)};
}

class ModelsControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        subscription_ = controller_.observe([this](const auto&) { ++notices_; });
    }
    void TearDown() override {
        // Ends reads a test left waiting, so that their coroutines finish while the controller and
        // the io_context still exist. Each fail removes one slot, which moves the loop on.
        while (!reader_->pending.empty())
            fail(std::make_exception_ptr(std::runtime_error("test ended")));
    }
    void start(async::Awaitable<void> operation) {
        // Once settle returns, the operation has run as far as it can without an answer, so a load
        // has its read waiting in pending.
        asio::co_spawn(io_, std::move(operation), asio::detached);
        settle();
    }
    void settle() {
        // An io_context that has run out of work is stopped, and poll would then return without
        // running anything until restart is called. poll runs only what is ready and never blocks
        // on an unanswered read.
        io_.restart();
        io_.poll();
    }
    void answer(Models models) {
        // A failed assertion leaves only this helper, not the test that called it. It also keeps
        // front from being called on an empty queue.
        ASSERT_FALSE(reader_->pending.empty());
        auto slot = reader_->pending.front();
        // Taken off before resuming, so that a read started by the resumed code finds a queue
        // without the answered one.
        reader_->pending.pop_front();
        slot->resume(std::move(models));
        settle();
    }
    void fail(std::exception_ptr error) {
        auto slot = reader_->pending.front();
        reader_->pending.pop_front();
        slot->fail(error);
        settle();
    }
    // A catalog of three: "a" (low/high, default high), "b" (no efforts), and an opencode-like
    // "c" of provider "p" with variants.
    void loaded() {
        // Loads with nothing saved, so the catalog is there but no model is selected when this
        // returns.
        start(controller_.load("claude", "/p", std::nullopt, std::nullopt));
        answer({model("a"), model("b", {}, std::nullopt),
                model("c", {}, std::nullopt, "p", std::vector<std::string>{"fast"})});
    }
    const CoreProviderModelsController::State& state() const { return controller_.state(); }

    asio::io_context io_;
    // Members are built in the order they are declared: the reader must stand before the
    // controller that takes it. The subscription comes last and so is destroyed before the
    // controller it observes.
    std::shared_ptr<TestReader> reader_ = std::make_shared<TestReader>();
    CoreProviderModelsController controller_{reader_};
    async::Subscription subscription_;
    int notices_ = 0;
};

TEST_F(ModelsControllerTest, RestoreTakesOnlyWhatTheCatalogOffersExactly) {
    const std::string mismatch = CoreProviderModelsController::kNotInCatalog;
    struct Row {
        const char* why;
        std::optional<CoreProviderSettings> saved;
        bool restored;
        std::optional<std::string> model; // selected afterwards ("a" before each row)
        std::optional<std::string> effort;
        std::optional<std::string> variant;
    } rows[] = {
        {"none", std::nullopt, true, std::nullopt, std::nullopt, std::nullopt},
        {"no fields", saved(std::nullopt, std::nullopt), true, std::nullopt, std::nullopt,
         std::nullopt},
        {"only a permission", saved(std::nullopt, std::nullopt, {}, {}, "plan"), false, "a", "low",
         std::nullopt},
        {"a model with its effort", saved("a", "high"), true, "a", "high", std::nullopt},
        {"a model without an effort", saved("a", std::nullopt), true, "a", std::nullopt,
         std::nullopt},
        {"an effort the model lacks", saved("a", "max"), false, "a", "low", std::nullopt},
        {"a model not listed", saved("z", std::nullopt), false, "a", "low", std::nullopt},
        {"a provider id the entry lacks", saved("a", std::nullopt, "p"), false, "a", "low",
         std::nullopt},
        {"no provider id for an entry with one", saved("c", std::nullopt), false, "a", "low",
         std::nullopt},
        {"the entry's provider and variant", saved("c", std::nullopt, "p", "fast"), true, "c",
         std::nullopt, "fast"},
        {"a variant the entry lacks", saved("c", std::nullopt, "p", "slow"), false, "a", "low",
         std::nullopt},
        {"a variant of an entry with none", saved("b", std::nullopt, {}, "fast"), false, "a", "low",
         std::nullopt},
    };
    loaded();
    for (const auto& row : rows) {
        // Every row begins with "a" and "low". The model's default is "high", so a kept "low" can
        // be told from both a restored effort and a default filled in again.
        controller_.select("a");
        controller_.chooseEffort("low");
        EXPECT_EQ(controller_.restore(row.saved), row.restored) << row.why;
        // Settings that are absent or have no fields restore successfully to no selection at all,
        // while a refused restore leaves "a" selected.
        EXPECT_EQ(state().selected ? std::optional(state().selected->model) : std::nullopt,
                  row.model)
            << row.why;
        EXPECT_EQ(state().effort, row.effort) << row.why;
        EXPECT_EQ(state().variant, row.variant) << row.why;
        // A success must also leave no error behind: the row "a model with its effort" follows a
        // refused one and expects none.
        EXPECT_EQ(state().error, row.restored ? std::nullopt : std::optional(mismatch)) << row.why;
    }
}

TEST_F(ModelsControllerTest, ChoosingFollowsTheSelectedModel) {
    loaded();
    EXPECT_FALSE(controller_.settings());
    controller_.select("a");
    EXPECT_EQ(state().effort, "high") << "the model's default";
    // A value the selected model does not offer becomes no value. Below, "max" likewise clears the
    // effort, and the earlier "high" is not kept.
    controller_.chooseVariant("fast");
    EXPECT_FALSE(state().variant) << "a has no variants";
    controller_.chooseEffort("max");
    EXPECT_FALSE(state().effort);
    controller_.chooseEffort("low");
    EXPECT_EQ(controller_.settings(), saved("a", "low"));

    // An entry with a provider id is selected by that id's length, a colon, the id and the model:
    // "p" and "c" give "1:pc".
    controller_.select("1:pc");
    EXPECT_EQ(state().selected->model, "c") << "selected by its id";
    EXPECT_FALSE(state().effort);
    controller_.chooseVariant("fast");
    EXPECT_EQ(controller_.settings(), saved("c", std::nullopt, "p", "fast"));
    EXPECT_FALSE(controller_.settings()->permission);
    // An id that matches no entry clears the selection and its variant; the previous model does
    // not stay.
    controller_.select("c");
    EXPECT_FALSE(state().selected) << "c alone is not that entry's id";
    EXPECT_FALSE(state().variant);

    const int before = notices_;
    // The effort is already absent here, because nothing is selected, so the observer must not be
    // called.
    controller_.chooseEffort(std::nullopt);
    EXPECT_EQ(notices_, before) << "an equal value is no change";
}

TEST_F(ModelsControllerTest, LoadReadsRestoresAndAStaleReadChangesNothing) {
    CoreAccountLaunchSelection selection{"acct-1", std::nullopt, 3};
    start(controller_.load("claude", "/p", saved("a", "low"), selection));
    EXPECT_TRUE(state().busy);
    ASSERT_EQ(reader_->selections.size(), 1u);
    // The launch selection must reach the reader as it was given to load.
    EXPECT_EQ(reader_->selections[0], selection);
    answer({model("a")});
    EXPECT_FALSE(state().busy);
    EXPECT_EQ(state().selected->model, "a");
    EXPECT_EQ(state().effort, "low");

    // A second load supersedes the first; the first's answer, whenever it comes, is dropped.
    start(controller_.load("claude", "/p", std::nullopt, std::nullopt));
    start(controller_.load("codex", "/q", std::nullopt, std::nullopt));
    EXPECT_TRUE(state().choices.empty());
    EXPECT_FALSE(state().selected);
    // The front slot belongs to the first load, so "old" arrives while the second read is still
    // waiting. It must neither fill the choices nor end busy, which now stands for the second
    // read.
    answer({model("old")});
    EXPECT_TRUE(state().choices.empty());
    EXPECT_TRUE(state().busy);
    answer({model("new")});
    ASSERT_EQ(state().choices.size(), 1u);
    EXPECT_EQ(state().choices[0].model, "new");
    EXPECT_FALSE(state().busy);

    // A failure is worded and leaves an empty catalog; one after a reset changes nothing.
    start(controller_.load("claude", "/p", std::nullopt, std::nullopt));
    fail(std::make_exception_ptr(LocalCoreError::timedOut()));
    EXPECT_TRUE(state().choices.empty());
    EXPECT_FALSE(state().busy);
    ASSERT_TRUE(state().error);
    start(controller_.load("claude", "/p", std::nullopt, std::nullopt));
    // A reset supersedes a waiting read just as a newer load does, so the failure that follows
    // must not set an error.
    controller_.reset();
    fail(std::make_exception_ptr(LocalCoreError::timedOut()));
    EXPECT_FALSE(state().error);
    EXPECT_FALSE(state().busy);
}

} // namespace
} // namespace pelko

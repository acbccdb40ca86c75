#pragma once

// A client of a fake host that keeps attachments: "asset.begin", "asset.chunk", "asset.finish"
// and "asset.import" change what the host holds and answer with their receipt, "asset.status"
// tells what it holds ("AssetNotFound" for what it does not), and "command.receipt" answers
// for the commands it was sent; "asset.read" serves what a test put on the host once it asks for
// reads. A test can make the host busy for a number of sends, hold back the answers of a method
// (a held change is still applied; a held status is never given), or answer a method with its
// own script. The client's continuous clock is virtual: `drive` runs an operation and lets each
// pause pass, noting its length.

#include "core-client/local_client/local_core_assets.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/assets/asset_operations.h"
#include "core/async/clock.h"
#include "core/attachments/asset_error.h"
#include "core/json/json_values.h"

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

namespace pelko::test_support {

class AssetHostFixture : public ReservedCommandFixture {
  protected:
    struct Held {
        boost::json::value descriptor;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::string state = "uploading";
    };

    void SetUp() override {
        ReservedCommandFixture::SetUp();
        client_->useContinuousClock(clock_);
        serveAssets();
    }

    // The asset methods served from `held_`.
    void serveAssets() {
        host_.on("asset.begin", [this](const FakeHost::Request& r) {
            return change(r, [&](const std::string& id) {
                Held h;
                h.descriptor = r.body.at("asset");
                h.size = h.descriptor.at("size").to_number<std::uint64_t>();
                held_[id] = h;
                return std::uint64_t{0};
            });
        });
        host_.on("asset.chunk", [this](const FakeHost::Request& r) { return takeChunk(r); });
        host_.on("asset.finish", [this](const FakeHost::Request& r) {
            return change(r, [&](const std::string& id) {
                Held& h = held_[id];
                if (h.offset == h.size)
                    h.state = "ready";
                return std::uint64_t{0};
            });
        });
        host_.on("asset.import", [this](const FakeHost::Request& r) {
            return change(r, [&](const std::string& id) {
                const auto assetID = CoreIdentity::fromHex(id);
                const auto d = CoreAssetDescriptor::hashing(importedBytes_, target(), assetID,
                                                            "plan.txt", "text/plain");
                held_[id] = Held{d.toJSON(), d.size(), d.size(), "ready"};
                return std::uint64_t{0};
            });
        });
        host_.on("asset.status", [this](const FakeHost::Request& r) {
            std::lock_guard guard(mutex_);
            if (silent_.count(r.op))
                return FakeHost::silent();
            auto found = held_.find(std::string(r.body.at("asset_id").as_string()));
            if (found == held_.end())
                return FakeHost::refuse(r, "AssetNotFound");
            return FakeHost::ok(r, statusFields(r.body.at("target"), found->second));
        });
        host_.on("command.receipt", [this](const FakeHost::Request& r) {
            std::lock_guard guard(mutex_);
            const std::string id(r.body.at("command_id").as_string());
            auto found = receipts_.find(id);
            if (found == receipts_.end())
                return FakeHost::ok(r, {{"state", "not_found"}, {"command_id", id}});
            return FakeHost::ok(r, found->second);
        });
    }

    // "asset.read" served from what `onHost` put there; a test can make the reads fail after a
    // number of them, come back one byte short, or come late.
    void serveReads() {
        host_.on("asset.read", [this](const FakeHost::Request& r) { return read(r); });
    }
    FakeHost::Action read(const FakeHost::Request& r) {
        std::lock_guard guard(mutex_);
        const std::string id(r.body.at("asset_id").as_string());
        const auto offset = r.body.at("offset").to_number<std::uint64_t>();
        const auto length = r.body.at("length").to_number<std::uint64_t>();
        if (readsLeft_ && (*readsLeft_)-- == 0)
            return FakeHost::refuse(r, "HostUnavailable");
        const Bytes& content = served_[id];
        std::uint64_t end = std::min<std::uint64_t>(offset + length, content.size());
        if (shortReply_)
            --end;
        const Bytes chunk(content.begin() + static_cast<std::ptrdiff_t>(offset),
                          content.begin() + static_cast<std::ptrdiff_t>(end));
        FakeHost::Action action = FakeHost::ok(r, {{"target", r.body.at("target")},
                                                   {"asset", held_[id].descriptor},
                                                   {"state", "ready"},
                                                   {"offset", offset},
                                                   {"data_base64", json::base64Encode(chunk)}});
        action.delay = readDelay_;
        return action;
    }

    // An attachment of `at` the host holds whole, serving `bytes` (another content than the
    // descriptor's when `served` is given).
    CoreAssetDescriptor onHost(const Bytes& bytes, std::optional<Bytes> served = std::nullopt,
                               const CoreSessionTarget& at = target()) {
        const auto d = CoreAssetDescriptor::hashing(bytes, at, CoreIdentity::random(), "plan.txt",
                                                    "text/plain");
        hold(d.assetID(), Held{d.toJSON(), d.size(), d.size(), "ready"});
        std::lock_guard guard(mutex_);
        served_[d.assetID().text()] = served ? *served : bytes;
        return d;
    }

    // A chunk taken whole: the host holds its bytes more.
    FakeHost::Action takeChunk(const FakeHost::Request& r) {
        return change(r, [&](const std::string& id) {
            const auto bytes = json::base64Decode(r.body.at("data").as_string());
            held_[id].offset += bytes->size();
            return static_cast<std::uint64_t>(bytes->size());
        });
    }

    boost::json::object statusFields(const boost::json::value& at, const Held& h) const {
        return {{"target", at}, {"asset", h.descriptor}, {"offset", h.offset}, {"state", h.state}};
    }

    // A change: busy while sends remain busy, otherwise applied and answered with a dispatched
    // receipt of the bytes it took (unless its answers are held back).
    template <class Apply> FakeHost::Action change(const FakeHost::Request& r, Apply apply) {
        std::lock_guard guard(mutex_);
        if (busy_ > 0) {
            --busy_;
            return FakeHost::refusal(r, "AssetBusy");
        }
        const std::string id(r.body.at("asset_id").as_string());
        const std::uint64_t written = apply(id);
        boost::json::object fields{{"state", "dispatched"},
                                   {"command_id", r.body.at("command_id")},
                                   {"bytes_written", written},
                                   {"target", r.body.at("target")}};
        receipts_[std::string(r.body.at("command_id").as_string())] = fields;
        if (silent_.count(r.op))
            return FakeHost::silent();
        return FakeHost::ok(r, fields);
    }

    void busyFor(int sends) {
        std::lock_guard guard(mutex_);
        busy_ = sends;
    }
    void holdAnswers(const std::string& op) {
        std::lock_guard guard(mutex_);
        silent_.insert(op);
    }
    Held held(const CoreIdentity& assetID) {
        std::lock_guard guard(mutex_);
        return held_[assetID.text()];
    }
    void hold(const CoreIdentity& assetID, Held h) {
        std::lock_guard guard(mutex_);
        held_[assetID.text()] = std::move(h);
    }

    // The ids of the changes the host received, in order, and whether any came twice.
    std::vector<std::string> changeIDs() const {
        std::vector<std::string> ids;
        for (const auto& r : host_.requests())
            if (r.op == "asset.begin" || r.op == "asset.chunk" || r.op == "asset.finish" ||
                r.op == "asset.import")
                ids.push_back(r.id);
        return ids;
    }
    bool anyIDTwice() const {
        auto ids = changeIDs();
        return std::set<std::string>(ids.begin(), ids.end()).size() != ids.size();
    }

    static Bytes bytesOf(std::size_t size) {
        Bytes b(size);
        for (std::size_t i = 0; i < size; ++i)
            b[i] = static_cast<std::uint8_t>(i * 31 + 7);
        return b;
    }

    CoreAssetRecord staged(std::size_t size) {
        return run([&] {
            return local_client::assets::stageAsset(*client_, bytesOf(size), "plan.txt",
                                                    "text/plain", target());
        });
    }
    std::optional<CoreAssetRecord> storedAsset(const CoreAssetRecord& r) {
        return turn([&](storage::CoreConversationDatabase& d) {
            return storage::assets::assetRecord(d, r.assetID, r.target);
        });
    }

    // What an operation ended with: "ok", a CoreAssetError's case name, or the client
    // fixture's outcome; the pauses it slept, in milliseconds.
    struct Result {
        std::optional<CoreAssetRecord> record;
        std::string outcome;
        std::vector<std::int64_t> pauses;
        bool done = false;
    };
    static std::string describe(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const CoreAssetError& e) {
            return std::string(CoreAssetError::name(e.errorCase()));
        } catch (...) {
            return outcomeOf(std::current_exception());
        }
    }
    template <class Make>
    Result drive(Make make, asio::cancellation_signal* cancel = nullptr,
                 std::optional<std::size_t> cancelAtPause = std::nullopt) {
        auto result = std::make_shared<Result>();
        auto task = [make, result]() -> async::Awaitable<void> {
            try {
                result->record = co_await make();
                result->outcome = "ok";
            } catch (...) {
                result->outcome = describe(std::current_exception());
            }
            result->done = true;
        };
        if (cancel)
            asio::co_spawn(io_, task(),
                           asio::bind_cancellation_slot(cancel->slot(), asio::detached));
        else
            asio::co_spawn(io_, task(), asio::detached);
        io_.restart();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!result->done && std::chrono::steady_clock::now() < limit) {
            io_.run_for(std::chrono::milliseconds(2));
            if (clock_.sleeperCount() == 0)
                continue;
            if (cancel && cancelAtPause && result->pauses.size() == *cancelAtPause) {
                cancel->emit(asio::cancellation_type::all);
                continue;
            }
            std::int64_t slept = 0;
            while (clock_.sleeperCount() > 0) {
                clock_.advance(std::chrono::milliseconds(100));
                slept += 100;
            }
            result->pauses.push_back(slept);
        }
        return *result;
    }

    async::VirtualClock clock_;
    Bytes importedBytes_ = bytesOf(4096);
    std::mutex mutex_;
    std::map<std::string, Held> held_;
    std::map<std::string, boost::json::object> receipts_;
    std::set<std::string> silent_;
    int busy_ = 0;
    std::map<std::string, Bytes> served_;
    std::optional<int> readsLeft_;
    bool shortReply_ = false;
    std::chrono::milliseconds readDelay_{0};
};

} // namespace pelko::test_support

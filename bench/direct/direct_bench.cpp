// A direct connection to a loopback host that opens each record with the native responder and
// parses each frame itself, against a baseline doing the same essential work by hand: the same
// frames, encoded with the same writer, cut into the same chunks, padded to the same record sizes,
// sealed with raw ChaCha20-Poly1305, length-prefixed onto a plain loopback TCP socket, opened and
// parsed with the same reader on the other side. Goal: 1 MiB frames and the 200-byte round trip
// each within 1.3 times the baseline's time.
#include "bench/support/goal_summary.h"
#include "core-client/direct/core_direct_connection.h"
#include "core-client/protocol/local_core_frame.h"
#include "core-client/protocol/local_core_request.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/loopback_listener.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <pelko/envelope.h>
#include <pelko/noise.h>
#include <pelko/remote_client.h>
#include <pelko/remote_host.h>
#include <sodium.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pelko;
using test_support::LoopbackListener;

constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kChunk = 131'072;
const Bytes kHostKey(32, 0x41);
const Bytes kEphemeral(32, 0x61);
const Bytes kHostID(16, 0x71);

Bytes lengthPrefixed(ByteView record) {
    const auto n = static_cast<std::uint32_t>(record.size());
    Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
              static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

bool readRecord(int fd, Bytes& record) {
    std::uint8_t prefix[4];
    if (!LoopbackListener::readAll(fd, prefix, 4))
        return false;
    const std::uint32_t n = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                            (std::uint32_t{prefix[2]} << 8) | prefix[3];
    record.resize(n);
    return LoopbackListener::readAll(fd, record.data(), n);
}

// A frame of about `size` bytes whose body is a JSON object, written with the engine's writer.
Bytes frameOf(std::size_t size, const char* op) {
    boost::json::object body{{"op", op}, {"data", std::string(size > 64 ? size - 64 : 1, 'x')}};
    return LocalCoreFrame::forRequest(Uuid::random(), json::writeBytes(body)).encoded();
}

// What both hosts do with a whole envelope: read it as a frame and parse its body. A "ping"
// request is answered with a reply of about 200 bytes.
bool parseAndAnswer(ByteView envelope, Bytes& answer) {
    LocalCoreFrame frame = LocalCoreFrame::fromBytes(envelope);
    const auto body = json::parse(frame.body);
    benchmark::DoNotOptimize(body);
    if (body.as_object().at("op").as_string() != "ping" &&
        body.as_object().at("op").as_string() != "sync")
        return false;
    LocalCoreFrame reply = frame;
    reply.kind = 2;
    reply.body =
        json::writeBytes(boost::json::object{{"ok", true}, {"data", std::string(150, 'r')}});
    answer = reply.encoded();
    return true;
}

std::int32_t fixedEntropy(void*, std::uint8_t* buffer, ptrdiff_t length) {
    if (length != 32)
        return 1;
    std::memcpy(buffer, kEphemeral.data(), 32);
    return 0;
}

// The host of the direct road: the native responder, records opened and joined natively.
class DirectHost {
  public:
    DirectHost() {
        listener_.start(LoopbackListener::tcpLoopback(port_), [this](int fd, std::size_t) {
            serve(fd);
            listener_.forget(fd);
            ::close(fd);
        });
    }
    ~DirectHost() { listener_.stop(); }
    std::uint16_t port() const { return port_; }
    // The sizes of the records that carried the last envelope of `size` bytes.
    std::vector<std::size_t> recordSizes(std::size_t size) {
        std::lock_guard guard(mutex_);
        return sizes_[size];
    }
    // The sizes of the records that carried the last answer of `size` bytes.
    std::vector<std::size_t> answerSizes(std::size_t size) {
        std::lock_guard guard(mutex_);
        return answerSizes_[size];
    }

  private:
    void serve(int fd) {
        Bytes first;
        if (!readRecord(fd, first))
            return;
        pelko_remote_host_config config{};
        config.interface_version = pelko_interface_version();
        std::memcpy(config.host_private_key, kHostKey.data(), 32);
        std::memcpy(config.host_id, kHostID.data(), 16);
        config.entropy = fixedEntropy;
        pelko_noise_transport transport{};
        Bytes reply(512);
        ptrdiff_t length = 0;
        std::uint8_t deviceKey[32];
        if (pelko_remote_host_answer(&config, first.data(), static_cast<ptrdiff_t>(first.size()),
                                     reply.data(), static_cast<ptrdiff_t>(reply.size()), &length,
                                     deviceKey, &transport) != PELKO_OK)
            return;
        reply.resize(static_cast<std::size_t>(length));
        if (!LoopbackListener::writeAll(fd, lengthPrefixed(reply)))
            return;
        Bytes envelope(LocalCoreFrame::kMaxLength);
        Bytes scratch(PELKO_REMOTE_RECORD_MAX);
        pelko_remote_assembly assembly{};
        assembly.buffer = envelope.data();
        assembly.capacity = envelope.size();
        std::vector<std::size_t> sizes;
        Bytes record;
        Bytes sealed(PELKO_REMOTE_RECORD_MAX);
        while (readRecord(fd, record)) {
            sizes.push_back(record.size());
            std::uint8_t complete = 0;
            ptrdiff_t n = 0;
            std::uint32_t flow = 0;
            if (pelko_remote_host_receive(&transport, &assembly, record.data(),
                                          static_cast<ptrdiff_t>(record.size()), scratch.data(),
                                          static_cast<ptrdiff_t>(scratch.size()), &complete, &n,
                                          &flow) != PELKO_OK ||
                flow == PELKO_REMOTE_FLOW_CLOSED)
                return;
            if (!complete)
                continue;
            {
                std::lock_guard guard(mutex_);
                sizes_[static_cast<std::size_t>(n)] = std::exchange(sizes, {});
            }
            Bytes answer;
            const bool answers =
                parseAndAnswer(ByteView(envelope.data(), static_cast<std::size_t>(n)), answer);
            pelko_remote_host_take_envelope(&assembly);
            if (!answers)
                continue;
            ptrdiff_t sealedLength = 0;
            if (pelko_remote_host_seal(&transport, answer.data(),
                                       static_cast<ptrdiff_t>(answer.size()), 0, sealed.data(),
                                       static_cast<ptrdiff_t>(sealed.size()),
                                       &sealedLength) != PELKO_OK)
                return;
            {
                std::lock_guard guard(mutex_);
                answerSizes_[answer.size()] = {static_cast<std::size_t>(sealedLength)};
            }
            if (!LoopbackListener::writeAll(
                    fd, lengthPrefixed(
                            ByteView(sealed.data(), static_cast<std::size_t>(sealedLength)))))
                return;
        }
    }

    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::map<std::size_t, std::vector<std::size_t>> sizes_;
    std::map<std::size_t, std::vector<std::size_t>> answerSizes_;
    LoopbackListener listener_;
};

// The baseline's records: an 8-byte counter, then the chunk's length, the chunk and zero padding
// sealed with ChaCha20-Poly1305 under one fixed key, to the record size the channel gave it.
struct RawSealer {
    std::uint8_t key[crypto_aead_chacha20poly1305_ietf_KEYBYTES];
    std::uint64_t counter = 0;
    RawSealer() { std::memset(key, 0x33, sizeof key); }

    Bytes seal(ByteView chunk, std::size_t recordSize) {
        const std::size_t plainSize =
            std::max(recordSize, 8 + 4 + chunk.size() + crypto_aead_chacha20poly1305_ietf_ABYTES) -
            8 - crypto_aead_chacha20poly1305_ietf_ABYTES;
        Bytes plain(plainSize, 0);
        const auto n = static_cast<std::uint32_t>(chunk.size());
        plain[0] = static_cast<std::uint8_t>(n >> 24);
        plain[1] = static_cast<std::uint8_t>(n >> 16);
        plain[2] = static_cast<std::uint8_t>(n >> 8);
        plain[3] = static_cast<std::uint8_t>(n);
        std::memcpy(plain.data() + 4, chunk.data(), chunk.size());
        Bytes record(8 + plainSize + crypto_aead_chacha20poly1305_ietf_ABYTES);
        const std::uint64_t c = counter++;
        std::uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
        std::memcpy(nonce + 4, &c, 8);
        std::memcpy(record.data(), &c, 8);
        unsigned long long written = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(record.data() + 8, &written, plain.data(),
                                                  plain.size(), nullptr, 0, nullptr, nonce, key);
        return record;
    }

    // The chunk inside an opened record, or nothing when it does not open.
    std::optional<Bytes> open(const Bytes& record) {
        if (record.size() < 8 + crypto_aead_chacha20poly1305_ietf_ABYTES + 4)
            return std::nullopt;
        std::uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
        std::memcpy(nonce + 4, record.data(), 8);
        Bytes plain(record.size() - 8 - crypto_aead_chacha20poly1305_ietf_ABYTES);
        unsigned long long length = 0;
        if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr,
                                                      record.data() + 8, record.size() - 8, nullptr,
                                                      0, nonce, key) != 0)
            return std::nullopt;
        const std::uint32_t n = (std::uint32_t{plain[0]} << 24) | (std::uint32_t{plain[1]} << 16) |
                                (std::uint32_t{plain[2]} << 8) | plain[3];
        return Bytes(plain.begin() + 4, plain.begin() + 4 + n);
    }
};

// Cuts a frame into the channel's chunks and writes each as a padded, sealed, prefixed record.
bool writeRaw(int fd, RawSealer& sealer, const Bytes& frame,
              const std::vector<std::size_t>& recordSizes) {
    for (std::size_t at = 0, i = 0; at < frame.size(); at += kChunk, ++i) {
        const std::size_t n = std::min(kChunk, frame.size() - at);
        const std::size_t size = i < recordSizes.size() ? recordSizes[i] : 0;
        if (!LoopbackListener::writeAll(
                fd, lengthPrefixed(sealer.seal(ByteView(frame.data() + at, n), size))))
            return false;
    }
    return true;
}

// Reads records until a frame is whole (its header tells its length).
bool readRaw(int fd, RawSealer& sealer, Bytes& frame) {
    frame.clear();
    Bytes record;
    while (frame.size() < LocalCoreFrame::kHeaderLength ||
           frame.size() < LocalCoreFrame::frameLength(frame)) {
        if (!readRecord(fd, record))
            return false;
        auto chunk = sealer.open(record);
        if (!chunk)
            return false;
        frame.insert(frame.end(), chunk->begin(), chunk->end());
    }
    return true;
}

// Answers each frame as the direct host does, its answer's records padded to `answerSizes` (none:
// no padding).
class RawHost {
  public:
    explicit RawHost(std::vector<std::size_t> answerSizes = {})
        : answerSizes_(std::move(answerSizes)) {
        listener_.start(LoopbackListener::tcpLoopback(port_), [this](int fd, std::size_t) {
            RawSealer sealer;
            Bytes frame;
            while (readRaw(fd, sealer, frame)) {
                Bytes answer;
                if (parseAndAnswer(frame, answer) && !writeRaw(fd, sealer, answer, answerSizes_))
                    break;
            }
            listener_.forget(fd);
            ::close(fd);
        });
    }
    ~RawHost() { listener_.stop(); }
    std::uint16_t port() const { return port_; }

  private:
    std::vector<std::size_t> answerSizes_;
    std::uint16_t port_ = 0;
    LoopbackListener listener_;
};

int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        std::abort();
    return fd;
}

struct Direct {
    DirectHost host;
    boost::asio::io_context io;
    std::shared_ptr<CoreDirectConnection> connection;

    Direct() {
        std::uint8_t hostPublic[32];
        crypto_scalarmult_base(hostPublic, kHostKey.data());
        CoreDirectHost record(CoreNetworkEndpoint("127.0.0.1", host.port()),
                              CoreIdentity(ByteView(kHostID)), Bytes(hostPublic, hostPublic + 32),
                              Uuid::random());
        connection = test_support::runCoroutine(io, [&] {
            return CoreDirectConnection::open(record, NoiseKeyPair(Bytes(32, 0x01)), std::nullopt);
        });
    }
    ~Direct() {
        test_support::runCoroutine(io, [&] { return connection->close(); });
    }

    // One ping and its reply, from a coroutine spawned for it.
    void exchange() {
        test_support::runCoroutine(io, [&]() -> async::Awaitable<void> {
            const Uuid id = Uuid::random();
            LocalCoreRequest request("ping", id);
            auto reply = co_await connection->request(request, id);
            benchmark::DoNotOptimize(reply);
        });
    }

    // A ping and its reply for each iteration, all from one caller on the loop, as a session's
    // actor makes its requests: no coroutine is spawned from outside the loop for each one.
    // The number of replies that were the pings' answers.
    std::size_t exchanges(benchmark::State& state) {
        std::size_t answered = 0;
        test_support::runCoroutine(io, [&]() -> async::Awaitable<void> {
            for (auto _ : state) {
                const Uuid id = Uuid::random();
                LocalCoreRequest request("ping", id);
                LocalCoreFrame reply = co_await connection->request(request, id);
                if (reply.kind == 2)
                    ++answered;
                benchmark::DoNotOptimize(reply);
            }
        });
        return answered;
    }

    void sendAll(const std::vector<Bytes>& frames) {
        test_support::runCoroutine(io, [&]() -> async::Awaitable<void> {
            for (const auto& frame : frames)
                co_await connection->send(LocalCoreFrame::fromBytes(frame));
            const Uuid id = Uuid::random();
            auto reply = co_await connection->request(LocalCoreRequest("sync", id), id);
            benchmark::DoNotOptimize(reply);
        });
    }
};

std::vector<Bytes> framesOf(std::size_t size) {
    std::vector<Bytes> frames;
    for (std::size_t sent = 0; sent < kTotal; sent += size)
        frames.push_back(frameOf(size, "note"));
    return frames;
}

void BM_DirectFrames(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    Direct direct;
    const auto frames = framesOf(size);
    for (auto _ : state)
        direct.sendAll(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_BaselineFrames(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto frames = framesOf(size);
    // The record sizes the channel gave the same frame.
    std::vector<std::size_t> sizes;
    {
        Direct direct;
        direct.sendAll({frames.front()});
        sizes = direct.host.recordSizes(frames.front().size());
    }
    RawHost host;
    int fd = connectTo(host.port());
    RawSealer sealer;
    const Bytes sync = frameOf(200, "sync");
    for (auto _ : state) {
        for (const auto& frame : frames)
            writeRaw(fd, sealer, frame, sizes);
        writeRaw(fd, sealer, sync, {});
        Bytes reply;
        readRaw(fd, sealer, reply);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    ::close(fd);
}

void BM_DirectRoundTrip(benchmark::State& state) {
    Direct direct;
    if (direct.exchanges(state) != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a ping was not answered");
}

Bytes pingRequest() {
    const Uuid id = Uuid::random();
    return LocalCoreFrame::forRequest(id, LocalCoreRequest("ping", id).encodedBody()).encoded();
}

void BM_BaselineRoundTrip(benchmark::State& state) {
    // The channel pads every record (to a power of two of at least 256 bytes): the baseline's
    // request and reply go out in records of the sizes the channel gave the same frames.
    const std::size_t requestLength = pingRequest().size();
    Bytes answer;
    if (!parseAndAnswer(pingRequest(), answer)) {
        state.SkipWithError("the ping was not answered");
        return;
    }
    std::vector<std::size_t> requestSizes;
    std::vector<std::size_t> answerSizes;
    {
        Direct direct;
        direct.exchange();
        requestSizes = direct.host.recordSizes(requestLength);
        answerSizes = direct.host.answerSizes(answer.size());
    }
    if (requestSizes.size() != 1 || answerSizes.size() != 1) {
        state.SkipWithError("the channel's record sizes are unknown");
        return;
    }
    RawHost host(answerSizes);
    int fd = connectTo(host.port());
    RawSealer sealer;
    std::size_t sent = 0;
    std::size_t received = 0;
    for (auto _ : state) {
        const Uuid id = Uuid::random();
        LocalCoreRequest request("ping", id);
        const Bytes frame = LocalCoreFrame::forRequest(id, request.encodedBody()).encoded();
        writeRaw(fd, sealer, frame, requestSizes);
        sent += frame.size();
        Bytes reply;
        readRaw(fd, sealer, reply);
        received += reply.size();
        benchmark::DoNotOptimize(LocalCoreFrame::fromBytes(reply));
    }
    ::close(fd);
    const auto rounds = static_cast<std::size_t>(state.iterations());
    if (sent != rounds * requestLength || received != rounds * answer.size())
        state.SkipWithError("a frame did not make its round trip");
}

} // namespace

// PELKO_BENCH_ITERATIONS fixes the iteration count, so that two runs under callgrind with
// different counts give the instructions of one round trip or one pass over the frames.
int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    const char* fixed = std::getenv("PELKO_BENCH_ITERATIONS");
    auto add = [fixed](const char* name, void (*fn)(benchmark::State&), benchmark::TimeUnit unit,
                       std::initializer_list<std::int64_t> args) {
        auto* bench = benchmark::RegisterBenchmark(name, fn)->Unit(unit);
        for (const std::int64_t arg : args)
            bench->Arg(arg);
        if (fixed)
            bench->Iterations(std::atoll(fixed));
    };
    add("BM_DirectFrames", BM_DirectFrames, benchmark::kMillisecond, {1 << 20, 1 << 10});
    add("BM_BaselineFrames", BM_BaselineFrames, benchmark::kMillisecond, {1 << 20, 1 << 10});
    add("BM_DirectRoundTrip", BM_DirectRoundTrip, benchmark::kMicrosecond, {});
    add("BM_BaselineRoundTrip", BM_BaselineRoundTrip, benchmark::kMicrosecond, {});
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_DirectFrames/1048576", "BM_BaselineFrames/1048576", 1.3),
         Goal::report("BM_DirectFrames/1024", "BM_BaselineFrames/1024"),
         Goal::within("BM_DirectRoundTrip", "BM_BaselineRoundTrip", 1.3)});
}

// Round trips of the local host client against the fake host, with replies of 200 bytes and of
// 2 MiB, beside a raw write-then-read of frames of the same sizes on a plain socket echo, and
// the socket's exchange alone and the privacy lease alone, which every request takes. Goal: the
// 2 MiB round trip within 1.5x of the raw echo.
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/local_client/testing/run_coroutine.h"

#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using pelko::test_support::FakeHost;
using pelko::test_support::runCoroutine;
namespace asio = boost::asio;

// The JSON around the payload, so that request and reply frames stay below the frame limit.
constexpr std::size_t kOverhead = 160;

std::size_t payloadOf(std::int64_t size) {
    return static_cast<std::size_t>(size) > kOverhead ? static_cast<std::size_t>(size) - kOverhead
                                                      : static_cast<std::size_t>(size);
}

struct ClientRig {
    FakeHost host;
    pelko::test_support::TempDir folder{"pelko-bench"};
    asio::io_context io;
    asio::thread_pool pool{2};
    std::shared_ptr<pelko::storage::CoreConversationDatabase> database;
    std::shared_ptr<pelko::LocalCoreClient> client;

    explicit ClientRig(std::size_t replyPayload) {
        std::string pad(replyPayload, 'r');
        host.on("bench.echo", [pad](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"text", pad}});
        });
        database = runCoroutine(io, [&] {
            return pelko::storage::CoreConversationDatabase::open(pool.get_executor(),
                                                                  folder.path() / "c.sqlite");
        });
        client = pelko::LocalCoreClient::forSocketPath(io.get_executor(), host.path(), database);
        runCoroutine(io, [&] { return client->connect(); });
    }
    ~ClientRig() {
        runCoroutine(io, [&] { return client->disconnect(); });
    }
};

void BM_ClientRoundTrip(benchmark::State& state) {
    const std::size_t payload = payloadOf(state.range(0));
    ClientRig rig(payload);
    const std::string data(payload, 'q');
    for (auto _ : state) {
        pelko::LocalCoreRequest request("bench.echo", pelko::Uuid::random());
        request.data = data;
        auto reply = runCoroutine(rig.io, [&] { return rig.client->sendRequest(request); });
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

// A thread that reads each whole frame of `size` bytes, as the host does, then sends it back.
void echo(int fd, std::size_t size) {
    pelko::Bytes buffer(size);
    for (;;) {
        for (std::size_t done = 0; done < size;) {
            ssize_t n = ::read(fd, buffer.data() + done, size - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
        for (std::size_t done = 0; done < size;) {
            ssize_t w = ::send(fd, buffer.data() + done, size - done, MSG_NOSIGNAL);
            if (w <= 0)
                return;
            done += static_cast<std::size_t>(w);
        }
    }
}

void BM_RawEcho(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::abort();
    pelko::LocalCoreFrame frame{1, {}, pelko::Bytes(static_cast<std::size_t>(state.range(0)), 'q')};
    pelko::Bytes bytes = frame.encoded();
    std::thread peer(echo, fds[1], bytes.size());
    pelko::Bytes back(bytes.size());
    for (auto _ : state) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t w = ::send(fds[0], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0)
                std::abort();
            done += static_cast<std::size_t>(w);
        }
        for (std::size_t done = 0; done < back.size();) {
            ssize_t n = ::read(fds[0], back.data() + done, back.size() - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(back.data());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

// The socket's exchange alone (request encoding, write, the frame's two reads) against a peer
// that sends each request frame straight back: what the client adds to the raw echo before any
// reply is decoded.
void BM_SocketExchange(benchmark::State& state) {
    const std::size_t payload = payloadOf(state.range(0));
    pelko::LocalCoreRequest request("bench.echo", pelko::Uuid::random());
    request.data = std::string(payload, 'q');
    const std::size_t frameLength =
        pelko::LocalCoreFrame::forRequest(pelko::Uuid::random(), request.encodedBody())
            .encoded()
            .size();
    pelko::test_support::TempDir folder("pelko-bench");
    const std::string path = (folder.path() / "echo.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0)
        std::abort();
    std::thread peer([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        echo(fd, frameLength);
        ::close(fd);
    });
    asio::io_context io;
    auto socket = runCoroutine(io, [&] { return pelko::LocalCoreSocket::open(path); });
    const pelko::Uuid id = pelko::Uuid::parse(request.id).value();
    for (auto _ : state) {
        auto frame = runCoroutine(io, [&] { return socket->request(request, id); });
        benchmark::DoNotOptimize(frame.body.data());
    }
    runCoroutine(io, [&] { return socket->close(); });
    peer.join();
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

void BM_LeaseAlone(benchmark::State& state) {
    ClientRig rig(16);
    for (auto _ : state) {
        auto lease = runCoroutine(rig.io, [&] { return rig.database->admitPrivacyLease(); });
        benchmark::DoNotOptimize(lease.get());
    }
}

constexpr std::int64_t kSmall = 200;
constexpr std::int64_t kLarge = 2 * 1024 * 1024;

BENCHMARK(BM_ClientRoundTrip)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_RawEcho)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_SocketExchange)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_LeaseAlone)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

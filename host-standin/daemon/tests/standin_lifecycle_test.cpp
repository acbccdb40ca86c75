// The program's lifecycle: its folder and socket, readiness, the end on SIGTERM, one instance
// per state folder, command-line refusals, and a start and stop under the fake systemctl with the
// unit the installer writes.

#include "core-client/protocol/local_core_frame.h"
#include "core/base/testing/quiet_fork.h"
#include "core/json/json_reader.h"
#include "host-installation/payload/host_setup_payload.h"
#include "host-standin/daemon/testing/standin_process.h"
#include "host-standin/fake_systemctl/testing/built_service.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace pelko::test_support {
namespace {

using ::testing::HasSubstr;

const std::vector<std::string> kStoreKey = {"--store-key", "file"};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

int connectTo(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `bytes` and reads until the peer closes or a reply frame's length has arrived.
std::size_t exchangeOnce(int fd, const Bytes& bytes) {
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    std::size_t total = 0;
    std::uint8_t buffer[4096];
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        total += static_cast<std::size_t>(got);
        if (total >= LocalCoreFrame::kHeaderLength)
            break;
    }
    return total;
}

// A request frame as a client sends it: `fields` (JSON members, each with its comma before it)
// after the op and an id that is the frame's correlation.
Bytes requestFrame(const std::string& op, const std::string& fields = "") {
    const Uuid id = Uuid::random();
    const std::string body = R"({"op":")" + op + R"(","id":")" + id.string() + "\"" + fields + "}";
    return LocalCoreFrame::forRequest(id, Bytes(body.begin(), body.end())).encoded();
}

Bytes helloFrame() {
    return requestFrame("host.identity");
}

// The descriptors a running daemon holds, counted after it has served one peer (the sanitizers'
// runtime needs descriptors of its own to check a type it meets for the first time), and its
// descriptor limit lowered to `headroom` above the highest of them: every free number below the
// limit is then one peer.
struct LoweredDescriptors {
    int limit = 0;
    int held = 0;
};

LoweredDescriptors lowerDescriptorLimit(const StandinProcess& daemon,
                                        const std::filesystem::path& socket, int headroom) {
    const int first = connectTo(socket);
    EXPECT_GE(first, 0);
    EXPECT_GE(exchangeOnce(first, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(first);
    int highest = 0;
    LoweredDescriptors lowered;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(daemon.pid()) + "/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
        ++lowered.held;
    }
    lowered.limit = highest + headroom;
    const rlimit limit{static_cast<rlim_t>(lowered.limit), static_cast<rlim_t>(lowered.limit)};
    EXPECT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    return lowered;
}

class StandinLifecycleTest : public testing::Test {
  protected:
    std::filesystem::path state() const { return folder_.path() / "state"; }
    TempDir folder_{"pelko-standin-life"};
};

TEST_F(StandinLifecycleTest, StartsPrivateReportsReadyAndEndsCleanlyOnSigterm) {
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady()) << daemon.standardError();
    EXPECT_EQ(modeOf(state()), 0700u);
    EXPECT_EQ(modeOf(state() / "host.sock"), 0600u);
    EXPECT_EQ(modeOf(state() / "state.json"), 0600u);
    EXPECT_TRUE(S_ISSOCK([&] {
        struct stat info {};
        ::lstat((state() / "host.sock").c_str(), &info);
        return info.st_mode;
    }()));

    // An open connection does not hold the end back.
    const int open = connectTo(state() / "host.sock");
    ASSERT_GE(open, 0);
    std::chrono::milliseconds took{};
    EXPECT_EQ(daemon.terminate(&took), 0);
    EXPECT_LT(took, std::chrono::seconds(5));
    ::close(open);
    EXPECT_FALSE(std::filesystem::exists(state() / "host.sock"));
    EXPECT_EQ(daemon.standardError(), "");
}

TEST_F(StandinLifecycleTest, LooseStateFolderIsMadePrivate) {
    std::filesystem::create_directories(state());
    std::filesystem::permissions(state(), std::filesystem::perms(0755));
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady()) << daemon.standardError();
    EXPECT_EQ(modeOf(state()), 0700u);
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(StandinLifecycleTest, SecondInstanceOnTheSameFolderIsRefused) {
    StandinProcess first(state(), kStoreKey);
    ASSERT_TRUE(first.waitReady());
    StandinProcess second(state(), kStoreKey);
    EXPECT_FALSE(second.waitReady(std::chrono::seconds(5)));
    EXPECT_EQ(second.wait(), 1);
    EXPECT_THAT(second.standardError(), HasSubstr("already runs"));
    // The first one still serves.
    const int fd = connectTo(state() / "host.sock");
    ASSERT_GE(fd, 0);
    EXPECT_GE(exchangeOnce(fd, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(fd);
    EXPECT_EQ(first.terminate(), 0);
}

TEST_F(StandinLifecycleTest, BadCommandLinesExitWithStatusTwo) {
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"--store-key", "keychain"},
        {"--store-key", "file", "--unknown"},
    };
    for (const auto& arguments : refused) {
        StandinProcess daemon(state(), arguments);
        EXPECT_EQ(daemon.wait(), 2);
        EXPECT_THAT(daemon.standardError(), HasSubstr("pelko-host: "));
    }
    EXPECT_FALSE(std::filesystem::exists(state()));
}

TEST_F(StandinLifecycleTest, BadFramingClosesThatConnectionOnly) {
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady());
    Bytes garbage(64, 0xee);
    const int bad = connectTo(state() / "host.sock");
    ASSERT_GE(bad, 0);
    EXPECT_EQ(exchangeOnce(bad, garbage), 0u);
    ::close(bad);
    const int good = connectTo(state() / "host.sock");
    EXPECT_GE(exchangeOnce(good, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(good);
    EXPECT_EQ(daemon.terminate(), 0);
}

// An id that fills a whole frame is refused without being repeated; the stand-in goes on serving.
TEST_F(StandinLifecycleTest, ARequestAsLongAsAFrameMayBeEndsNoMoreThanItsOwnExchange) {
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady());
    const std::string before = R"({"id":")", after = R"("})";
    const std::string body =
        before + std::string(LocalCoreFrame::kMaxBodyLength - before.size() - after.size(), 'i') +
        after;
    const int fd = connectTo(state() / "host.sock");
    ASSERT_GE(fd, 0);
    EXPECT_GE(
        exchangeOnce(
            fd,
            LocalCoreFrame::forRequest(Uuid::random(), Bytes(body.begin(), body.end())).encoded()),
        LocalCoreFrame::kHeaderLength);
    ::close(fd);
    const int good = connectTo(state() / "host.sock");
    ASSERT_GE(good, 0);
    EXPECT_GE(exchangeOnce(good, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(good);
    EXPECT_FALSE(daemon.exited());
    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_FALSE(std::filesystem::exists(state() / "host.running"));
}

// Out of descriptors, the stand-in waits instead of spinning on its listener, says so once, and
// serves again once peers leave.
TEST_F(StandinLifecycleTest, OutOfDescriptorsItWaitsAndServesAgainWhenPeersLeave) {
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady());
    // One peer served first, as a daemon that has been running has, then a few descriptors left.
    const auto [limit, held] = lowerDescriptorLimit(daemon, state() / "host.sock", 4);
    ASSERT_FALSE(HasFailure());

    std::vector<int> peers;
    for (int i = 0; i < limit - held + 8; ++i) {
        peers.push_back(connectTo(state() / "host.sock"));
        ASSERT_GE(peers.back(), 0);
    }
    clockid_t clock{};
    ASSERT_EQ(::clock_getcpuclockid(daemon.pid(), &clock), 0);
    auto cpu = [&] {
        timespec now{};
        EXPECT_EQ(::clock_gettime(clock, &now), 0);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto started = cpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpu() - started, std::chrono::milliseconds(50)) << "of one second";

    for (const int peer : peers)
        ::close(peer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t answered = 0;
    while (answered == 0 && std::chrono::steady_clock::now() < deadline) {
        const int fd = connectTo(state() / "host.sock");
        ASSERT_GE(fd, 0) << daemon.standardError();
        answered = exchangeOnce(fd, helloFrame());
        ::close(fd);
    }
    EXPECT_GE(answered, LocalCoreFrame::kHeaderLength);
    EXPECT_EQ(daemon.terminate(), 0);
    const std::string errors = daemon.standardError();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_THAT(errors, HasSubstr("cannot accept"));
}

// The first bytes of a frame whose header announces the longest body there is.
Bytes longestFrameHeader() {
    const Bytes frame =
        LocalCoreFrame::forRequest(Uuid::random(), Bytes(LocalCoreFrame::kMaxBodyLength, ' '))
            .encoded();
    return Bytes(frame.begin(), frame.begin() + LocalCoreFrame::kHeaderLength);
}

std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6)) * 1024;
    ADD_FAILURE() << "no VmRSS for " << pid;
    return 0;
}

// Waits up to `limit` for `done`.
bool eventually(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True once the peer at the other end of `fd` has closed it.
bool closedByPeer(int fd) {
    std::uint8_t byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Out of descriptors, accepts fail in bursts between the peers that can still be taken as others
// leave; each burst is said once, not each failure after a peer was taken.
TEST_F(StandinLifecycleTest, ABurstOfFailedAcceptsIsSaidOnce) {
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady());
    const auto [limit, held] = lowerDescriptorLimit(daemon, state() / "host.sock", 12);
    ASSERT_FALSE(HasFailure());

    // Every peer greets at once, so a peer the host took is one that was answered.
    std::vector<int> peers;
    for (int i = 0; i < limit - held + 20; ++i) {
        peers.push_back(connectTo(state() / "host.sock"));
        ASSERT_GE(peers.back(), 0);
        const Bytes hello = helloFrame();
        ASSERT_EQ(::send(peers.back(), hello.data(), hello.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(hello.size()));
    }
    auto answered = [](int fd) {
        pollfd readable{fd, POLLIN, 0};
        return ::poll(&readable, 1, 0) == 1;
    };
    ASSERT_TRUE(eventually(
        [&] { return daemon.standardError().find("cannot accept") != std::string::npos; }));
    std::set<int> gone;
    auto answeredCount = [&] {
        return std::count_if(peers.begin(), peers.end(),
                             [&](int fd) { return !gone.contains(fd) && answered(fd); });
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto before = answeredCount();
        int leaving = 0;
        for (const int fd : peers)
            if (leaving < 3 && !gone.contains(fd) && answered(fd)) {
                gone.insert(fd);
                ::close(fd);
                ++leaving;
            }
        ASSERT_EQ(leaving, 3);
        // A waiting peer is taken in their place before the accepts fail again.
        EXPECT_TRUE(eventually([&] { return answeredCount() > before - 3; }));
    }
    for (const int fd : peers)
        if (!gone.contains(fd))
            ::close(fd);
    EXPECT_EQ(daemon.terminate(), 0);
    const std::string errors = daemon.standardError();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

class StandinLimitsTest : public StandinLifecycleTest {
  protected:
    void SetUp() override { std::filesystem::create_directories(control()); }
    std::filesystem::path control() const { return folder_.path() / "control"; }
    std::unique_ptr<StandinProcess>
    startWithLimits(const std::string& limits, std::vector<std::string> arguments = kStoreKey) {
        std::ofstream(control() / "limits.json") << limits;
        return std::make_unique<StandinProcess>(
            state(), std::move(arguments),
            std::vector<std::string>{"PELKO_STANDIN_CONTROL=" + control().string()});
    }
    // With the direct listener for devices on a free port, which it returns once ready.
    std::pair<std::unique_ptr<StandinProcess>, std::uint16_t>
    startDirect(const std::string& limits) {
        auto daemon = startWithLimits(limits, {"--store-key", "file", "--direct-port", "0"});
        if (!daemon->waitReady())
            return {std::move(daemon), 0};
        std::ifstream file(state() / "direct-port");
        int port = 0;
        file >> port;
        return {std::move(daemon), static_cast<std::uint16_t>(port)};
    }
};

// Peers that announce the longest frame and send nothing more hold only what they sent: a
// hundred of them stay within a tenth of the 64 MB a thousand may take.
TEST_F(StandinLimitsTest, StalledPeersHoldOnlyTheBytesTheySent) {
    // A deadline far beyond the test, so that the peers are still held when they are measured.
    const auto daemon = startWithLimits(R"({"frame_deadline_ms":600000})");
    ASSERT_TRUE(daemon->waitReady());
    const int warm = connectTo(state() / "host.sock");
    ASSERT_GE(exchangeOnce(warm, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(warm);
    const std::size_t idle = residentBytes(daemon->pid());

    constexpr std::size_t kPeers = 100;
    const Bytes header = longestFrameHeader();
    std::vector<int> peers;
    for (std::size_t i = 0; i < kPeers; ++i) {
        peers.push_back(connectTo(state() / "host.sock"));
        ASSERT_GE(peers.back(), 0);
        ASSERT_EQ(::send(peers.back(), header.data(), header.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(header.size()));
    }
    // Every header has been read once nothing is left in the peers' queues; one more exchange
    // lets the server finish what it does with them.
    EXPECT_TRUE(eventually([&] {
        return std::all_of(peers.begin(), peers.end(), [](int fd) {
            int queued = -1;
            return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
        });
    }));
    const int probe = connectTo(state() / "host.sock");
    ASSERT_GE(exchangeOnce(probe, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(probe);

    const std::size_t held = residentBytes(daemon->pid());
    EXPECT_LT(held, idle + kPeers * (64u << 20) / 1000) << "idle " << idle << ", held " << held;
    for (const int fd : peers) {
        EXPECT_FALSE(closedByPeer(fd));
        ::close(fd);
    }
    EXPECT_EQ(daemon->terminate(), 0);
}

// A frame that does not arrive whole in its time ends its connection, and so does a peer that
// sends nothing from its accept on; a peer that was answered may wait for its next frame.
TEST_F(StandinLimitsTest, AFrameThatStallsEndsItsConnection) {
    const auto daemon = startWithLimits(R"({"frame_deadline_ms":300})");
    ASSERT_TRUE(daemon->waitReady());
    const int served = connectTo(state() / "host.sock");
    ASSERT_GE(exchangeOnce(served, helloFrame()), LocalCoreFrame::kHeaderLength);
    const int silent = connectTo(state() / "host.sock");
    ASSERT_GE(silent, 0);
    const int stalled = connectTo(state() / "host.sock");
    ASSERT_GE(stalled, 0);
    const Bytes header = longestFrameHeader();
    ASSERT_EQ(::send(stalled, header.data(), header.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(header.size()));
    EXPECT_TRUE(eventually([&] { return closedByPeer(stalled); }));
    EXPECT_TRUE(eventually([&] { return closedByPeer(silent); }));
    ::close(stalled);
    ::close(silent);
    EXPECT_FALSE(closedByPeer(served));
    EXPECT_GE(exchangeOnce(served, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(served);
    EXPECT_EQ(daemon->terminate(), 0);
}

// True once the peer at the other end of `fd` has gone, whatever it left unread.
bool hungUp(int fd) {
    pollfd state{fd, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// A peer that sends requests and never reads the replies holds its connection no longer than a
// reply may take to be written.
TEST_F(StandinLimitsTest, APeerThatReadsNoRepliesIsEnded) {
    const auto daemon = startWithLimits(R"({"frame_deadline_ms":300})");
    ASSERT_TRUE(daemon->waitReady());
    const int fd = connectTo(state() / "host.sock");
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const Bytes request = requestFrame("host.catalog");
    // Requests until the host stops reading them, its reply stuck: then it only has to go.
    EXPECT_TRUE(eventually([&] {
        for (;;) {
            const ssize_t sent =
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0)
                return (errno != EAGAIN && errno != EWOULDBLOCK) || hungUp(fd);
        }
    }));
    ::close(fd);
    const int good = connectTo(state() / "host.sock");
    EXPECT_GE(exchangeOnce(good, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(good);
    EXPECT_EQ(daemon->terminate(), 0);
}

// Silent peers that fill every place give way to a newcomer, the one idle longest first, long
// before any deadline.
TEST_F(StandinLimitsTest, SilentPeersGiveWayToANewcomer) {
    const auto daemon = startWithLimits(R"({"peers":2,"frame_deadline_ms":600000})");
    ASSERT_TRUE(daemon->waitReady());
    const int oldest = connectTo(state() / "host.sock");
    ASSERT_GE(oldest, 0);
    // Answered once, then silent with its reply unread.
    const int answered = connectTo(state() / "host.sock");
    const Bytes hello = helloFrame();
    ASSERT_EQ(::send(answered, hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));
    pollfd replied{answered, POLLIN, 0};
    ASSERT_EQ(::poll(&replied, 1, 30'000), 1);

    const int newcomer = connectTo(state() / "host.sock");
    ASSERT_GE(newcomer, 0);
    EXPECT_GE(exchangeOnce(newcomer, helloFrame()), LocalCoreFrame::kHeaderLength);
    EXPECT_TRUE(eventually([&] { return hungUp(oldest); }));
    EXPECT_FALSE(hungUp(answered));
    // Many more newcomers, one after another, each take the place of an idle one.
    for (int i = 0; i < 8; ++i) {
        const int next = connectTo(state() / "host.sock");
        EXPECT_GE(exchangeOnce(next, helloFrame()), LocalCoreFrame::kHeaderLength) << i;
        ::close(next);
    }
    for (const int fd : {oldest, answered, newcomer})
        ::close(fd);
    EXPECT_EQ(daemon->terminate(), 0);
}

int connectToPort(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The direct listener bounds its devices as the socket does: a record is kept as its bytes come
// (a hundred devices announcing the longest record hold only what they sent), idle devices give
// way to a newcomer past the limit, and one that sends nothing is ended after the deadline.
TEST_F(StandinLimitsTest, DirectDevicesHoldOnlyWhatTheySentAndGiveWay) {
    {
        const auto [daemon, port] = startDirect(R"({"frame_deadline_ms":600000})");
        ASSERT_NE(port, 0) << daemon->standardError();
        const std::size_t idle = residentBytes(daemon->pid());
        constexpr std::size_t kPeers = 100;
        const std::uint8_t longest[4] = {0, 4, 0, 0}; // 256 KiB
        std::vector<int> peers;
        for (std::size_t i = 0; i < kPeers; ++i) {
            peers.push_back(connectToPort(port));
            ASSERT_GE(peers.back(), 0);
            ASSERT_EQ(::send(peers.back(), longest, sizeof longest, MSG_NOSIGNAL), 4);
        }
        EXPECT_TRUE(eventually([&] {
            return std::all_of(peers.begin(), peers.end(), [](int fd) {
                int queued = -1;
                return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
            });
        }));
        const int probe = connectTo(state() / "host.sock");
        ASSERT_GE(exchangeOnce(probe, helloFrame()), LocalCoreFrame::kHeaderLength);
        ::close(probe);
        const std::size_t held = residentBytes(daemon->pid());
        EXPECT_LT(held, idle + kPeers * (256u << 10) / 10) << "idle " << idle << ", held " << held;
        for (const int fd : peers) {
            EXPECT_FALSE(hungUp(fd));
            ::close(fd);
        }
        EXPECT_EQ(daemon->terminate(), 0);
    }
    {
        const auto [daemon, port] = startDirect(R"({"peers":2,"frame_deadline_ms":600000})");
        ASSERT_NE(port, 0) << daemon->standardError();
        const int first = connectToPort(port);
        const int second = connectToPort(port);
        const int newcomer = connectToPort(port);
        ASSERT_GE(newcomer, 0);
        EXPECT_TRUE(eventually([&] { return hungUp(first); }));
        EXPECT_FALSE(hungUp(newcomer));
        for (const int fd : {first, second, newcomer})
            ::close(fd);
        EXPECT_EQ(daemon->terminate(), 0);
    }
    {
        const auto [daemon, port] = startDirect(R"({"frame_deadline_ms":300})");
        ASSERT_NE(port, 0) << daemon->standardError();
        const int silent = connectToPort(port);
        ASSERT_GE(silent, 0);
        EXPECT_TRUE(eventually([&] { return hungUp(silent); }));
        ::close(silent);
        EXPECT_EQ(daemon->terminate(), 0);
    }
}

// Past the most peers served at once, while every one is busy with a frame, a peer waits in the
// backlog until one of them leaves.
TEST_F(StandinLimitsTest, PeersPastTheLimitWaitUntilOneLeaves) {
    const auto daemon = startWithLimits(R"({"peers":2,"frame_deadline_ms":600000})");
    ASSERT_TRUE(daemon->waitReady());
    const int first = connectTo(state() / "host.sock");
    const int second = connectTo(state() / "host.sock");
    ASSERT_GE(exchangeOnce(first, helloFrame()), LocalCoreFrame::kHeaderLength);
    ASSERT_GE(exchangeOnce(second, helloFrame()), LocalCoreFrame::kHeaderLength);
    // Both in the middle of a frame.
    const Bytes header = longestFrameHeader();
    for (const int fd : {first, second}) {
        ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(header.size()));
        EXPECT_TRUE(eventually([&] {
            int queued = -1;
            return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
        }));
    }

    const int waiting = connectTo(state() / "host.sock");
    ASSERT_GE(waiting, 0);
    const Bytes hello = helloFrame();
    ASSERT_EQ(::send(waiting, hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));
    pollfd readable{waiting, POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 300), 0) << "answered past the limit";

    ::close(first);
    readable.revents = 0;
    EXPECT_EQ(::poll(&readable, 1, 30'000), 1);
    EXPECT_GE(exchangeOnce(waiting, {}), LocalCoreFrame::kHeaderLength);
    ::close(waiting);
    ::close(second);
    EXPECT_EQ(daemon->terminate(), 0);
}

// A journal whose state file went missing is a damaged folder, not a new host: the start is
// refused with words that say so, and the journal is left as it was.
TEST_F(StandinLifecycleTest, AJournalWithoutItsStateFileIsRefused) {
    {
        StandinProcess daemon(state(), kStoreKey);
        ASSERT_TRUE(daemon.waitReady());
        const int fd = connectTo(state() / "host.sock");
        ASSERT_GE(exchangeOnce(fd, requestFrame("device.invite",
                                                R"(,"permission":"view","expires_in":600)")),
                  LocalCoreFrame::kHeaderLength);
        ::close(fd);
        // Killed, so that the journal is not folded into the state file.
        ::kill(daemon.pid(), SIGKILL);
        daemon.wait();
    }
    ASSERT_TRUE(std::filesystem::exists(state() / "state.journal"));
    std::ifstream before(state() / "state.journal");
    const std::string journal((std::istreambuf_iterator<char>(before)),
                              std::istreambuf_iterator<char>());
    std::filesystem::remove(state() / "state.json");

    StandinProcess daemon(state(), kStoreKey);
    EXPECT_EQ(daemon.wait(), 1);
    EXPECT_THAT(daemon.standardError(), HasSubstr((state() / "state.json").string() +
                                                  " is missing while its journal is there"));
    EXPECT_FALSE(std::filesystem::exists(state() / "state.json"));
    std::ifstream after(state() / "state.journal");
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
        journal);
}

// A state file only its owner can change starts the host, whatever else its mode says (and is
// private again once written); one another user can change is refused in those words.
TEST_F(StandinLifecycleTest, OnlyAStateFileOthersCanChangeIsRefused) {
    {
        StandinProcess daemon(state(), kStoreKey);
        ASSERT_TRUE(daemon.waitReady());
        EXPECT_EQ(daemon.terminate(), 0);
    }
    for (const mode_t mode : {0400, 0640, 0700}) {
        SCOPED_TRACE(mode);
        std::filesystem::permissions(state() / "state.json", std::filesystem::perms(mode));
        StandinProcess daemon(state(), kStoreKey);
        ASSERT_TRUE(daemon.waitReady()) << daemon.standardError();
        const int fd = connectTo(state() / "host.sock");
        std::uint8_t reply[4096];
        const Bytes request =
            requestFrame("device.invite", R"(,"permission":"view","expires_in":600)");
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        ASSERT_GT(got, 0);
        EXPECT_NE(std::string(reply, reply + got).find(R"("ok":true)"), std::string::npos);
        ::close(fd);
        EXPECT_EQ(daemon.terminate(), 0);
        EXPECT_EQ(modeOf(state() / "state.json"), 0600u);
    }
    std::filesystem::permissions(state() / "state.json", std::filesystem::perms(0620));
    StandinProcess daemon(state(), kStoreKey);
    EXPECT_EQ(daemon.wait(), 1);
    EXPECT_THAT(daemon.standardError(), HasSubstr("can be changed by other users"));
}

// What stands where the socket goes is named, with what is wrong with it.
TEST_F(StandinLifecycleTest, ASocketPathItCannotListenOnIsNamed) {
    std::filesystem::create_directories(state() / "host.sock");
    {
        StandinProcess daemon(state(), kStoreKey);
        EXPECT_EQ(daemon.wait(), 1);
        EXPECT_THAT(daemon.standardError(),
                    HasSubstr((state() / "host.sock").string() +
                              " is taken by something that is not a socket (a folder)"));
    }
    EXPECT_TRUE(std::filesystem::is_directory(state() / "host.sock"));

    std::filesystem::path deep = folder_.path();
    while (deep.native().size() < 120)
        deep /= "a-longer-folder-name";
    StandinProcess daemon(deep, kStoreKey);
    EXPECT_EQ(daemon.wait(), 1);
    EXPECT_THAT(daemon.standardError(),
                HasSubstr("the socket path " + (deep / "host.sock").string() + " is "));
    EXPECT_THAT(daemon.standardError(), HasSubstr("a socket's address can hold"));
}

// The kernel's word on the peer decides; the test needs to be root to be another user.
TEST_F(StandinLifecycleTest, PeerOfAnotherUserIsDropped) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady());
    // Opened up only so that the other user reaches the peer check at all.
    std::filesystem::permissions(state(), std::filesystem::perms(0755));
    std::filesystem::permissions(state() / "host.sock", std::filesystem::perms(0666));
    std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        const int fd = connectTo(state() / "host.sock");
        if (fd < 0)
            ::_exit(4);
        ::_exit(exchangeOnce(fd, helloFrame()) == 0 ? 0 : 5);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(StandinLifecycleTest, RunsAsTheInstalledUnitUnderTheFakeSystemctl) {
    FakeServiceManagers fakes;
    fakes.setSystemdSettings(R"({"start_timeout_ms": 10000, "stop_timeout_ms": 20000})");
    HostServiceDefinitionInput input;
    input.stateDirectory = fakes.home() / ".local/share/Pelko/Host State";
    input.relay = "https://relay.example";
    const BuiltService built =
        buildService(fakes, "sh.pelko.host", HostServicePlatform::linux, "", input);
    std::filesystem::copy_file(StandinProcess::program(), built.configuration.executableURL(),
                               std::filesystem::copy_options::overwrite_existing);

    const auto started =
        fakes.systemctl({"--user", "enable", "--now", built.definition().string()});
    ASSERT_EQ(started.status, 0) << started.output;
    const auto active =
        fakes.systemctl({"--user", "show", "--property=ActiveState", "sh.pelko.host.service"});
    EXPECT_EQ(active.output, "ActiveState=active\n");
    EXPECT_EQ(modeOf(input.stateDirectory / "host.sock"), 0600u);
    const int fd = connectTo(input.stateDirectory / "host.sock");
    ASSERT_GE(fd, 0);
    EXPECT_GE(exchangeOnce(fd, helloFrame()), LocalCoreFrame::kHeaderLength);
    ::close(fd);

    const auto before = std::chrono::steady_clock::now();
    const auto stopped = fakes.systemctl({"--user", "stop", "sh.pelko.host.service"});
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(fakes.runningProcesses().empty());
    EXPECT_FALSE(std::filesystem::exists(input.stateDirectory / "host.sock"));
}

// The build places the stand-in where the application looks for its payload, with a manifest
// the installer's own reader accepts and the release the stand-in reports.
TEST_F(StandinLifecycleTest, BuildPlacesThePayloadBesideItsManifest) {
    const auto loaded = HostSetupPayload::load(PELKO_STANDIN_PAYLOAD);
    EXPECT_EQ(loaded.daemon, std::filesystem::path(PELKO_STANDIN_PAYLOAD) / "pelko-host");
    EXPECT_TRUE(loaded.payload.describesKnownRelease());
    EXPECT_EQ(loaded.payload.relay, "https://relay.invalid");

    StandinProcess daemon(state(), kStoreKey);
    ASSERT_TRUE(daemon.waitReady());
    const int fd = connectTo(state() / "host.sock");
    const Bytes request = requestFrame("host.status");
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    Bytes reply(LocalCoreFrame::kHeaderLength);
    ASSERT_EQ(::recv(fd, reply.data(), reply.size(), MSG_WAITALL),
              static_cast<ssize_t>(reply.size()));
    reply.resize(LocalCoreFrame::frameLength(reply));
    const auto rest = static_cast<ssize_t>(reply.size() - LocalCoreFrame::kHeaderLength);
    ASSERT_EQ(::recv(fd, reply.data() + LocalCoreFrame::kHeaderLength, rest, MSG_WAITALL), rest);
    ::close(fd);
    const boost::json::value status = json::parse(ByteView(LocalCoreFrame::fromBytes(reply).body));
    const json::ObjectReader r(status);
    EXPECT_EQ(r.string("version"), loaded.payload.version);
    EXPECT_EQ(r.integer<std::int64_t>("build"), loaded.payload.build);
    EXPECT_EQ(daemon.terminate(), 0);
}

} // namespace
} // namespace pelko::test_support

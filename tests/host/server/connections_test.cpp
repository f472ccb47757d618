// Connection handling on real sockets: keep-alive, pipelining, the per-phase time limits,
// shutdown, the exclusive listener and running out of descriptors.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

#include "client.hpp"
#include "server/server.hpp"

namespace kestrava::server {
namespace {

using namespace std::chrono_literals;
using testing::Client;
namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string host_of(const Server& server) { return "127.0.0.1:" + std::to_string(server.port()); }

std::string health_request(const Server& server, std::string_view version = "HTTP/1.1",
                           std::string_view extra = "") {
  return "GET /health " + std::string(version) + "\r\nHost: " + host_of(server) + "\r\n" + std::string(extra) +
         "\r\n";
}

// Reads what arrives until the server ends the connection: true then, false when it is still open
// after `limit`.
bool read_until_closed(tcp::socket& socket, std::chrono::milliseconds limit) {
  socket.non_blocking(true);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    boost::system::error_code ec;
    socket.read_some(net::buffer(chunk), ec);
    if (ec == net::error::would_block) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    } else if (ec) {
      return ec == net::error::eof || ec == net::error::connection_reset;
    }
  }
}

// A started server on a free port with the given limits.
std::unique_ptr<Server> serve(Limits limits = {}) {
  auto server = std::make_unique<Server>(limits);
  EXPECT_EQ(server->listen(0), "");
  server->start();
  return server;
}

TEST(Connections, KeepAliveServesSeveralRequestsOnOneConnection) {
  auto server = serve();
  Client client(server->port());
  for (int i = 0; i < 3; ++i) {
    client.send(health_request(*server));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 200u);
    EXPECT_FALSE(reply->header("Connection"));
  }
}

TEST(Connections, PipelinedRequestsAreAnsweredInOrder) {
  auto server = serve();
  Client client(server->port());
  client.send(health_request(*server) + "GET /missing HTTP/1.1\r\nHost: " + host_of(*server) + "\r\n\r\n" +
              health_request(*server, "HTTP/1.1", "Connection: close\r\n"));
  EXPECT_EQ(client.receive()->status(), 200u);
  EXPECT_EQ(client.receive()->status(), 404u);
  const auto last = client.receive();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("Connection"), "close");
  EXPECT_TRUE(client.closed_by_server());
}

// Requests that come faster than one read takes them: some reads end exactly where a request ends
// (each is 128 bytes long) and leave the rest in the socket, to be read before any new bytes come.
TEST(Connections, PipelinedRequestsBeyondOneReadAreAllAnswered) {
  auto server = serve();
  Client client(server->port());
  client.limit_waits(5s);
  std::string request = health_request(*server);
  request.insert(request.size() - 2, "X-Pad: " + std::string(128 - request.size() - 9, 'x') + "\r\n");
  ASSERT_EQ(request.size(), 128u);
  for (const int count : {1, 64, 1}) {  // after the socket ran empty, then two reads' worth
    std::string requests;
    for (int i = 0; i < count; ++i) requests += request;
    client.send(requests);
    for (int i = 0; i < count; ++i) {
      const auto reply = client.receive();
      ASSERT_TRUE(reply) << "answer " << i + 1 << " of " << count;
      ASSERT_EQ(reply->status(), 200u);
    }
  }
}

TEST(Connections, APipelinedRequestGetsTheFullHeaderLimitOfItsOwn) {
  auto server = serve({.header = 200ms});
  Client client(server->port());
  client.send(health_request(*server, "HTTP/1.1", "Content-Length: 5\r\n"));
  std::this_thread::sleep_for(300ms);  // the first request takes longer than a header may
  client.send("hello" + health_request(*server).substr(0, 10));
  EXPECT_EQ(client.receive()->status(), 200u);
  std::this_thread::sleep_for(50ms);
  client.send(health_request(*server).substr(10));
  const auto second = client.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status(), 200u);
}

TEST(Connections, AnswersLargerThanTheSocketBuffersArriveWhole) {
  auto server = serve();
  Client client(server->port());
  std::string requests;
  for (int i = 0; i < 60; ++i) requests += "GET /app.js HTTP/1.1\r\nHost: " + host_of(*server) + "\r\n\r\n";
  client.send(requests);  // none read yet: the server must wait for room to write
  std::this_thread::sleep_for(200ms);
  std::string first;
  for (int i = 0; i < 60; ++i) {
    const auto reply = client.receive();
    ASSERT_TRUE(reply) << "answer " << i;
    ASSERT_EQ(reply->status(), 200u);
    if (i == 0) first = reply->body();
    ASSERT_EQ(reply->body(), first) << "answer " << i;
  }
  EXPECT_GT(first.size(), 10000u);
}

// A client that stops reading, hangs up and resets its connection while large answers are still
// on their way: the server drops that connection and nothing else (no signal ends the process).
TEST(Connections, APeerThatLeavesMidAnswerCostsOnlyItsConnection) {
  auto server = serve();
  std::string requests;
  for (int i = 0; i < 100; ++i) requests += "GET /app.js HTTP/1.1\r\nHost: " + host_of(*server) + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    Client leaving(server->port());
    leaving.send(requests);
    std::this_thread::sleep_for(100ms);  // the answers fill the socket buffers and wait for room
    leaving.socket().shutdown(tcp::socket::shutdown_send);
    std::this_thread::sleep_for(50ms);
    leaving.socket().close();  // unread answers: the connection is reset
  }
  std::this_thread::sleep_for(100ms);
  Client other(server->port());
  other.send(health_request(*server));
  const auto reply = other.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 200u);
}

TEST(Connections, Http10ClosesUnlessAskedToKeepAlive) {
  auto server = serve();
  {
    Client client(server->port());
    client.send(health_request(*server, "HTTP/1.0"));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body(), "Kestrava Windows 0.1.0");
    EXPECT_TRUE(client.closed_by_server());
  }
  Client client(server->port());
  client.send(health_request(*server, "HTTP/1.0", "Connection: keep-alive\r\n"));
  const auto reply = client.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header("Connection"), "keep-alive");
  client.send(health_request(*server, "HTTP/1.0", "Connection: keep-alive\r\n"));
  EXPECT_TRUE(client.receive());
}

TEST(Connections, ABadRequestClosesItsConnectionOnly) {
  auto server = serve();
  Client bad(server->port());
  Client good(server->port());
  bad.send("GET / HTTP/1.1\r\nBroken\r\n\r\n");
  EXPECT_EQ(bad.receive()->status(), 400u);
  EXPECT_TRUE(bad.closed_by_server());
  good.send(health_request(*server));
  EXPECT_EQ(good.receive()->status(), 200u);
}

TEST(Connections, AHeaderThatTricklesInIsDropped) {
  auto server = serve({.header = 300ms});
  Client slow(server->port());
  slow.send("GET / HTTP/1.1\r\nHo");
  // Meanwhile everyone else is served.
  Client other(server->port());
  other.send(health_request(*server));
  EXPECT_EQ(other.receive()->status(), 200u);
  EXPECT_TRUE(slow.closed_by_server());
}

TEST(Connections, TheHeaderLimitCountsFromTheConnectionsStart) {
  auto server = serve({.header = 300ms});
  Client silent(server->port());
  EXPECT_TRUE(silent.closed_by_server());
}

TEST(Connections, ABodyThatTricklesInIsDroppedAtTheRequestLimit) {
  auto server = serve({.request = 400ms});
  Client slow(server->port());
  slow.send(health_request(*server, "HTTP/1.1", "Content-Length: 100\r\n") + "only part of it");
  EXPECT_TRUE(slow.closed_by_server());
}

TEST(Connections, AnAnswerThatIsNotTakenIsCutOffAtTheWriteLimit) {
  auto server = serve({.write = 300ms});
  Client client(server->port());
  std::string requests;
  for (int i = 0; i < 100; ++i) requests += "GET /app.js HTTP/1.1\r\nHost: " + host_of(*server) + "\r\n\r\n";
  client.send(requests);
  std::this_thread::sleep_for(600ms);  // nothing read: the answers stall once the buffers are full
  EXPECT_TRUE(read_until_closed(client.socket(), 60s));  // the limit only catches a connection never cut off
}

TEST(Connections, AnIdleConnectionIsClosedAfterTheIdleLimit) {
  // The idle limit is far above the pause, which a busy machine may stretch.
  auto server = serve({.header = 200ms, .idle = 4s});
  Client client(server->port());
  client.send(health_request(*server));
  ASSERT_TRUE(client.receive());
  // Quiet for longer than the header limit: still open, because the idle limit applies now.
  std::this_thread::sleep_for(500ms);
  client.send(health_request(*server));
  ASSERT_TRUE(client.receive());
  EXPECT_TRUE(client.closed_by_server());
}

TEST(Connections, ShutdownClosesIdleConnectionsAndFinishesRequestsInProgress) {
  auto server = serve();
  Client idle(server->port());
  idle.send(health_request(*server));
  ASSERT_TRUE(idle.receive());
  Client busy(server->port());
  busy.send("GET /health HTTP/1.1\r\n");  // half a request
  std::this_thread::sleep_for(50ms);

  auto stopped = std::async(std::launch::async, [&] { server->shutdown(5s); });
  EXPECT_TRUE(idle.closed_by_server());
  busy.send("Host: " + host_of(*server) + "\r\n\r\n");
  const auto reply = busy.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "Kestrava Windows 0.1.0");
  EXPECT_EQ(reply->header("Connection"), "close");
  EXPECT_TRUE(busy.closed_by_server());
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
}

TEST(Connections, ShutdownClosesWhatIsStillBusyWhenTheGraceRunsOut) {
  auto server = serve();
  Client stuck(server->port());
  // Answered once first, so that the server has taken the connection before the request stalls.
  stuck.send(health_request(*server));
  ASSERT_TRUE(stuck.receive());
  stuck.send("GET /health HTTP/1.1\r\n");
  std::this_thread::sleep_for(50ms);
  server->shutdown(200ms);
  EXPECT_TRUE(stuck.closed_by_server());
  // Nothing listens any more.
  EXPECT_THROW(Client{server->port()}, boost::system::system_error);
}

TEST(Connections, TheListenerIsExclusiveAndFreeAgainAfterShutdown) {
  auto first = serve();
  const auto port = first->port();
  Server second;
  EXPECT_NE(second.listen(port), "");

  // A connection that the server closed leaves its side in TIME_WAIT; a new copy must still start.
  Client client(port);
  client.send(health_request(*first));
  ASSERT_TRUE(client.receive());
  first->shutdown();
  EXPECT_TRUE(client.closed_by_server());
  Server third;
  EXPECT_EQ(third.listen(port), "");
}

#ifndef _WIN32
// The process's descriptor table filled to its limit for the life of the object, then restored.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // A low limit keeps the filling short; it stays above every descriptor already open.
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, highest + 64);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
  }
  ~DescriptorsExhausted() {
    for (const int fd : fillers_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
};

// Processor time of the whole process, user and system.
std::chrono::microseconds cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(Connections, WithoutDescriptorsTheListenerWaitsServesWhatIsOpenAndRecovers) {
  auto server = serve();
  Client open_before(server->port());
  const std::string request = health_request(*server);
  // Answered once, so the server has taken it before descriptors run out.
  open_before.send(request);
  ASSERT_TRUE(open_before.receive());
  // Sockets made while descriptors remain; they connect once none are left, and the server
  // cannot accept them.
  std::vector<int> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval answer_limit{5, 0};
  for (const int fd : waiting) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &answer_limit, sizeof answer_limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  {
    DescriptorsExhausted exhausted;
    for (const int fd : waiting) {
      ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    }
    const auto cpu_before = cpu_time();
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(250ms);
      open_before.send(request);
      const auto reply = open_before.receive();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status(), 200u);
    }
    // Retrying the failed accept at once kept a core busy; pausing costs next to nothing.
    EXPECT_LT(cpu_time() - cpu_before, 100ms);
  }
  for (const int fd : waiting) {
    std::string answer(4096, '\0');
    const auto n = ::recv(fd, answer.data(), answer.size(), 0);
    ASSERT_GT(n, 0) << "no answer once descriptors returned";
    answer.resize(n);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nKestrava Windows 0.1.0")) << answer;
    ::close(fd);
  }
}

// A program that the test starts while the server runs, as the web view starts its helpers, with
// whatever the server lets it inherit; it runs until the test ends.
class StartedProgram {
 public:
  StartedProgram() {
    // It says when it runs: a new program drops what it must not keep only after its starter goes on.
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
    char shell[] = "sh", command[] = "-c", script[] = "echo running; exec sleep 600";
    char* arguments[] = {shell, command, script, nullptr};
    if (posix_spawnp(&pid_, "sh", &actions, nullptr, arguments, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(said[1]);
    char running[8];
    if (pid_ && ::read(said[0], running, sizeof running) != 8) stop();
    ::close(said[0]);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram() { stop(); }

  bool running() const { return pid_ && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  void stop() {
    if (!pid_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid_ = 0;
};

#endif

#ifdef _WIN32

// A program that the test starts while the server runs, as the web view starts its helpers, with
// every inheritable handle; it runs until the test ends.
class StartedProgram {
 public:
  StartedProgram() {
    wchar_t command[] = L"cmd.exe /c ping -n 600 127.0.0.1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &program_)) {
      program_ = {};
    }
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram() {
    if (!program_.hProcess) return;
    TerminateProcess(program_.hProcess, 1);
    WaitForSingleObject(program_.hProcess, INFINITE);
    CloseHandle(program_.hThread);
    CloseHandle(program_.hProcess);
  }

  bool running() const {
    return program_.hProcess && WaitForSingleObject(program_.hProcess, 0) == static_cast<DWORD>(WAIT_TIMEOUT);
  }

 private:
  PROCESS_INFORMATION program_{};
};

#endif

// A program started while the server runs (as the web view starts its helpers) gets none of its
// sockets: once the server has shut down, its port refuses connections and its connections are
// closed, though the program still runs.
TEST(Connections, StartedProgramsHoldNoneOfTheServersSockets) {
  auto server = serve();
  const auto port = server->port();
  Client open(port);
  open.send(health_request(*server));
  ASSERT_TRUE(open.receive());
  const StartedProgram program;
  ASSERT_TRUE(program.running());
  server->shutdown();
  open.limit_waits(30s);  // a held socket would leave this read waiting
  EXPECT_TRUE(open.closed_by_server());
  EXPECT_THROW(Client{port}, boost::system::system_error);
  EXPECT_TRUE(program.running());
}

TEST(Connections, ShutdownIsIdempotentAndWorksBeforeStart) {
  Server unstarted;
  ASSERT_EQ(unstarted.listen(0), "");
  unstarted.shutdown();
  unstarted.shutdown();
  auto server = serve();
  server->shutdown();
  server->shutdown();
}

}  // namespace
}  // namespace kestrava::server

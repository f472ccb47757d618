#include "server/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/handler.hpp"
#include "server/mirror.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sys/sendfile.h>
#include <csignal>
#endif

namespace kestrava::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;
using Strand = net::strand<net::io_context::executor_type>;
using Socket = tcp::socket::rebind_executor<Strand>::other;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Strand>;

// Threads that run the connections. Every request is answered from memory without blocking, so
// one thread serves the window's parallel requests; a second measured no faster and costs
// cross-thread wake-ups on every request.
constexpr int thread_count = 1;
// After a final answer the client gets this long to take it before the socket closes.
constexpr auto linger = std::chrono::milliseconds(500);
// The pause after a failed accept: doubling from the first value to the second while accepts keep
// failing, so that waiting for descriptors costs next to no processor time and a returning one is
// taken up within a quarter second.
constexpr auto min_accept_pause = std::chrono::milliseconds(2);
constexpr auto max_accept_pause = std::chrono::milliseconds(250);
// What one read of a request takes at most.
constexpr std::size_t read_size = 4096;
// Bodies from this size up leave by reference from the mirror of the embedded files; smaller ones
// cost less to copy than the extra call.
constexpr std::size_t by_reference_from = std::size_t{16} * 1024;

// The server never needs a request body: it reads one and throws it away.
struct discard_body {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, error_code& ec) {
      ec = {};
      return net::buffer_size(buffers);
    }
    void finish(error_code& ec) { ec = {}; }
  };
};

// The Date header, formatted once a second per thread.
const std::string& http_date() {
  thread_local std::time_t formatted_at = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != formatted_at) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    text = buffer;
    formatted_at = now;
  }
  return text;
}

// The status line and the fields of an answer, as they go out.
std::string status_and_fields(const http::response_header<>& header) {
  std::string out = "HTTP/1.1 ";
  out += std::to_string(header.result_int());
  out += ' ';
  out += header.reason();
  out += "\r\n";
  for (const auto& line : header) {
    out += line.name_string();
    out += ": ";
    out += line.value();
    out += "\r\n";
  }
  return out;
}

class Connection;

// What the connections share with the server: the settings and the register of live connections
// that shutdown works through.
struct Shared {
  Limits limits;
  std::string expected_host;
  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> live;
  bool stopping = false;

  std::vector<std::shared_ptr<Connection>> snapshot() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Connection>> out;
    for (auto& [raw, weak] : live) {
      if (auto c = weak.lock()) out.push_back(std::move(c));
    }
    return out;
  }
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Socket socket, Shared& shared)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(shared) {
    error_code ignored;
    socket_.non_blocking(true, ignored);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    std::lock_guard lock(shared_.mutex);
    shared_.live.erase(this);
    shared_.changed.notify_all();
  }

  void start() {
    {
      std::lock_guard lock(shared_.mutex);
      if (shared_.stopping) return;  // accepted while shutting down: dropped at once
      shared_.live.emplace(this, weak_from_this());
    }
    request_start_ = Clock::now();
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->await_request(); });
  }

  // Shutdown: an idle connection closes now, a busy one after its answer.
  void stop_when_idle() {
    draining_ = true;
    if (idle_) close();
  }

  Strand executor() { return socket_.get_executor(); }

  void close() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
  }

 private:
  // The time limit of the phase now under way: when it passes, the socket closes and whatever
  // waits on it fails. The timer is moved only when the limit comes sooner than it would ring;
  // a later limit is checked when it rings, so that a request answered at once costs no timer call.
  void expires_at(Clock::time_point deadline) {
    deadline_ = deadline;
    if (timer_waiting_ && rings_at_ <= deadline) return;
    rings_at_ = deadline;
    timer_waiting_ = true;
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec == net::error::operation_aborted) return;  // moved sooner or closed: another wait took over
      self->timer_waiting_ = false;
      if (Clock::now() >= self->deadline_) return self->close();
      self->expires_at(self->deadline_);
    });
  }

  // Waits for the first bytes of the next request: the header limit counts from the connection's
  // start for its first request, and a kept-alive connection may stay idle for the idle limit.
  void await_request() {
    if (buffer_.size() > 0) {  // a pipelined request has begun to arrive
      if (!first_request_) request_start_ = Clock::now();
      return read_header();
    }
    if (draining_) return close();
    idle_ = true;
    expires_at(first_request_ ? request_start_ + shared_.limits.header : Clock::now() + shared_.limits.idle);
    socket_.async_read_some(buffer_.prepare(read_size), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->idle_ = false;
      if (ec) return self->close();
      self->buffer_.commit(n);
      if (!self->first_request_) self->request_start_ = Clock::now();
      self->read_header();
    });
  }

  void read_header() {
    parser_.emplace();
    // Usually the whole header came with the first bytes: parse it here rather than through
    // another read.
    error_code ec;
    buffer_.consume(parser_->put(buffer_.data(), ec));
    if (ec != http::error::need_more) return on_header(ec);
    expires_at(request_start_ + std::min(shared_.limits.header, shared_.limits.request));
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](error_code read_ec, std::size_t) {
      self->on_header(read_ec);
    });
  }

  void on_header(error_code ec) {
    if (ec) return fail(ec);
    header_end_ = Clock::now();
    if (parser_->is_done()) return handle();
    expires_at(request_start_ + shared_.limits.request);
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](error_code read_ec, std::size_t) {
      if (read_ec) return self->fail(read_ec);
      self->handle();
    });
  }

  // A request that cannot be read: protocol errors get an answer, everything else (the peer went
  // away, a time limit ran out) closes the connection.
  void fail(error_code ec) {
    if (ec.category() != http::make_error_code(http::error::bad_target).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
      return close();
    }
    header_end_ = Clock::now();
    if (ec == http::error::header_limit) {
      return respond(refusal(http::status::request_header_fields_too_large, "431 Request Header Fields Too Large"),
                     false);
    }
    if (ec == http::error::body_limit) {
      return respond(refusal(http::status::payload_too_large, "413 Content Too Large"), false);
    }
    respond(refusal(http::status::bad_request, "400 Bad Request"), false);
  }

  void handle() {
    const auto& request = parser_->get();
    const bool keep_alive = request.keep_alive();
    const bool by_target = decided_by_target(request.base(), shared_.expected_host);
    if (!by_target || kept_.method != request.method() || kept_.target != request.target()) {
      Answer a;
      try {
        a = server::answer(request.base(), shared_.expected_host);
      } catch (const std::exception&) {
        a = refusal(http::status::internal_server_error, "500 Internal Server Error");
      }
      // Only a body that lives as long as the process is kept: an embedded file or the health text.
      if (!by_target || !a.text.empty()) return respond(std::move(a), keep_alive);
      kept_ = {request.method(), std::string(request.target()), status_and_fields(a.header), a.body()};
    }
    head_ = kept_.lines;
    send_with(kept_.body, keep_alive);
  }

  // Completes `head_`, which holds the status line and fields, and sends it with `body`, which must
  // stay where it is until the answer has left.
  void send_with(std::string_view body, bool keep_alive) {
    keep_alive_ = keep_alive && !draining_;
    head_ += "Date: ";
    head_ += http_date();
    head_ += "\r\n";
    if (!keep_alive_) {
      head_ += "Connection: close\r\n";
    } else if (parser_ && parser_->get().version() == 10) {
      head_ += "Connection: keep-alive\r\n";
    }
    head_ += "\r\n";
    body_ = body;
    sent_ = 0;
    mirrored_.reset();
    if (body.size() >= by_reference_from) mirrored_ = mirrored(body);
    send();
  }

  void respond(Answer a, bool keep_alive) {
    answer_ = std::move(a);
    head_ = status_and_fields(answer_.header);
    send_with(answer_.body(), keep_alive);
  }

  // Sends what is left of the answer without waiting (the socket does not block). Most answers
  // leave at once; what the socket cannot take yet goes when it has room, under the write limit.
  void send() {
    error_code ec;
    const bool done = mirrored_ ? send_by_reference(ec) : send_copied(ec);
    if (done || ec) return written(ec);
    expires_at(header_end_ + shared_.limits.write);
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code wait_ec) {
      if (wait_ec) return self->close();
      self->send();
    });
  }

  // The header lines and the body in one gathered write. True when all is sent.
  bool send_copied(error_code& ec) {
    const std::array<net::const_buffer, 2> out{net::buffer(head_), net::buffer(body_.data(), body_.size())};
    beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(out);
    rest.consume(sent_);
    sent_ += net::write(socket_, rest, ec);
    if (ec == net::error::would_block) ec = {};
    return sent_ == head_.size() + body_.size();
  }

  // The header lines are held back (MSG_MORE) to leave with the start of the body, which goes from
  // the mirror by reference. True when all is sent.
  bool send_by_reference(error_code& ec) {
#ifdef __linux__
    const int fd = socket_.native_handle();
    const std::size_t total = head_.size() + body_.size();
    // False when the socket has no room for now.
    const auto failed = [&ec] {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
      ec.assign(errno, boost::system::system_category());
      return true;
    };
    while (sent_ < head_.size()) {
      const ssize_t n = ::send(fd, head_.data() + sent_, head_.size() - sent_, MSG_MORE | MSG_NOSIGNAL);
      if (n < 0) return failed();
      sent_ += static_cast<std::size_t>(n);
    }
    while (sent_ < total) {
      auto offset = static_cast<off_t>(mirrored_->offset + (sent_ - head_.size()));
      const ssize_t n = ::sendfile(fd, mirrored_->fd, &offset, total - sent_);
      if (n < 0) return failed();
      if (n == 0) {  // the mirror ended before the body did: it can only have been cut short
        ec = net::error::broken_pipe;
        return true;
      }
      sent_ += static_cast<std::size_t>(n);
    }
    return true;
#else
    return send_copied(ec);
#endif
  }

  void written(error_code ec) {
    if (ec) return close();
    answer_ = {};
    body_ = {};
    mirrored_.reset();
    if (!keep_alive_) return finish();
    first_request_ = false;
    await_request();
  }

  // Ends the connection after its last answer: no more sending, then a short wait for the peer to
  // close, so that unread request bytes do not reset the connection before the answer is read.
  void finish() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    expires_at(Clock::now() + linger);
    discard_until_closed();
  }

  void discard_until_closed() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(read_size), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      self->discard_until_closed();
    });
  }

  Socket socket_;
  Timer timer_;
  Clock::time_point deadline_;  // of the phase under way
  Clock::time_point rings_at_;  // when the timer rings, while it waits
  bool timer_waiting_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<discard_body>> parser_;
  Answer answer_;
  std::string head_;       // the header lines of the answer being sent
  std::string_view body_;  // its body: in `answer_`, an embedded file or the health text
  std::size_t sent_ = 0;   // of the header lines and body together
  std::optional<MirroredBytes> mirrored_;  // where the body lies in the mirror, when sent from there
  bool keep_alive_ = false;
  Clock::time_point request_start_;
  Clock::time_point header_end_;
  // The last answer that its request's method and target decided alone, kept as its status line
  // and fields: a client that asks for the same again (a poll of /health, a reload) gets the same
  // bytes without their being built again.
  struct Kept {
    http::verb method = http::verb::unknown;
    std::string target;
    std::string lines;
    std::string_view body;
  } kept_;
  bool first_request_ = true;
  bool idle_ = false;
  bool draining_ = false;
  Shared& shared_;
};

#ifdef _WIN32
// Keeps a socket from the programs that this process starts, where the system lets it.
void not_inherited(SOCKET socket) { ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0); }
#endif

}  // namespace

struct Server::Impl {
  Shared shared;
  net::io_context io{thread_count};
  Strand accept_strand = net::make_strand(io);
  tcp::acceptor acceptor{accept_strand};
  // A failed accept (out of descriptors or memory) would fail again at once, and the waiting
  // connection keeps the listener ready: pause before the next try, longer while it keeps failing.
  net::steady_timer accept_pause{accept_strand};
  std::chrono::milliseconds pause{0};
  std::vector<std::thread> threads;
  std::once_flag shut_down;
  std::uint16_t port = 0;

  // No socket of the server may pass to a program that the host starts (the web view's helpers):
  // such a copy would keep the port taken, and a connection to it hanging, after the host has
  // gone. Accepted sockets are made so at once (accept4 on POSIX systems, where another thread may
  // start a program at any moment).
#ifdef _WIN32
  void accept() {
    acceptor.async_accept(net::make_strand(io), [this](error_code ec, Socket socket) {
      if (!acceptor.is_open()) return;
      if (ec) return accept_later();
      not_inherited(socket.native_handle());
      serve(std::move(socket));
      accept();
    });
  }
#else
  // Takes every waiting connection, then waits for the next. The wait ends only for a connection
  // that arrives once it has begun, so the queue is emptied again after it began.
  void accept() {
    if (!take_waiting()) return accept_later();
    acceptor.async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
      if (!acceptor.is_open()) return;
      if (ec) return accept_later();
      accept();
    });
    error_code ignored;
    if (!take_waiting()) acceptor.cancel(ignored);  // the wait ends at once, and the next try comes later
  }

  // Accepts until no connection waits; false when an accept failed (out of descriptors or memory).
  bool take_waiting() {
    for (;;) {
      const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;  // gone before it was taken
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      Socket socket(net::make_strand(io));
      error_code ec;
      socket.assign(tcp::v4(), fd, ec);
      if (ec) {
        ::close(fd);
        return false;
      }
      serve(std::move(socket));
    }
  }
#endif

  void serve(Socket socket) {
    pause = {};
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Connection>(std::move(socket), shared)->start();
  }

  void accept_later() {
    pause = std::clamp(pause * 2, min_accept_pause, max_accept_pause);
    accept_pause.expires_after(pause);
    accept_pause.async_wait([this](error_code) {
      if (acceptor.is_open()) accept();
    });
  }

  // Waits until every connection is gone or the deadline passes.
  bool wait_for_connections(Clock::time_point deadline) {
    std::unique_lock lock(shared.mutex);
    return shared.changed.wait_until(lock, deadline, [&] { return shared.live.empty(); });
  }

  void stop(std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    net::post(accept_strand, [this] {
      error_code ignored;
      acceptor.close(ignored);
      accept_pause.cancel();
    });
    {
      std::lock_guard lock(shared.mutex);
      shared.stopping = true;
    }
    for (auto& c : shared.snapshot()) net::post(c->executor(), [c] { c->stop_when_idle(); });
    if (!wait_for_connections(deadline)) {
      for (auto& c : shared.snapshot()) net::post(c->executor(), [c] { c->close(); });
      wait_for_connections(Clock::now() + std::chrono::milliseconds(100));
    }
    io.stop();
    for (auto& t : threads) t.join();
    threads.clear();
    // A stop can overtake the close posted above; nothing may listen once shutdown returns.
    error_code ignored;
    acceptor.close(ignored);
  }
};

Server::Server(Limits limits) : impl_(std::make_unique<Impl>()) { impl_->shared.limits = limits; }

// A server whose threads cannot be stopped cannot be left behind either: ending the program is right.
Server::~Server() { shutdown(std::chrono::milliseconds(0)); }  // NOLINT(bugprone-exception-escape)

std::string Server::listen(std::uint16_t port) {
  auto& acceptor = impl_->acceptor;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  error_code ec;
#ifdef _WIN32
  // Created so, rather than changed after: some security software refuses the change, and a
  // program started in between would get the socket anyway.
  SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    // A system that does not know the flag (before Windows 7 SP1). Should the change be refused,
    // a program the host starts keeps the port only while it runs: the server works the same.
    socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (socket != INVALID_SOCKET) not_inherited(socket);
  }
  if (socket == INVALID_SOCKET) {
    ec.assign(::WSAGetLastError(), net::error::get_system_category());
  } else {
    acceptor.assign(endpoint.protocol(), socket, ec);
    if (ec) ::closesocket(socket);
  }
  // Windows lets a second socket take over a port unless the first claims it exclusively.
  using exclusive_address = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  if (!ec) acceptor.set_option(exclusive_address(true), ec);
#else
  if (const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); fd < 0) {
    ec.assign(errno, net::error::get_system_category());
  } else {
    acceptor.assign(endpoint.protocol(), fd, ec);
    if (ec) ::close(fd);
  }
  // accept4 must not block when a waiting connection is reset before it is taken.
  if (!ec) acceptor.non_blocking(true, ec);
  // On POSIX systems address reuse never admits a second listener on a port; it only lets a new
  // copy start while connections of the last one linger in TIME_WAIT.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return ec.message();
  }
  prepare_mirror();
  impl_->port = acceptor.local_endpoint().port();
  impl_->shared.expected_host = "127.0.0.1:" + std::to_string(impl_->port);
  return {};
}

std::uint16_t Server::port() const { return impl_->port; }

void Server::start() {
  impl_->accept();
  for (int i = 0; i < thread_count; ++i) {
    impl_->threads.emplace_back([this] {
#ifdef __linux__
      // sendfile to a connection that the peer has reset raises SIGPIPE, which would end the
      // process; the call's error is all this thread needs.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
      impl_->io.run();
    });
  }
}

void Server::shutdown(std::chrono::milliseconds grace) {
  std::call_once(impl_->shut_down, [&] {
    if (impl_->threads.empty()) {
      error_code ignored;
      impl_->acceptor.close(ignored);
      return;
    }
    impl_->stop(grace);
  });
}

}  // namespace kestrava::server

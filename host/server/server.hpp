#pragma once
// The loopback UI server: serves the embedded site and the health text on 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrava::server {

inline constexpr std::uint16_t default_port = 18763;

// Per-phase time limits. The product uses these values; tests pass shorter ones.
struct Limits {
  std::chrono::milliseconds header{5000};    // to read a request's header
  std::chrono::milliseconds request{15000};  // to read a whole request
  std::chrono::milliseconds write{30000};    // to write the response, from the end of the header
  std::chrono::milliseconds idle{30000};     // an idle keep-alive connection stays open
};

class Server {
 public:
  explicit Server(Limits limits = {});
  ~Server();  // NOLINT(bugprone-exception-escape): shuts down if still serving; see server.cpp
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Claims 127.0.0.1:port for this process alone (no address reuse). Port 0 picks a free port.
  // Returns the cause of a failure, or an empty text.
  [[nodiscard]] std::string listen(std::uint16_t port);
  std::uint16_t port() const;

  // Serves on threads of its own; returns at once.
  void start();

  // Stops accepting, closes idle connections at once, lets requests in progress finish within
  // `grace`, then closes the rest. Blocks until done; safe from any thread; idempotent.
  void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(1));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrava::server

// kestrava-serve: the loopback UI server without a window, for development and the browser tests.
//   kestrava-serve [--port N]
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "server/server.hpp"

namespace {

int usage() {
  std::cerr << "usage: kestrava-serve [--port N]   (N from 1 to 65535; default "
            << kestrava::server::default_port << ")\n";
  return 2;
}

bool parse_port(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = kestrava::server::default_port;
  if (argc == 3 && std::string_view(argv[1]) == "--port") {
    if (!parse_port(argv[2], port)) return usage();
  } else if (argc != 1) {
    return usage();
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  kestrava::server::Server server;
  if (const auto error = server.listen(port); !error.empty()) {
    std::cerr << "kestrava-serve: cannot listen on 127.0.0.1:" << port << " (" << error
              << "); is Kestrava already running, or is the port in use?\n";
    return 1;
  }
  server.start();
  std::cout << "Serving http://127.0.0.1:" << port << "/ (Ctrl+C to stop)" << std::endl;

  int signal = 0;
  sigwait(&stop_signals, &signal);
  server.shutdown(std::chrono::seconds(1));
  return 0;
}

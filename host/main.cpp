// Kestrava's desktop host: claims the loopback port, serves the embedded UI on it and shows it in
// one window until the user closes it.
#include <chrono>
#include <filesystem>
#include <string>

#include "opener/page_calls.hpp"
#include "platform/keyring.hpp"
#include "platform/platform.hpp"
#include "platform/private_folder.hpp"
#include "platform/record_copies.hpp"
#include "server/server.hpp"

namespace {

using namespace std::chrono_literals;
namespace platform = kestrava::platform;

constexpr std::string_view page_origin = "http://127.0.0.1:18763";
constexpr std::string_view page_address = "http://127.0.0.1:18763/";
constexpr platform::Size window_size{1280, 850};
constexpr platform::Size minimum_size{800, 600};
constexpr auto server_grace = 1s;

constexpr std::string_view port_taken =
    "Kestrava is already running, or local port 18763 is in use. Close the other Kestrava window and try again.";
constexpr std::string_view no_data_folder = "Kestrava could not create its local data folder.";

// Steps that need the running server: the data folder, the window and its page.
int show_page() {
  const auto place = platform::data_folder();
  if (!place.problem.empty()) {
    platform::message(place.problem);
    return 0;
  }
  const auto& data_folder = place.folder;
  if (!platform::make_private_folder(data_folder)) {
    platform::message(no_data_folder);
    return 0;
  }
  if (!place.notice.empty()) platform::warning(place.notice);

  // Before the web view opens its profile: its store is copied while good, or put back.
  const auto safeguard = platform::keep_record(data_folder);
  using Outcome = platform::Safeguard::Outcome;
  if (safeguard.outcome == Outcome::restore_failed || safeguard.outcome == Outcome::set_aside_failed) {
    // Opening the page now would start from the samples and could overwrite what is kept.
    platform::message(platform::safeguard_text(safeguard));
    return 0;
  }
  if (const auto text = platform::safeguard_text(safeguard); !text.empty()) platform::warning(text);
  if (const auto text = platform::saving_problem(data_folder); !text.empty()) platform::warning(text);

  const auto title = "Kestrava — Your Personal Guide | " + std::string(platform::system_name()) + " Beta 0.1.0";
  auto window = platform::create_window({title, window_size, std::string(page_origin)});
  const auto created = window ? window->create_web_view(data_folder) : platform::WebViewResult::failed;
  switch (created) {
    case platform::WebViewResult::ready: break;
    case platform::WebViewResult::failed: platform::message(platform::window_failed_text()); return 0;
    case platform::WebViewResult::broken: platform::message(window->broken_text()); return 1;
    case platform::WebViewResult::closed: return 0;
  }
  window->set_minimum_size(minimum_size);

  // Settlements go through the queue, so the page always sees them after its call returned.
  const auto keyring = platform::open_keyring();
  kestrava::opener::PageCalls calls(
      std::string(page_origin), platform::open_url,
      [&window](std::string script) {
        platform::post([&window, script = std::move(script)] {
          if (window) window->run_script(script);
        });
      },
      keyring.get());
  window->on_message([&calls](std::string_view text, std::string_view source) { calls.receive(text, source); });
  window->add_document_start_script(kestrava::opener::binding_script());
  window->navigate(std::string(page_address));
  platform::run();

  window->close();
  window.reset();
  return 0;
}

}  // namespace

int main() {
  platform::start();
  if (platform::runtime_version().empty()) {
    platform::message(platform::runtime_missing_text());
    return 0;
  }

  kestrava::server::Server server;
  // The cause stays unsaid: whatever holds the port, the user's way out is the same.
  if (!server.listen(kestrava::server::default_port).empty()) {
    platform::message(port_taken);
    return 0;
  }
  server.start();

  // Every way out from here shuts the server down.
  const int status = show_page();
  server.shutdown(status == 0 ? std::chrono::milliseconds(server_grace) : 0ms);
  return status;
}

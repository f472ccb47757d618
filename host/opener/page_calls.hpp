#pragma once
// The page's calls of the host: desktopOpenExternal and the keyring's desktopKeyring. The script
// that binds them into every document, the reading of a call message, and the answers that
// settle the page's promises.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyring.hpp"

namespace kestrava::opener {

inline constexpr std::string_view arguments_mismatch = "function arguments mismatch";

// Document-start script: defines window.desktopOpenExternal and window.desktopKeyring (status(),
// read(), save(key, model), forget()) on top of window.kestravaHost.post. Each document numbers
// its calls on from a random start, so that an answer that comes after a reload settles nothing
// of the new document.
std::string binding_script();

// One call as the page posted it.
struct PageCall {
  std::int64_t number = 0;        // 0: not a readable call, nothing can be answered
  std::string name;               // the host function called
  std::vector<std::string> args;  // its text arguments, as many as it takes
  std::string address;            // desktopOpenExternal's one argument
  std::string refusal;            // when not empty: reject with this text and do nothing
};
PageCall read_call(std::string_view message);

// Script that settles call `number`: resolves with null when `refusal` is empty, else rejects
// with that text.
std::string settle_script(std::int64_t number, std::string_view refusal);

// Script that resolves call `number` with `value`, the JSON text of the answer.
std::string resolve_script(std::int64_t number, std::string_view value);

// Checks and opens one address: the opener's start error, or an empty text once it was started.
using StartOpener = std::function<std::string(std::string_view address)>;
std::string desktopOpenExternal(std::string_view address, const StartOpener& start);

// Whether `address` is a page of `origin` (scheme://host:port): the origin, then a path.
bool of_origin(std::string_view address, std::string_view origin);

// Whether a request for the camera, the microphone or the location comes from the page's own
// `origin`: its address is the origin itself or a page of it.
bool may_ask_permission(std::string_view address, std::string_view origin);

// Whether the web view may show `address` in its window: a page of `origin`, a blob that such a
// page made (a download), or the inline document of a frame of such a page (about:srcdoc).
bool navigation_allowed(std::string_view address, std::string_view origin);

// The one page of the app's own origin that opens in a window of its own: the notices.
inline constexpr std::string_view notices_path = "/THIRD_PARTY_NOTICES.txt";

// What the window does with the page's request for a new window (a link with a target, a middle
// click, a link in the search suggestions' frame).
enum class NewWindow {
  own_window,  // the notices: shown in a plain window of the app
  outside,     // an https address: opened outside, as desktopOpenExternal opens it
  refused,     // anything else: no window opens, and the app's page never gets a second one
};
NewWindow new_window(std::string_view address, std::string_view origin, bool user_initiated);

// Answers the messages of the app's own page: each call runs at once, and its settlement script
// goes to `settle`, which must deliver it later, after the message has been handled, in order.
// The keyring's calls are answered when the keyring has answered; without a keyring they are
// refused as unknown.
class PageCalls {
 public:
  PageCalls(std::string page_origin, StartOpener start, std::function<void(std::string)> settle,
            platform::Keyring* keyring = nullptr);
  void receive(std::string_view message, std::string_view source);

 private:
  void keyring_call(PageCall& call);

  std::string page_origin_;
  StartOpener start_;
  std::function<void(std::string)> settle_;
  platform::Keyring* keyring_;
};

}  // namespace kestrava::opener

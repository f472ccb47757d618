#pragma once
// The window, web view and operating-system services that the host needs, one backend per system
// (gtk/ on Linux, win32/ on Windows). Everything here runs on the main thread unless it says
// otherwise; the start-up sequence in main.cpp is written once against this interface.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava::platform {

// Prepares the main thread (binds it for good, starts the toolkit). A failure is not reported:
// start-up goes on, and a later step fails with its own message.
void start();

// The installed web view runtime's version; empty when there is none or it cannot be read.
std::string runtime_version();

// The folder of the web view's profile, which holds the user's data.
struct DataFolder {
  std::filesystem::path folder;
  std::string problem;  // when not empty: the folder cannot be used, start-up shows this and ends
  std::string notice;   // a warning to show before the window opens
};

// Windows keeps it in the per-user cache folder (LocalAppData), where Windows programs keep it.
// Linux keeps it in the user's data folder (XDG_DATA_HOME), first moving a profile that earlier
// versions left in the cache folder, and makes it, private, when there is no problem.
DataFolder data_folder();

// The start-up messages whose words name the web view runtime of this system.
std::string runtime_missing_text();  // shown when runtime_version() is empty
std::string window_failed_text();    // shown when the window or web view cannot be created

// The system's name in the window's title: "Windows", "Linux".
std::string_view system_name();

// A modal error box with no owner, the caption "Kestrava Windows" ("Kestrava Linux" on Linux) and
// one OK button; returns when the user dismisses it. Works before start() succeeded too (then
// only standard error).
void message(std::string_view text);

// The same box with the warning icon, for a start-up problem that the user can go on past.
void warning(std::string_view text);

// Starts the system's opener for an already checked https address without waiting for it.
// Returns the system's description of a start failure, or an empty text.
std::string open_url(std::string_view address);

// Any thread: appends `task` to the main thread's queue and wakes the loop; queued tasks run on
// the main thread in the order they arrived.
void post(std::function<void()> task);

// Runs the main loop until quit() or until the window has been destroyed.
void run();
void quit();

struct Size {
  int width;
  int height;
};

struct WindowOptions {
  std::string title;
  Size size;           // outer size, frame and title bar included; centred on the primary display
  std::string origin;  // the page's own origin: the web view refuses to leave it
};

enum class WebViewResult {
  ready,   // the web view fills the window, with the message channel and developer mode off
  failed,  // it could not be created: show window_failed_text()
  broken,  // the runtime reported a failure while preparing itself: show broken_text(), end with status 1
  closed,  // the user closed the window before it was ready: end quietly
};

// A page message: the text the page posted and the address of the document that posted it.
using MessageHandler = std::function<void(std::string_view text, std::string_view source)>;

class Window {
 public:
  virtual ~Window() = default;  // releases the web view and closes the window if still open

  // Creates the web view keeping its profile in `data_folder`, handling window events until the
  // runtime reports it ready. Installs the message channel: a document-start script that gives
  // every document `window.kestravaHost.post(text)`, delivered to on_message().
  virtual WebViewResult create_web_view(const std::filesystem::path& data_folder) = 0;

  virtual void set_minimum_size(Size outer) = 0;

  // Runs `script` at the creation of every later document, before the page's own scripts.
  virtual void add_document_start_script(std::string script) = 0;

  virtual void on_message(MessageHandler handler) = 0;
  virtual void run_script(std::string script) = 0;
  virtual void navigate(std::string address) = 0;

  // Asks the window to close; nothing happens when it is already gone.
  virtual void close() = 0;

  // After create_web_view() returned broken: what the runtime reported, as the message box says it.
  virtual std::string broken_text() const { return window_failed_text(); }
};

// Creates the window, shown and focused at once; nothing when it cannot be created.
std::unique_ptr<Window> create_window(const WindowOptions& options);

}  // namespace kestrava::platform

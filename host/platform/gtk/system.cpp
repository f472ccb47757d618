// Linux services of the host: GTK start-up, the main loop and its queue, the data and cache
// folders, message boxes and starting xdg-open.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "opener/program_path.hpp"
#include "platform/gtk/data_folder.hpp"
#include "platform/gtk/system.hpp"
#include "platform/platform.hpp"
#include "platform/private_folder.hpp"
#include "platform/task_queue.hpp"

namespace kestrava::platform {
namespace {

bool toolkit_ready = false;
bool quit_requested = false;

TaskQueue& tasks() {
  static TaskQueue queue([] {
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer) -> gboolean {
      tasks().run_all();
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
  });
  return queue;
}

// An environment folder counts only when it is absolute; a relative one would move the user's
// data with the current folder.
std::optional<std::filesystem::path> absolute_folder(const char* name) {
  const char* value = std::getenv(name);
  if (!value || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::string search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  std::string fallback(confstr(_CS_PATH, nullptr, 0), '\0');
  confstr(_CS_PATH, fallback.data(), fallback.size());
  fallback.pop_back();
  return fallback;
}

bool runnable(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

// WebKitGTK draws through DMA-BUF buffers by default, which needs a GPU render node; without one
// (virtual machines, virtual X servers) the page stays blank, so ask for the older drawing path.
void choose_renderer() {
  std::error_code error;
  for (const auto& device : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (device.path().filename().string().starts_with("renderD")) return;
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace

bool gtk::toolkit_started() { return toolkit_ready; }

void start() {
  choose_renderer();
  // One application id for the program, its desktop entry, AppStream data and icon: docks match
  // the window (both parts of WM_CLASS, the Wayland app id) to the entry, and WebKitGTK gives it
  // to GeoClue as the desktop id, which GeoClue's per-application settings and agents recognise.
  g_set_prgname(KESTRAVA_APP_ID);
  g_set_application_name("Kestrava");
  toolkit_ready = gtk_init_check(nullptr, nullptr);
  if (!toolkit_ready) return;
  gdk_set_program_class(KESTRAVA_APP_ID);
  gtk_window_set_default_icon_name(KESTRAVA_APP_ID);
}

std::string runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

namespace {

// The per-user cache folder; nothing when the system does not name one.
std::optional<std::filesystem::path> cache_folder() {
  if (auto folder = absolute_folder("XDG_CACHE_HOME")) return folder;
  if (auto home = absolute_folder("HOME")) return *home / ".cache";
  return std::nullopt;
}

const char* const no_cache_folder_text = "Your user cache folder (XDG_CACHE_HOME or ~/.cache) could not be opened.";

std::optional<std::filesystem::path> data_home() {
  if (auto folder = absolute_folder("XDG_DATA_HOME")) return folder;
  if (auto home = absolute_folder("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::string could_not_create(const std::filesystem::path& folder) {
  return "Kestrava could not create its local data folder (" + folder.string() + ").";
}

}  // namespace

DataFolder data_folder() {
  const auto home = data_home();
  if (!home) return {{}, "Your user data folder (XDG_DATA_HOME or ~/.local/share) could not be opened.", {}};
  const auto cache = cache_folder();
  if (!cache) return {{}, no_cache_folder_text, {}};
  if (!make_private_folder(*home)) return {{}, could_not_create(*home), {}};

  // Where versions before this one kept the profile.
  const auto carried = gtk::carry_over(*cache / "Kestrava" / "WindowsBeta", *home / KESTRAVA_APP_ID);
  if (!make_private_folder(carried.folder)) return {{}, could_not_create(carried.folder), {}};
  // The web view makes its cache itself when it can; without one it only loads more slowly.
  make_private_folder(gtk::web_view_cache());
  return {carried.folder, {}, gtk::carry_over_text(carried)};
}

std::filesystem::path gtk::web_view_cache() {
  const auto cache = cache_folder();
  return cache ? *cache / KESTRAVA_APP_ID : std::filesystem::path();
}

std::string runtime_missing_text() {
  return "Kestrava requires WebKitGTK. Install it from " KESTRAVA_RUNTIME_INSTALL_PAGE
         " and reopen Kestrava. No Android emulator is required.";
}

std::string window_failed_text() {
  return "The Kestrava window could not open. Check that WebKitGTK is installed and restart the app.";
}

std::string_view system_name() { return "Linux"; }

namespace {

void show_box(std::string_view text, GtkMessageType kind) {
  std::cerr << text << std::endl;
  if (!toolkit_ready) return;
  const std::string body(text);
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Kestrava Linux");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

void message(std::string_view text) { show_box(text, GTK_MESSAGE_ERROR); }

void warning(std::string_view text) { show_box(text, GTK_MESSAGE_WARNING); }

std::string open_url(std::string_view address) {
  const auto program = opener::find_program("xdg-open", search_path(), ':', runnable);
  if (!program) return "xdg-open could not be started: it was not found in any folder of PATH";
  const std::string target(address);
  gchar* argv[] = {const_cast<gchar*>(program->c_str()), const_cast<gchar*>(target.c_str()), nullptr};
  // Without DO_NOT_REAP_CHILD, GLib reaps the process itself; nobody waits for the browser.
  GError* error = nullptr;
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &error)) return {};
  std::string description = error->message;
  g_error_free(error);
  return description;
}

void post(std::function<void()> task) { tasks().push(std::move(task)); }

void run() {
  if (quit_requested) return;
  // A polite request to stop (logout, kill) closes the window like the close button does.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, [](gpointer) -> gboolean {
      quit();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  gtk_main();
}

void quit() {
  quit_requested = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace kestrava::platform

// The Linux window: a GTK top-level window filled by a WebKitGTK web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iterator>
#include <string>

#include "opener/page_calls.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/system.hpp"
#include "platform/message_channel.hpp"
#include "platform/placement.hpp"
#include "platform/platform.hpp"

namespace kestrava::platform {
namespace {

constexpr const char* channel_name = "kestrava";

gboolean keep_to_origin(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer origin) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (address && opener::navigation_allowed(address, *static_cast<const std::string*>(origin))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Browser zoom steps, as a user knows them; the level lasts as long as the web view.
constexpr double zoom_levels[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

void zoom(WebKitWebView* view, int direction) {
  const double now = webkit_web_view_get_zoom_level(view);
  double next = 1.0;
  if (direction > 0) {
    next = zoom_levels[std::size(zoom_levels) - 1];
    for (const double level : zoom_levels) {
      if (level > now + 0.001) {
        next = level;
        break;
      }
    }
  } else if (direction < 0) {
    next = zoom_levels[0];
    for (const double level : zoom_levels) {
      if (level < now - 0.001) next = level;
    }
  }
  webkit_web_view_set_zoom_level(view, next);
}

// Ctrl+Plus (also Ctrl+= and the keypad's +), Ctrl+Minus and Ctrl+0, before the page sees them.
gboolean zoom_keys(GtkWidget*, GdkEventKey* event, gpointer view) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom(WEBKIT_WEB_VIEW(view), 1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      zoom(WEBKIT_WEB_VIEW(view), -1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      zoom(WEBKIT_WEB_VIEW(view), 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Ctrl+scroll: one step per notch, or per notch's worth of a touchpad's smooth scrolling.
gboolean zoom_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  if (event->direction == GDK_SCROLL_UP) zoom(view, 1);
  if (event->direction == GDK_SCROLL_DOWN) zoom(view, -1);
  if (event->direction == GDK_SCROLL_SMOOTH) {
    auto* pending = static_cast<double*>(g_object_get_data(G_OBJECT(view), "kestrava-zoom-scroll"));
    if (!pending) {
      pending = new double(0);
      g_object_set_data_full(G_OBJECT(view), "kestrava-zoom-scroll", pending, [](gpointer p) { delete static_cast<double*>(p); });
    }
    *pending += event->delta_y;
    for (; *pending <= -1; *pending += 1) zoom(view, 1);
    for (; *pending >= 1; *pending -= 1) zoom(view, -1);
  }
  return TRUE;
}

// What every web view of the app gets: the origin it keeps to, and zoom in its window.
void hold_view(WebKitWebView* view, GtkWidget* window, std::string* origin) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_origin), origin);
  g_signal_connect(window, "key-press-event", G_CALLBACK(zoom_keys), view);
  g_signal_connect(view, "scroll-event", G_CALLBACK(zoom_scroll), nullptr);
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// Developer mode off: no developer tools; media capture on so that the camera works.
void apply_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
}

// What a permission request asks for, in the user's words; null for requests left to WebKit.
const char* requested_thing(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "your location";
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return nullptr;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const bool camera = webkit_user_media_permission_is_for_video_device(media);
  const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
  if (camera && microphone) return "your camera and microphone";
  return camera ? "your camera" : "your microphone";
}

void answer_permission(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = WEBKIT_PERMISSION_REQUEST(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  g_object_unref(request);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The page's own origin asks the user; a page of any other origin is refused without asking.
gboolean ask_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer own_origin) {
  const char* thing = requested_thing(request);
  if (!thing) return FALSE;
  const char* address = webkit_web_view_get_uri(view);
  if (!address || !opener::may_ask_permission(address, *static_cast<const std::string*>(own_origin))) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(top), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Allow Kestrava to use %s?", thing);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "The page asks for %s. You can change your mind the next time it asks.", thing);
  gtk_window_set_title(GTK_WINDOW(dialog), "Kestrava");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK(answer_permission), g_object_ref(request));
  gtk_widget_show(dialog);
  return TRUE;
}

gboolean choose_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const auto folder = gtk::download_folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto path = gtk::free_download_path(folder, suggested ? suggested : "");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return FALSE;
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(choose_download_destination), nullptr);
}

void show_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : "Kestrava");
}

void close_window(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// A request for a new window: the notices get a plain window of their own, sharing the profile but
// not the host channel; an https link (one of the search suggestions, whose frame runs no script)
// opens outside, as the page's outside links do; anything else opens nowhere.
WebKitWebView* open_page_window(WebKitWebView* parent, WebKitNavigationAction* action, gpointer own_origin) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri ? uri : "";
  auto* origin = static_cast<std::string*>(own_origin);
  switch (opener::new_window(address, *origin, webkit_navigation_action_is_user_gesture(action))) {
    case opener::NewWindow::outside:
      opener::desktopOpenExternal(address, open_url);
      return nullptr;
    case opener::NewWindow::refused:
      return nullptr;
    case opener::NewWindow::own_window:
      break;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kestrava");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(parent))));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(parent), nullptr));
  apply_settings(view);
  hold_view(view, window, origin);
  g_signal_connect(view, "notify::title", G_CALLBACK(show_title), window);
  g_signal_connect(view, "close", G_CALLBACK(close_window), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, std::string(address).c_str());
  gtk_widget_show_all(window);
  return nullptr;
}

class GtkHostWindow final : public Window {
 public:
  explicit GtkHostWindow(const WindowOptions& options)
      : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), origin_(options.origin) {
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.size.width, options.size.height);
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      // Centred even on a smaller display, where the window overhangs its edges.
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      gtk_window_move(GTK_WINDOW(window_), area.x + centred(area.width, options.size.width),
                      area.y + centred(area.height, options.size.height));
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
      static_cast<GtkHostWindow*>(self)->gone();
    }), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer self) {
      auto* host = static_cast<GtkHostWindow*>(self);
      if (gtk_window_is_active(window) && host->view_) gtk_widget_grab_focus(GTK_WIDGET(host->view_));
    }), this);
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }

  // The window's signals hold this object's address.
  GtkHostWindow(const GtkHostWindow&) = delete;
  GtkHostWindow& operator=(const GtkHostWindow&) = delete;

  ~GtkHostWindow() override {
    close();
    if (content_) g_object_unref(content_);
  }

  WebViewResult create_web_view(const std::filesystem::path& data_folder) override {
    while (gtk_events_pending()) gtk_main_iteration();
    if (!window_) return WebViewResult::closed;

    // What the web view only caches goes to the cache folder, apart from the user's data.
    // (start-up has ended before this when the system names no cache folder).
    const auto cache = gtk::web_view_cache();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);

    content_ = webkit_user_content_manager_new();
    g_signal_connect(content_, (std::string("script-message-received::") + channel_name).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                       static_cast<GtkHostWindow*>(self)->received(result);
                     }), this);
    if (!webkit_user_content_manager_register_script_message_handler(content_, channel_name)) {
      g_object_unref(context);
      return WebViewResult::failed;
    }
    add_document_start_script(message_channel_script(
        "window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers." + std::string(channel_name)));

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_, nullptr));
    g_object_unref(context);  // the view keeps it
    apply_settings(view_);
    g_signal_connect(view_, "permission-request", G_CALLBACK(ask_permission), &origin_);
    g_signal_connect(view_, "create", G_CALLBACK(open_page_window), &origin_);
    hold_view(view_, window_, &origin_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return WebViewResult::ready;
  }

  void set_minimum_size(Size outer) override {
    if (!window_) return;
    GdkGeometry hints{};
    hints.min_width = outer.width;
    hints.min_height = outer.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  void add_document_start_script(std::string script) override {
    // Only documents of the page's own host get the host's scripts (WebKit's patterns name no port;
    // the navigation policy keeps the window on the port).
    const auto port = origin_.rfind(':');
    const std::string pattern = (port > origin_.find("://") ? origin_.substr(0, port) : origin_) + "/*";
    const gchar* const allowed[] = {pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }

  void on_message(MessageHandler handler) override { handler_ = std::move(handler); }

  void run_script(std::string script) override {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void navigate(std::string address) override {
    if (view_) webkit_web_view_load_uri(view_, address.c_str());
  }

  void close() override {
    if (window_) gtk_widget_destroy(window_);
  }

 private:
  void gone() {
    window_ = nullptr;
    view_ = nullptr;
    quit();
  }

  void received(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!handler_ || !view_ || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const char* source = webkit_web_view_get_uri(view_);
    handler_(text, source ? source : "");
    g_free(text);
  }

  GtkWidget* window_;
  std::string origin_;  // outlives the views that point to it
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  MessageHandler handler_;
};

}  // namespace

std::unique_ptr<Window> create_window(const WindowOptions& options) {
  if (!gtk::toolkit_started()) return nullptr;
  return std::make_unique<GtkHostWindow>(options);
}

}  // namespace kestrava::platform

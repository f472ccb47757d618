// A bare WebKitGTK window for WebDriver, set up like Kestrava's own web view: a persistent profile
// folder (MiniBrowser's automation mode keeps nothing across restarts) and a script that runs at
// document start in every page (WebDriver has no such hook), used to record the page's errors.
//
// With --proxy every address but the loopback ones goes through that proxy; with --capture-devices
// mock the page gets WebKit's own mock camera and microphone in place of the computer's; --trust
// HOST=FILE accepts the PEM certificate in FILE for HOST alone (a test's stand-in for an outside
// service).
//
//   browser --profile DIR [--init-script FILE] [--proxy URL] [--capture-devices mock] [--trust HOST=FILE]
//                                                                 (started by WebKitWebDriver)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/prctl.h>
#include <webkit2/webkit2.h>

static WebKitWebContext *context;
static WebKitUserContentManager *content;
static gboolean mock_capture;

static void close_view(WebKitWebView *view, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// The person at the window says yes to every request (location, camera, microphone), so a page
// meets what the computer itself lacks rather than a refusal.
static gboolean allow(WebKitWebView *view, WebKitPermissionRequest *request, gpointer unused) {
  webkit_permission_request_allow(request);
  return TRUE;
}

// Shown and focused at once, like Kestrava's window. Xvfb has no window manager to hand the new
// window the keyboard; without it the page never holds :focus and draws no focus ring.
static gboolean take_focus(GtkWidget *window, GdkEvent *event, gpointer unused) {
  gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  return FALSE;
}

static WebKitWebView *create_view(WebKitAutomationSession *session, gpointer unused) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 850);
  WebKitWebView *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
      "user-content-manager", content, "is-controlled-by-automation", TRUE, NULL));
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), mock_capture);
  g_signal_connect(view, "close", G_CALLBACK(close_view), window);
  g_signal_connect(view, "permission-request", G_CALLBACK(allow), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "map-event", G_CALLBACK(take_focus), NULL);
  gtk_widget_show_all(window);
  return view;
}

static void automation_started(WebKitWebContext *ctx, WebKitAutomationSession *session, gpointer unused) {
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "KestravaTestView");
  webkit_application_info_set_version(info, webkit_get_major_version(), webkit_get_minor_version(),
                                      webkit_get_micro_version());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), NULL);
}

int main(int argc, char **argv) {
  const char *profile = NULL, *init_script = NULL, *proxy = NULL, *trust = NULL;
  for (int i = 1; i + 1 < argc; i += 1) {
    if (!strcmp(argv[i], "--profile")) profile = argv[++i];
    else if (!strcmp(argv[i], "--init-script")) init_script = argv[++i];
    else if (!strcmp(argv[i], "--proxy")) proxy = argv[++i];
    else if (!strcmp(argv[i], "--capture-devices")) mock_capture = !strcmp(argv[++i], "mock");
    else if (!strcmp(argv[i], "--trust")) trust = argv[++i];
  }
  if (!profile) {
    fprintf(stderr, "browser: --profile DIR is required\n");
    return 2;
  }
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the driver, even when the driver is killed
  gtk_init(&argc, &argv);
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new(
      "base-data-directory", profile, "base-cache-directory", profile, NULL);
  if (proxy) {
    const char *const loopback[] = {"127.0.0.1", "localhost", "::1", NULL};
    WebKitNetworkProxySettings *settings = webkit_network_proxy_settings_new(proxy, loopback);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (trust) {
    const char *separator = strchr(trust, '=');
    GError *error = NULL;
    GTlsCertificate *certificate = separator ? g_tls_certificate_new_from_file(separator + 1, &error) : NULL;
    if (!certificate) {
      fprintf(stderr, "browser: --trust HOST=FILE: %s\n", error ? error->message : "no FILE");
      return 2;
    }
    gchar *host = g_strndup(trust, separator - trust);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    g_free(host);
    g_object_unref(certificate);
  }
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), NULL);

  content = webkit_user_content_manager_new();
  if (init_script) {
    gchar *source = NULL;
    GError *error = NULL;
    if (!g_file_get_contents(init_script, &source, NULL, &error)) {
      fprintf(stderr, "browser: %s\n", error->message);
      return 2;
    }
    WebKitUserScript *script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_free(source);
  }
  gtk_main();
  return 0;
}

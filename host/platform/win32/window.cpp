// The host window and the web view that fills it.
#include <memory>
#include <string>

#include "opener/page_calls.hpp"

#include "platform/message_channel.hpp"
#include "platform/placement.hpp"
#include "platform/platform.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/runtime.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/text.hpp"

namespace kestrava::platform {
namespace {

namespace wv = webview2;
using win32::Com;
using win32::make_handler;
using win32::narrow;
using win32::widen;

constexpr wchar_t window_class[] = L"KestravaWindow";

// Takes a text the runtime allocated for us.
std::string take_text(LPWSTR text) {
  std::string utf8 = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

class Win32Window final : public Window {
 public:
  static std::unique_ptr<Window> create(const WindowOptions& options);
  ~Win32Window() override;

  WebViewResult create_web_view(const std::filesystem::path& data_folder) override;
  void set_minimum_size(Size outer) override { minimum_ = outer; }
  void add_document_start_script(std::string script) override;
  void on_message(MessageHandler handler) override { handler_ = std::move(handler); }
  void run_script(std::string script) override;
  void navigate(std::string address) override;
  void close() override;
  std::string broken_text() const override { return broken_; }

 private:
  explicit Win32Window(std::string origin) : origin_(std::move(origin)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  WebViewResult prepare_web_view();
  WebViewResult broken(std::string_view step, HRESULT result);
  void deliver(wv::WebMessageArgs* args);
  void fit();

  const std::string origin_;
  HWND window_ = nullptr;  // null once destroyed
  Size minimum_{0, 0};
  Com<wv::Controller> controller_;
  Com<wv::WebView> web_view_;
  MessageHandler handler_;
  std::string broken_;  // why the runtime failed, once it has
};

std::unique_ptr<Window> Win32Window::create(const WindowOptions& options) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const ATOM registered = [instance] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = window_class;
    return RegisterClassExW(&type);
  }();
  if (!registered) return nullptr;

  std::unique_ptr<Win32Window> window(new Win32Window(options.origin));
  const int left = centred(GetSystemMetrics(SM_CXSCREEN), options.size.width);
  const int top = centred(GetSystemMetrics(SM_CYSCREEN), options.size.height);
  if (!CreateWindowExW(0, window_class, widen(options.title).c_str(), WS_OVERLAPPEDWINDOW, left, top, options.size.width,
                       options.size.height, nullptr, nullptr, instance, window.get())) {
    return nullptr;
  }
  ShowWindow(window->window_, SW_SHOWNORMAL);
  UpdateWindow(window->window_);
  SetForegroundWindow(window->window_);
  return window;
}

Win32Window::~Win32Window() {
  web_view_.reset();
  if (controller_) controller_.call(&wv::ControllerVtbl::Close);
  controller_.reset();
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->handle(message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = window_;
  switch (message) {
    case WM_SIZE:
      fit();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_.call(&wv::ControllerVtbl::NotifyParentWindowPositionChanged);
      break;
    case WM_ACTIVATE: {
      // The default handling gives the window itself focus; the web view then takes it.
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && controller_) {
        controller_.call(&wv::ControllerVtbl::MoveFocus, wv::move_focus_programmatic);
      }
      return result;
    }
    case WM_GETMINMAXINFO:
      if (minimum_.width > 0) {
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum_.width, minimum_.height};
        return 0;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      win32::end_loop_with_window();
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

WebViewResult Win32Window::create_web_view(const std::filesystem::path& data_folder) {
  if (!window_) return WebViewResult::closed;

  // Shared with the runtime's completion handlers, which may run after an early return.
  struct Creation {
    enum class Stage { waiting, ready, failed, broken } stage = Stage::waiting;
    const char* broken_step = "";
    HRESULT broken_result = S_OK;
    Com<wv::Controller> controller;
    Com<wv::ControllerCompleted> controller_completed;
  };
  using Stage = Creation::Stage;
  auto creation = std::make_shared<Creation>();
  creation->controller_completed = make_handler<HRESULT, wv::Controller*>(
      wv::iid_controller_completed, [creation](HRESULT result, wv::Controller* controller) {
        if (FAILED(result) || !controller) {
          creation->stage = Stage::broken;
          creation->broken_step = "the web view did not start";
          creation->broken_result = FAILED(result) ? result : E_POINTER;
        } else {
          creation->controller = Com<wv::Controller>::share(controller);
          creation->stage = Stage::ready;
        }
        return S_OK;
      });
  auto environment_completed = make_handler<HRESULT, wv::Environment*>(
      wv::iid_environment_completed, [creation, parent = window_](HRESULT result, wv::Environment* environment) {
        // The runtime keeps its own reference to the handler from here on.
        auto controller_completed = std::move(creation->controller_completed);
        if (FAILED(result) || !environment) {
          creation->stage = Stage::broken;
          creation->broken_step = "the browser environment did not start";
          creation->broken_result = FAILED(result) ? result : E_POINTER;
        } else if (FAILED(environment->vtbl->CreateCoreWebView2Controller(environment, parent,
                                                                          controller_completed.get()))) {
          creation->stage = Stage::failed;
        }
        return S_OK;
      });

  if (FAILED(win32::create_environment(data_folder, environment_completed.get()))) {
    creation->controller_completed.reset();
    return WebViewResult::failed;
  }
  MSG message;
  while (creation->stage == Stage::waiting && window_) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return WebViewResult::closed;
    win32::dispatch(message);
  }
  if (!window_) return WebViewResult::closed;
  if (creation->stage == Stage::failed) return WebViewResult::failed;
  if (creation->stage == Stage::broken) return broken(creation->broken_step, creation->broken_result);
  controller_ = std::move(creation->controller);
  return prepare_web_view();
}

WebViewResult Win32Window::prepare_web_view() {
  if (const HRESULT got = controller_.call(&wv::ControllerVtbl::get_CoreWebView2, web_view_.put());
      FAILED(got) || !web_view_) {
    return broken("the web view could not be reached", FAILED(got) ? got : E_POINTER);
  }
  EventRegistrationToken token;
  auto messages = make_handler<wv::WebView*, wv::WebMessageArgs*>(
      wv::iid_web_message_received, [this](wv::WebView*, wv::WebMessageArgs* args) {
        deliver(args);
        return S_OK;
      });
  // For the page's own origin the runtime asks the user itself (camera, microphone, location);
  // anything else is refused without asking.
  auto permissions = make_handler<wv::WebView*, wv::PermissionArgs*>(
      wv::iid_permission_requested, [this](wv::WebView*, wv::PermissionArgs* args) {
        LPWSTR address = nullptr;
        const bool own = SUCCEEDED(args->vtbl->get_Uri(args, &address)) &&
                         opener::may_ask_permission(take_text(address), origin_);
        return args->vtbl->put_State(args, own ? wv::permission_state_default : wv::permission_state_deny);
      });
  // The window keeps to the page's own origin.
  auto navigations = make_handler<wv::WebView*, wv::NavigationArgs*>(
      wv::iid_navigation_starting, [this](wv::WebView*, wv::NavigationArgs* args) {
        LPWSTR address = nullptr;
        const bool known = SUCCEEDED(args->vtbl->get_Uri(args, &address));
        if (!known || !opener::navigation_allowed(take_text(address), origin_)) args->vtbl->put_Cancel(args, TRUE);
        return S_OK;
      });
  // A request for a new window (a link with a target, a middle or Ctrl click): the notices open in
  // the runtime's own window, https links outside; anything else is refused. Left unhandled, the
  // runtime would open a browser window that keeps to none of the rules above.
  auto new_windows = make_handler<wv::WebView*, wv::NewWindowArgs*>(
      wv::iid_new_window_requested, [this](wv::WebView*, wv::NewWindowArgs* args) {
        LPWSTR text = nullptr;
        const bool known = SUCCEEDED(args->vtbl->get_Uri(args, &text));
        const std::string address = take_text(text);
        BOOL by_user = FALSE;
        if (FAILED(args->vtbl->get_IsUserInitiated(args, &by_user))) by_user = FALSE;
        const auto choice = known ? opener::new_window(address, origin_, by_user) : opener::NewWindow::refused;
        if (choice == opener::NewWindow::own_window) return S_OK;
        if (choice == opener::NewWindow::outside) opener::desktopOpenExternal(address, open_url);
        return args->vtbl->put_Handled(args, TRUE);
      });
  HRESULT subscribed = web_view_.call(&wv::WebViewVtbl::add_NavigationStarting, navigations.get(), &token);
  if (SUCCEEDED(subscribed)) {
    subscribed = web_view_.call(&wv::WebViewVtbl::add_WebMessageReceived, messages.get(), &token);
  }
  if (SUCCEEDED(subscribed)) {
    subscribed = web_view_.call(&wv::WebViewVtbl::add_PermissionRequested, permissions.get(), &token);
  }
  if (SUCCEEDED(subscribed)) {
    subscribed = web_view_.call(&wv::WebViewVtbl::add_NewWindowRequested, new_windows.get(), &token);
  }
  if (FAILED(subscribed)) return broken("the web view refused the window's event handlers", subscribed);
  add_document_start_script(message_channel_script("window.chrome && window.chrome.webview"));
  fit();

  Com<wv::Settings> settings;
  HRESULT set = web_view_.call(&wv::WebViewVtbl::get_Settings, settings.put());
  if (SUCCEEDED(set) && !settings) set = E_POINTER;
  if (SUCCEEDED(set)) set = settings.call(&wv::SettingsVtbl::put_AreDefaultContextMenusEnabled, FALSE);
  if (SUCCEEDED(set)) set = settings.call(&wv::SettingsVtbl::put_AreDevToolsEnabled, FALSE);
  if (FAILED(set)) return broken("the web view's settings could not be changed", set);
  return WebViewResult::ready;
}

// Keeps what the runtime reported, in the words of the box that says so.
WebViewResult Win32Window::broken(std::string_view step, HRESULT result) {
  broken_ = "Microsoft Edge WebView2 Runtime could not open the Kestrava window: " + std::string(step) + " (" +
            win32::hresult_text(result) + "). Repair or reinstall it from " KESTRAVA_RUNTIME_DOWNLOAD_PAGE
            " and reopen Kestrava.";
  return WebViewResult::broken;
}

void Win32Window::deliver(wv::WebMessageArgs* args) {
  LPWSTR text = nullptr;
  LPWSTR source = nullptr;
  // Only text messages belong to the channel; anything else is dropped.
  const bool is_text = SUCCEEDED(args->vtbl->TryGetWebMessageAsString(args, &text));
  const bool has_source = SUCCEEDED(args->vtbl->get_Source(args, &source));
  const std::string message = take_text(text);
  const std::string origin = take_text(source);
  if (is_text && has_source && handler_) handler_(message, origin);
}

void Win32Window::fit() {
  RECT client;
  if (controller_ && window_ && GetClientRect(window_, &client)) {
    controller_.call(&wv::ControllerVtbl::put_Bounds, client);
  }
}

void Win32Window::add_document_start_script(std::string script) {
  if (!web_view_) return;
  auto ignored = make_handler<HRESULT, LPCWSTR>(wv::iid_add_script_completed, [](HRESULT, LPCWSTR) { return S_OK; });
  web_view_.call(&wv::WebViewVtbl::AddScriptToExecuteOnDocumentCreated, widen(script).c_str(), ignored.get());
}

void Win32Window::run_script(std::string script) {
  if (!web_view_) return;
  auto ignored =
      make_handler<HRESULT, LPCWSTR>(wv::iid_execute_script_completed, [](HRESULT, LPCWSTR) { return S_OK; });
  web_view_.call(&wv::WebViewVtbl::ExecuteScript, widen(script).c_str(), ignored.get());
}

void Win32Window::navigate(std::string address) {
  if (web_view_) web_view_.call(&wv::WebViewVtbl::Navigate, widen(address).c_str());
}

void Win32Window::close() {
  if (window_) SendMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace

std::unique_ptr<Window> create_window(const WindowOptions& options) { return Win32Window::create(options); }

}  // namespace kestrava::platform

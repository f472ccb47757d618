// A stand-in for the web view runtime's library, built from the host's own declarations, so the
// Windows program can be driven end to end under Wine. It records what the host asks of it in
// %KESTRAVA_DOUBLE_DIR%\events.log, fetches the page that the host navigates to from the real
// server, then posts each line of %KESTRAVA_DOUBLE_DIR%\messages.txt to the host as a page message
// and puts two permission requests, from the page and from another origin, then the navigations
// of navigations.txt and the new-window requests of new-windows.txt ("user ADDRESS" for a click,
// "script ADDRESS" for one no user asked for). KESTRAVA_DOUBLE_MODE picks a failure:
// "environment-fails" or "controller-fails" (the environment or the controller reports an error)
// or "controller-never" (the controller never becomes ready); or a modal loop on the host's
// thread while the page's messages arrive: "calls-in-window-menu" (as Alt+Space opens it),
// "calls-in-message-box" or "calls-in-window-move" (as the window menu's Move starts it), which
// the user ends.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win32/text.hpp"
#include "platform/win32/webview2.hpp"

namespace {

namespace wv = kestrava::webview2;
using kestrava::platform::win32::narrow;
using kestrava::platform::win32::widen;

std::wstring environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

const std::wstring folder = environment(L"KESTRAVA_DOUBLE_DIR");
const std::wstring mode = environment(L"KESTRAVA_DOUBLE_MODE");

void record(const std::string& event) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream log(std::filesystem::path(folder + L"\\events.log"), std::ios::app | std::ios::binary);
  log << event << '\n';
}

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Fills a vtable with a stub in every slot; the test then sets the slots the host may call.
HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
template <class Vtbl>
Vtbl stubbed() {
  Vtbl table;
  auto* slots = reinterpret_cast<wv::Unused*>(&table);
  for (std::size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) slots[i] = not_implemented;
  return table;
}

// The double's objects live for the whole process; reference counts are not needed.
template <class T>
HRESULT STDMETHODCALLTYPE query(T* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
template <class T>
ULONG STDMETHODCALLTYPE keep(T*) {
  return 1;
}
template <class Vtbl, class T>
void set_unknown(Vtbl& table) {
  table.unknown = {query<T>, keep<T>, keep<T>};
}

template <class... Args>
void invoke(wv::Handler<Args...>* handler, Args... args) {
  handler->vtbl->Invoke(handler, args...);
}
template <class H>
void retain(H* handler) {
  handler->vtbl->unknown.AddRef(handler);
}
template <class H>
void release(H* handler) {
  handler->vtbl->unknown.Release(handler);
}

// A name fixed at compile time, so that one template can stand for each event subscription.
template <std::size_t N>
struct Label {
  char text[N];
  constexpr Label(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// Main-thread state.
HWND messenger = nullptr;
HWND host_window = nullptr;
wv::EnvironmentCompleted* environment_completed = nullptr;
wv::ControllerCompleted* controller_completed = nullptr;
wv::WebMessageReceived* message_handler = nullptr;
wv::PermissionRequested* permission_handler = nullptr;
wv::NavigationStarting* navigation_handler = nullptr;
wv::NewWindowRequested* new_window_handler = nullptr;
std::wstring navigated;

// The host subscribing to a page event: the double keeps the handler to fire it later, hands back
// a token and notes the subscription.
template <auto& slot, long long token_value, Label name>
HRESULT STDMETHODCALLTYPE subscribe(wv::WebView*, std::remove_reference_t<decltype(slot)> handler,
                                    EventRegistrationToken* token) {
  retain(handler);
  slot = handler;
  token->value = token_value;
  record(name.text);
  return S_OK;
}

enum : UINT { environment_ready = WM_APP + 1, controller_ready, page_loaded, page_posts };

wv::Environment environment_object;
wv::Controller controller_object;
wv::WebView web_view_object;
wv::Settings settings_object;

// One page message: the text and the document that posted it.
struct PageMessage {
  wv::WebMessageArgs object;
  std::wstring text;
  std::wstring source;
};
HRESULT copy_text(const std::wstring& text, LPWSTR* out) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The table of an argument object that holds the address it is about (`Held::address`), with
// everything else stubbed.
template <class Vtbl, class T, class Held>
Vtbl addressed_table() {
  auto t = stubbed<Vtbl>();
  set_unknown<Vtbl, T>(t);
  t.get_Uri = [](T* self, LPWSTR* out) { return copy_text(reinterpret_cast<Held*>(self)->address, out); };
  return t;
}

struct PermissionRequest {
  wv::PermissionArgs object;
  std::wstring address;  // of the document that asks
};

// One navigation as the runtime announces it before it starts; the host may cancel it.
struct Navigation {
  wv::NavigationArgs object;
  std::wstring address;
  bool cancelled = false;
};

bool navigation_cancelled(const std::wstring& address) {
  static wv::NavigationArgsVtbl table = [] {
    auto t = addressed_table<wv::NavigationArgsVtbl, wv::NavigationArgs, Navigation>();
    t.put_Cancel = [](wv::NavigationArgs* self, BOOL cancel) {
      reinterpret_cast<Navigation*>(self)->cancelled = cancel;
      return S_OK;
    };
    return t;
  }();
  Navigation navigation{{&table}, address};
  if (navigation_handler) invoke(navigation_handler, &web_view_object, &navigation.object);
  return navigation.cancelled;
}

// One request for a new window; unless the host marks it handled, the runtime opens its own.
struct NewWindowRequest {
  wv::NewWindowArgs object;
  std::wstring address;
  BOOL by_user;
  BOOL handled = FALSE;
};

void request_new_window(const std::string& line) {
  static wv::NewWindowArgsVtbl table = [] {
    auto t = addressed_table<wv::NewWindowArgsVtbl, wv::NewWindowArgs, NewWindowRequest>();
    t.get_IsUserInitiated = [](wv::NewWindowArgs* self, BOOL* out) {
      *out = reinterpret_cast<NewWindowRequest*>(self)->by_user;
      return S_OK;
    };
    t.put_Handled = [](wv::NewWindowArgs* self, BOOL handled) {
      reinterpret_cast<NewWindowRequest*>(self)->handled = handled;
      return S_OK;
    };
    return t;
  }();
  const auto space = line.find(' ');
  const std::string address = line.substr(space + 1);
  NewWindowRequest request{{&table}, widen(address), line.substr(0, space) == "user"};
  if (new_window_handler) invoke(new_window_handler, &web_view_object, &request.object);
  record(std::string(request.handled ? "new window handled " : "new window left to the runtime ") + line);
}

// Fetches the navigated page from the server as the browser would, on a thread of its own.
std::string fetch(const std::wstring& address) {
  const std::string url = narrow(address);
  const std::string prefix = "http://";
  if (url.rfind(prefix, 0) != 0) return "not an http address";
  const std::string rest = url.substr(prefix.size());
  const std::string authority = rest.substr(0, rest.find('/'));
  const std::string path = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
  const std::string port = authority.substr(authority.find(':') + 1);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo("127.0.0.1", port.c_str(), &hints, &found) != 0) return "no address";
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const bool connected = connect(connection, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  if (!connected) {
    closesocket(connection);
    return "connection refused";
  }
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  send(connection, request.data(), static_cast<int>(request.size()), 0);
  std::string response;
  char buffer[16384];
  for (int got; (got = recv(connection, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, got);
  closesocket(connection);

  const auto header_end = response.find("\r\n\r\n");
  if (header_end == std::string::npos) return "incomplete answer";
  const std::string body = response.substr(header_end + 4);
  std::string summary = response.substr(0, response.find("\r\n")) + ", " + std::to_string(body.size()) + " bytes";
  if (body.find("desktop-bridge.js") != std::string::npos) summary += ", loads desktop-bridge.js";
  return summary;
}

// The lines of a file in the double's folder.
std::vector<std::string> lines_of(const wchar_t* name) {
  std::ifstream file(std::filesystem::path(folder + L"\\" + name), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void post_page_messages() {
  for (const std::string& text : lines_of(L"messages.txt")) {
    PageMessage message{{nullptr}, widen(text), navigated};
    static wv::WebMessageArgsVtbl table = [] {
      auto t = stubbed<wv::WebMessageArgsVtbl>();
      set_unknown<wv::WebMessageArgsVtbl, wv::WebMessageArgs>(t);
      t.get_Source = [](wv::WebMessageArgs* self, LPWSTR* out) {
        return copy_text(reinterpret_cast<PageMessage*>(self)->source, out);
      };
      t.TryGetWebMessageAsString = [](wv::WebMessageArgs* self, LPWSTR* out) {
        return copy_text(reinterpret_cast<PageMessage*>(self)->text, out);
      };
      return t;
    }();
    message.object.vtbl = &table;
    record("post " + text);
    if (message_handler) invoke(message_handler, &web_view_object, &message.object);
  }
}

// Opens the modal loop that the mode names; the page's messages, posted to the messenger, arrive
// while it runs.
void post_page_messages_in_modal_loop() {
  PostMessageW(messenger, page_posts, 0, 0);
  record("modal loop opens");
  if (mode == L"calls-in-message-box") {
    MessageBoxW(nullptr, L"The page calls the host while this box is open.", L"Runtime double", MB_OK);
  } else if (mode == L"calls-in-window-menu") {
    SendMessageW(host_window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  } else {
    SendMessageW(host_window, WM_SYSCOMMAND, SC_MOVE, 0);
  }
  record("modal loop closed");
}

void page_has_loaded(const std::string& summary) {
  record("page " + summary);
  if (mode.rfind(L"calls-in-", 0) == 0) {
    post_page_messages_in_modal_loop();
  } else {
    post_page_messages();
  }
  // The page asks for the microphone, and so does a document of another origin.
  static wv::PermissionArgsVtbl permission_table = [] {
    auto t = addressed_table<wv::PermissionArgsVtbl, wv::PermissionArgs, PermissionRequest>();
    t.put_State = [](wv::PermissionArgs* self, int state) {
      record("permission-state " + narrow(reinterpret_cast<PermissionRequest*>(self)->address) + " " + std::to_string(state));
      return S_OK;
    };
    return t;
  }();
  for (const std::wstring& address : {navigated, std::wstring(L"https://example.org/")}) {
    PermissionRequest request{{&permission_table}, address};
    if (permission_handler) invoke(permission_handler, &web_view_object, &request.object);
  }
  // Navigations the page starts later (a dropped link, a script).
  for (const std::string& address : lines_of(L"navigations.txt")) {
    record(std::string(navigation_cancelled(widen(address)) ? "navigation refused " : "navigation allowed ") + address);
  }
  for (const std::string& line : lines_of(L"new-windows.txt")) request_new_window(line);
}

LRESULT CALLBACK messenger_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case environment_ready:
      if (mode == L"environment-fails") {
        invoke(environment_completed, E_FAIL, static_cast<wv::Environment*>(nullptr));
      } else {
        invoke(environment_completed, S_OK, &environment_object);
      }
      release(std::exchange(environment_completed, nullptr));
      return 0;
    case controller_ready:
      if (mode == L"controller-fails") {
        invoke(controller_completed, E_ACCESSDENIED, static_cast<wv::Controller*>(nullptr));
      } else {
        invoke(controller_completed, S_OK, &controller_object);
      }
      release(std::exchange(controller_completed, nullptr));
      return 0;
    case page_loaded: {
      std::unique_ptr<std::string> summary(reinterpret_cast<std::string*>(lparam));
      page_has_loaded(*summary);
      return 0;
    }
    case page_posts:
      post_page_messages();
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void make_messenger() {
  WNDCLASSW type{};
  type.lpfnWndProc = messenger_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KestravaRuntimeDouble";
  RegisterClassW(&type);
  messenger = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

void build_objects() {
  static wv::EnvironmentVtbl environment_table = [] {
    auto t = stubbed<wv::EnvironmentVtbl>();
    set_unknown<wv::EnvironmentVtbl, wv::Environment>(t);
    t.CreateCoreWebView2Controller = [](wv::Environment*, HWND parent, wv::ControllerCompleted* completed) {
      wchar_t title[256] = L"";
      GetWindowTextW(parent, title, 256);
      RECT frame{};
      GetWindowRect(parent, &frame);
      host_window = parent;
      record("create-controller in \"" + narrow(title) + "\" at " + std::to_string(frame.left) + "," +
             std::to_string(frame.top) + " " + std::to_string(frame.right - frame.left) + "x" +
             std::to_string(frame.bottom - frame.top));
      retain(completed);
      controller_completed = completed;
      if (mode != L"controller-never") PostMessageW(messenger, controller_ready, 0, 0);
      return S_OK;
    };
    return t;
  }();
  environment_object.vtbl = &environment_table;

  static wv::ControllerVtbl controller_table = [] {
    auto t = stubbed<wv::ControllerVtbl>();
    set_unknown<wv::ControllerVtbl, wv::Controller>(t);
    t.put_Bounds = [](wv::Controller*, RECT bounds) {
      record("bounds " + std::to_string(bounds.right - bounds.left) + "x" + std::to_string(bounds.bottom - bounds.top));
      return S_OK;
    };
    t.MoveFocus = [](wv::Controller*, int reason) {
      record("focus " + std::to_string(reason));
      return S_OK;
    };
    t.NotifyParentWindowPositionChanged = [](wv::Controller*) {
      record("moved");
      return S_OK;
    };
    t.Close = [](wv::Controller*) {
      record("close");
      return S_OK;
    };
    t.get_CoreWebView2 = [](wv::Controller*, wv::WebView** out) {
      *out = &web_view_object;
      return S_OK;
    };
    return t;
  }();
  controller_object.vtbl = &controller_table;

  static wv::WebViewVtbl web_view_table = [] {
    auto t = stubbed<wv::WebViewVtbl>();
    set_unknown<wv::WebViewVtbl, wv::WebView>(t);
    t.get_Settings = [](wv::WebView*, wv::Settings** out) {
      *out = &settings_object;
      return S_OK;
    };
    t.Navigate = [](wv::WebView*, LPCWSTR address) {
      if (navigation_cancelled(address)) {
        record("navigation refused " + narrow(address));
        return S_OK;
      }
      navigated = address;
      record("navigate " + narrow(address));
      std::thread([address = navigated] {
        PostMessageW(messenger, page_loaded, 0, reinterpret_cast<LPARAM>(new std::string(fetch(address))));
      }).detach();
      return S_OK;
    };
    t.add_PermissionRequested = subscribe<permission_handler, 2, "permission-handler">;
    t.AddScriptToExecuteOnDocumentCreated = [](wv::WebView*, LPCWSTR script, wv::AddScriptCompleted* completed) {
      record("document-script " + one_line(narrow(script)));
      if (completed) invoke(completed, S_OK, static_cast<LPCWSTR>(L"script"));
      return S_OK;
    };
    t.ExecuteScript = [](wv::WebView*, LPCWSTR script, wv::ExecuteScriptCompleted* completed) {
      record("execute-script " + one_line(narrow(script)));
      if (completed) invoke(completed, S_OK, static_cast<LPCWSTR>(L"null"));
      return S_OK;
    };
    t.add_NavigationStarting = subscribe<navigation_handler, 3, "navigation-handler">;
    t.add_NewWindowRequested = subscribe<new_window_handler, 4, "new-window-handler">;
    t.add_WebMessageReceived = subscribe<message_handler, 1, "message-handler">;
    return t;
  }();
  web_view_object.vtbl = &web_view_table;

  static wv::SettingsVtbl settings_table = [] {
    auto t = stubbed<wv::SettingsVtbl>();
    set_unknown<wv::SettingsVtbl, wv::Settings>(t);
    t.put_AreDevToolsEnabled = [](wv::Settings*, BOOL enabled) {
      record("dev-tools " + std::to_string(enabled));
      return S_OK;
    };
    t.put_AreDefaultContextMenusEnabled = [](wv::Settings*, BOOL enabled) {
      record("context-menus " + std::to_string(enabled));
      return S_OK;
    };
    return t;
  }();
  settings_object.vtbl = &settings_table;
}

}  // namespace

// The runtime library's entry point, as the loader looks it up by name.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    wv::EnvironmentCompleted* completed);

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    wv::EnvironmentCompleted* completed) {
  static_assert(std::is_same_v<decltype(&CreateWebViewEnvironmentWithOptionsInternal), wv::CreateEnvironment>);
  WSADATA sockets;
  WSAStartup(MAKEWORD(2, 2), &sockets);
  make_messenger();
  build_objects();
  record("create-environment check=" + std::to_string(check_running_instance) + " kind=" +
         std::to_string(runtime_kind) + " options=" + (options ? "some" : "none") + " folder=" +
         narrow(user_data_folder ? user_data_folder : L""));
  retain(completed);
  environment_completed = completed;
  PostMessageW(messenger, environment_ready, 0, 0);
  return S_OK;
}

#pragma once
// The few COM interfaces of the web view runtime that the host uses, declared as plain vtables.
// Only the methods we call are named; the slots before them are kept as `reserved` entries, and
// every named slot is checked against its position (IUnknown's three methods are slots 0 to 2).
// The runtime's test double in tests/windows/ implements the same declarations.
#include <windows.h>
#include <eventtoken.h>

#include <cstddef>

namespace kestrava::webview2 {

using Unused = HRESULT(STDMETHODCALLTYPE*)();

constexpr std::size_t slot(std::size_t index) { return index * sizeof(void*); }

template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

// An object whose first member points to its vtable, as COM lays it out.
template <class Vtbl>
struct Object {
  const Vtbl* vtbl;
};

// Completion and event handlers: the host implements these, the runtime calls Invoke (slot 3).
template <class... Args>
struct HandlerVtbl {
  UnknownSlots<Object<HandlerVtbl>> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(Object<HandlerVtbl>*, Args...);
};
template <class... Args>
using Handler = Object<HandlerVtbl<Args...>>;

struct EnvironmentVtbl;
struct ControllerVtbl;
struct WebViewVtbl;
struct SettingsVtbl;
struct WebMessageArgsVtbl;
struct PermissionArgsVtbl;
struct NavigationArgsVtbl;
struct NewWindowArgsVtbl;
using Environment = Object<EnvironmentVtbl>;
using Controller = Object<ControllerVtbl>;
using WebView = Object<WebViewVtbl>;
using Settings = Object<SettingsVtbl>;
using WebMessageArgs = Object<WebMessageArgsVtbl>;
using PermissionArgs = Object<PermissionArgsVtbl>;
using NavigationArgs = Object<NavigationArgsVtbl>;
using NewWindowArgs = Object<NewWindowArgsVtbl>;

using EnvironmentCompleted = Handler<HRESULT, Environment*>;
using ControllerCompleted = Handler<HRESULT, Controller*>;
using WebMessageReceived = Handler<WebView*, WebMessageArgs*>;
using PermissionRequested = Handler<WebView*, PermissionArgs*>;
using NavigationStarting = Handler<WebView*, NavigationArgs*>;
using NewWindowRequested = Handler<WebView*, NewWindowArgs*>;
using ExecuteScriptCompleted = Handler<HRESULT, LPCWSTR>;
using AddScriptCompleted = Handler<HRESULT, LPCWSTR>;

struct EnvironmentVtbl {
  UnknownSlots<Environment> unknown;
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Environment*, HWND, ControllerCompleted*);
};

struct ControllerVtbl {
  UnknownSlots<Controller> unknown;
  Unused reserved3[3];
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller*, RECT);
  Unused reserved7[5];
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller*, int reason);
  Unused reserved13[10];
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller*);
  HRESULT(STDMETHODCALLTYPE* Close)(Controller*);
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller*, WebView**);
};

struct WebViewVtbl {
  UnknownSlots<WebView> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView*, Settings**);
  Unused reserved4[1];
  HRESULT(STDMETHODCALLTYPE* Navigate)(WebView*, LPCWSTR uri);
  Unused reserved6[1];
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(WebView*, NavigationStarting*, EventRegistrationToken*);
  Unused reserved8[15];
  HRESULT(STDMETHODCALLTYPE* add_PermissionRequested)(WebView*, PermissionRequested*, EventRegistrationToken*);
  Unused reserved24[3];
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)(WebView*, LPCWSTR script, AddScriptCompleted*);
  Unused reserved28[1];
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)(WebView*, LPCWSTR script, ExecuteScriptCompleted*);
  Unused reserved30[4];
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)(WebView*, WebMessageReceived*, EventRegistrationToken*);
  Unused reserved35[9];
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(WebView*, NewWindowRequested*, EventRegistrationToken*);
};

struct SettingsVtbl {
  UnknownSlots<Settings> unknown;
  Unused reserved3[9];
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings*, BOOL);
  Unused reserved13[1];
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings*, BOOL);
};

struct WebMessageArgsVtbl {
  UnknownSlots<WebMessageArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Source)(WebMessageArgs*, LPWSTR*);  // freed with CoTaskMemFree
  Unused reserved4[1];
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(WebMessageArgs*, LPWSTR*);  // likewise
};

struct PermissionArgsVtbl {
  UnknownSlots<PermissionArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(PermissionArgs*, LPWSTR*);  // freed with CoTaskMemFree
  Unused reserved4[3];
  HRESULT(STDMETHODCALLTYPE* put_State)(PermissionArgs*, int state);
};

struct NavigationArgsVtbl {
  UnknownSlots<NavigationArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationArgs*, LPWSTR*);  // freed with CoTaskMemFree
  Unused reserved4[4];
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationArgs*, BOOL);
};

struct NewWindowArgsVtbl {
  UnknownSlots<NewWindowArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowArgs*, LPWSTR*);  // freed with CoTaskMemFree
  Unused reserved4[2];
  HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowArgs*, BOOL);
  Unused reserved7[1];
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NewWindowArgs*, BOOL*);
};

static_assert(offsetof(HandlerVtbl<>, Invoke) == slot(3));
static_assert(offsetof(EnvironmentVtbl, CreateCoreWebView2Controller) == slot(3));
static_assert(offsetof(ControllerVtbl, put_Bounds) == slot(6));
static_assert(offsetof(ControllerVtbl, MoveFocus) == slot(12));
static_assert(offsetof(ControllerVtbl, NotifyParentWindowPositionChanged) == slot(23));
static_assert(offsetof(ControllerVtbl, Close) == slot(24));
static_assert(offsetof(ControllerVtbl, get_CoreWebView2) == slot(25));
static_assert(offsetof(WebViewVtbl, get_Settings) == slot(3));
static_assert(offsetof(WebViewVtbl, Navigate) == slot(5));
static_assert(offsetof(WebViewVtbl, add_NavigationStarting) == slot(7));
static_assert(offsetof(WebViewVtbl, add_PermissionRequested) == slot(23));
static_assert(offsetof(WebViewVtbl, AddScriptToExecuteOnDocumentCreated) == slot(27));
static_assert(offsetof(WebViewVtbl, ExecuteScript) == slot(29));
static_assert(offsetof(WebViewVtbl, add_WebMessageReceived) == slot(34));
static_assert(offsetof(WebViewVtbl, add_NewWindowRequested) == slot(44));
static_assert(offsetof(SettingsVtbl, put_AreDevToolsEnabled) == slot(12));
static_assert(offsetof(SettingsVtbl, put_AreDefaultContextMenusEnabled) == slot(14));
static_assert(offsetof(WebMessageArgsVtbl, get_Source) == slot(3));
static_assert(offsetof(WebMessageArgsVtbl, TryGetWebMessageAsString) == slot(5));
static_assert(offsetof(PermissionArgsVtbl, get_Uri) == slot(3));
static_assert(offsetof(PermissionArgsVtbl, put_State) == slot(7));
static_assert(offsetof(NavigationArgsVtbl, get_Uri) == slot(3));
static_assert(offsetof(NavigationArgsVtbl, put_Cancel) == slot(8));
static_assert(offsetof(NewWindowArgsVtbl, get_Uri) == slot(3));
static_assert(offsetof(NewWindowArgsVtbl, put_Handled) == slot(6));
static_assert(offsetof(NewWindowArgsVtbl, get_IsUserInitiated) == slot(8));

// Interface identifiers.
inline constexpr GUID iid_environment{0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID iid_controller{0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID iid_webview{0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID iid_settings{0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr GUID iid_web_message_args{0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
inline constexpr GUID iid_permission_args{0x973AE2EF, 0xFF18, 0x4894, {0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10}};
inline constexpr GUID iid_environment_completed{0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID iid_controller_completed{0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID iid_web_message_received{0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr GUID iid_permission_requested{0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}};
inline constexpr GUID iid_navigation_starting{0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID iid_new_window_requested{0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr GUID iid_execute_script_completed{0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
inline constexpr GUID iid_add_script_completed{0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

inline constexpr int move_focus_programmatic = 0;
inline constexpr int permission_state_default = 0;
inline constexpr int permission_state_deny = 2;

// The runtime library's entry point that creates the browser environment.
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_kind,
                                                   LPCWSTR user_data_folder, IUnknown* options,
                                                   EnvironmentCompleted* completed);
inline constexpr char create_environment_export[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr int runtime_kind_installed = 0;

// Where the installed runtime registers itself, under HKLM (32-bit view) and HKCU.
inline constexpr wchar_t runtime_product[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace kestrava::webview2

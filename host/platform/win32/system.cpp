// The Windows system services of the host: start-up, message boxes, folders, the link opener
// and the main thread's loop.
#include "platform/platform.hpp"

#include <objbase.h>
#include <windows.h>

#include "opener/program_path.hpp"
#include "platform/task_queue.hpp"
#include "platform/win32/runtime.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/text.hpp"

namespace kestrava::platform {
namespace {

HWND messenger = nullptr;  // the main thread's message-only window, which runs the queue
bool running = false;
bool window_gone = false;

TaskQueue& tasks() {
  static TaskQueue queue([] { win32::wake_main_thread(); });
  return queue;
}

constexpr wchar_t opener_program[] = L"rundll32.exe";
constexpr wchar_t opener_entry[] = L"url.dll,FileProtocolHandler";

// Quotes one argument so that the usual Windows command-line parsing gives it back unchanged.
std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote, which itself gets one more.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // they precede the closing quote
  return out + L"\"";
}

std::wstring environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

LRESULT CALLBACK messenger_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) {
    tasks().run_all();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

namespace win32 {

// Posted to a window rather than to the thread: modal loops (a menu, a message box, moving or
// sizing the window) dispatch window messages but drop thread messages, and the queue wakes only
// once for all the tasks that arrive before it runs.
void wake_main_thread() { PostMessageW(messenger, WM_APP, 0, 0); }

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void dispatch(const MSG& message) {
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void end_loop_with_window() {
  window_gone = true;
  if (running) PostQuitMessage(0);
  wake_main_thread();  // a creation waiting for the runtime notices it too
}

}  // namespace win32

void start() {
  // A failure leaves the web view unable to start; that step reports it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The messenger also gives the thread its message queue, so wake-ups posted before the loop
  // runs are kept.
  WNDCLASSW type{};
  type.lpfnWndProc = messenger_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KestravaMessenger";
  RegisterClassW(&type);
  messenger =
      CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

std::string runtime_version() { return win32::narrow(win32::installed_runtime_version()); }

DataFolder data_folder() {
  // The per-user cache folder (LocalAppData), where Windows programs keep their data.
  const std::wstring cache = environment_variable(L"LocalAppData");
  if (cache.empty()) return {{}, "Your Windows user data folder could not be opened.", {}};
  return {std::filesystem::path(cache) / "Kestrava" / "WindowsBeta", {}, {}};
}

std::string runtime_missing_text() {
  return "Kestrava requires Microsoft Edge WebView2 Runtime. Install it from " KESTRAVA_RUNTIME_DOWNLOAD_PAGE
         " and reopen Kestrava. No Android emulator is required.";
}

std::string window_failed_text() {
  return "The Kestrava window could not open. Check that Microsoft Edge WebView2 Runtime is installed and restart "
         "the app.";
}

std::string_view system_name() { return "Windows"; }

namespace {

void show_box(std::string_view text, UINT icon) {
  using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  // Taken from the system folder only, never from a user32.dll planted beside the program.
  static const MessageBoxFunction show = []() -> MessageBoxFunction {
    HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32) return nullptr;
    return reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
  }();
  if (show) show(nullptr, win32::widen(text).c_str(), L"Kestrava Windows", MB_OK | icon);
}

}  // namespace

void message(std::string_view text) { show_box(text, MB_ICONERROR); }  // 16: error icon, OK only

void warning(std::string_view text) { show_box(text, MB_ICONWARNING); }

std::string open_url(std::string_view address) {
  const auto program = opener::find_program(win32::narrow(opener_program), win32::narrow(environment_variable(L"PATH")),
                                            ';', win32::is_file);
  if (!program) return win32::system_error_text(ERROR_FILE_NOT_FOUND);
  // Windows itself would look in the current folder first; a copy there that is not the one
  // found on the path is a warning sign, so nothing is started.
  std::error_code error;
  const auto local = std::filesystem::current_path(error) / opener_program;
  if (!error && win32::is_file(local) && !std::filesystem::equivalent(local, *program, error)) {
    return "rundll32.exe in the current folder is not the system's; the link was not opened";
  }

  std::wstring command_line =
      quote_argument(program->wstring()) + L" " + quote_argument(opener_entry) + L" " + quote_argument(win32::widen(address));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return win32::system_error_text(GetLastError());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

void post(std::function<void()> task) { tasks().push(std::move(task)); }

void run() {
  if (window_gone) return;
  running = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) win32::dispatch(message);
  running = false;
}

void quit() { PostQuitMessage(0); }

}  // namespace kestrava::platform

#include "platform/win32/runtime.hpp"

#include <optional>

#include "platform/win32/system.hpp"

namespace kestrava::platform::win32 {
namespace {

// The runtime registers itself machine-wide (in the 32-bit registry view) or for the user alone.
struct Registration {
  HKEY root;
  const wchar_t* folder;
};
const Registration registrations[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\"},
};

// A text value. An expandable one (REG_EXPAND_SZ) comes with its environment variables put in:
// asked for as REG_SZ, RegGetValueW expands it.
std::optional<std::wstring> read_text(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

struct Runtime {
  std::wstring version;
  std::filesystem::path library;
};

// The first registration that names a version and a folder holding the runtime's library; one
// left half-written by an update or a removal does not hide an intact one after it.
std::optional<Runtime> installed_runtime() {
  for (const auto& at : registrations) {
    const auto version = read_text(at.root, std::wstring(at.folder) + L"Clients\\" + webview2::runtime_product, L"pv");
    if (!version || version->empty() || *version == L"0.0.0.0") continue;
    const auto version_folder =
        read_text(at.root, std::wstring(at.folder) + L"ClientState\\" + webview2::runtime_product, L"EBWebView");
    if (!version_folder || version_folder->empty()) continue;
    auto library = std::filesystem::path(*version_folder) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    if (is_file(library)) return Runtime{*version, std::move(library)};
  }
  return std::nullopt;
}

}  // namespace

std::wstring installed_runtime_version() {
  const auto runtime = installed_runtime();
  return runtime ? runtime->version : std::wstring();
}

HRESULT create_environment(const std::filesystem::path& data_folder, webview2::EnvironmentCompleted* completed) {
  const auto runtime = installed_runtime();
  if (!runtime) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  // The library stays loaded for the life of the process: the browser environment lives in it.
  // An absolute path with an altered search path lets it find its own dependencies beside it.
  HMODULE module = LoadLibraryExW(runtime->library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto create = reinterpret_cast<webview2::CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, webview2::create_environment_export)));
  if (!create) return HRESULT_FROM_WIN32(GetLastError());
  return create(true, webview2::runtime_kind_installed, data_folder.c_str(), nullptr, completed);
}

}  // namespace kestrava::platform::win32

// The Credential Manager: one generic credential, "Kestrava/Gemini API key", kept for this
// computer only. Its secret is the key as UTF-16 text (as the system's own tools store a
// password), its comment the model chosen with it. Every copy of the key is wiped after use.
// The calls answer at once (the Credential Manager has no lock to wait for); their answers still
// go through the main thread's queue, after the caller has returned.
#include <windows.h>
#include <wincred.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/keyring.hpp"
#include "platform/platform.hpp"
#include "platform/win32/text.hpp"

namespace kestrava::platform {
namespace {

constexpr const wchar_t* target = L"Kestrava/Gemini API key";

void wipe_wide(std::wstring& text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

// A credential read, freed with its secret wiped.
struct Credential {
  PCREDENTIALW data = nullptr;
  DWORD error = ERROR_SUCCESS;
  Credential() {
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &data)) error = GetLastError();
  }
  Credential(const Credential&) = delete;
  Credential& operator=(const Credential&) = delete;
  ~Credential() {
    if (!data) return;
    if (data->CredentialBlob) SecureZeroMemory(data->CredentialBlob, data->CredentialBlobSize);
    CredFree(data);
  }
};

std::string problem_of(DWORD error) { return win32::system_error_text(error); }

class CredentialManagerKeyring final : public Keyring {
 public:
  void state(std::function<void(KeyringState)> done) override {
    post([done = std::move(done)] {
      const Credential found;
      if (found.data || found.error == ERROR_NOT_FOUND) {
        done({true, "", found.data != nullptr});
      } else {
        done({false, "The Windows Credential Manager cannot be reached (" + problem_of(found.error) + ").", false});
      }
    });
  }

  void read(Read done) override {
    post([done = std::move(done)] {
      const Credential found;
      if (!found.data) {
        done(std::nullopt, found.error == ERROR_NOT_FOUND ? "" : problem_of(found.error));
        return;
      }
      std::wstring secret(reinterpret_cast<const wchar_t*>(found.data->CredentialBlob),
                          found.data->CredentialBlobSize / sizeof(wchar_t));
      SavedKey saved{win32::narrow(secret), found.data->Comment ? win32::narrow(found.data->Comment) : ""};
      wipe_wide(secret);
      done(std::move(saved), "");
    });
  }

  void save(SavedKey saved, Done done) override {
    post([saved = std::move(saved), done = std::move(done)]() mutable {
      std::wstring secret = win32::widen(saved.key);
      wipe(saved.key);
      std::wstring model = win32::widen(saved.model);
      const DWORD size = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
      if (size > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
        wipe_wide(secret);
        done("The key is too long for the Windows Credential Manager.");
        return;
      }
      CREDENTIALW credential{};
      credential.Type = CRED_TYPE_GENERIC;
      credential.TargetName = const_cast<wchar_t*>(target);
      credential.Comment = model.data();
      credential.CredentialBlobSize = size;
      credential.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
      credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
      const bool written = CredWriteW(&credential, 0);
      const DWORD error = written ? ERROR_SUCCESS : GetLastError();
      wipe_wide(secret);
      done(written ? "" : problem_of(error));
    });
  }

  void forget(Done done) override {
    post([done = std::move(done)] {
      const bool removed = CredDeleteW(target, CRED_TYPE_GENERIC, 0);
      const DWORD error = removed ? ERROR_SUCCESS : GetLastError();
      done(removed || error == ERROR_NOT_FOUND ? "" : problem_of(error));
    });
  }
};

}  // namespace

std::unique_ptr<Keyring> open_keyring() { return std::make_unique<CredentialManagerKeyring>(); }

}  // namespace kestrava::platform

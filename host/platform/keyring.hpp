#pragma once
// The system's keyring, where the user may ask the program to keep the Gemini key between
// sessions: the Secret Service on Linux (gtk/keyring.cpp), the Credential Manager on Windows
// (win32/keyring.cpp). Nothing else of the program ever writes the key anywhere.
//
// Every operation answers through its callback on the main thread, never before it has returned,
// and may take minutes (an unlock prompt): the window goes on meanwhile. A keyring destroyed
// before an answer drops it.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrava::platform {

struct KeyringState {
  bool available = false;
  std::string reason;  // why the keyring cannot be used, when it is not available
  bool saved = false;  // a key is saved (known without unlocking the keyring)
};

struct SavedKey {
  std::string key;
  std::string model;  // the model chosen with it, possibly empty
};

// Overwrites a text that held the key before its memory is given back; the writes go through a
// volatile pointer so that no compiler leaves them out as dead.
inline void wipe(std::string& text) {
  volatile char* byte = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) byte[i] = 0;
  text.clear();
}

class Keyring {
 public:
  virtual ~Keyring() = default;

  // A problem text, empty when the step worked; it never holds the key.
  using Done = std::function<void(std::string problem)>;
  using Read = std::function<void(std::optional<SavedKey> saved, std::string problem)>;

  virtual void state(std::function<void(KeyringState)> done) = 0;
  // Nothing, with no problem, when no key is saved or the user left the keyring locked.
  virtual void read(Read done) = 0;
  // Replaces the saved key, if any.
  virtual void save(SavedKey saved, Done done) = 0;
  virtual void forget(Done done) = 0;
};

std::unique_ptr<Keyring> open_keyring();

}  // namespace kestrava::platform

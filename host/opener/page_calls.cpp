#include "opener/page_calls.hpp"

#include <boost/json.hpp>

#include "opener/address.hpp"

namespace kestrava::opener {
namespace json = boost::json;
namespace {

// The host functions the page may call, with the texts each takes.
struct Function {
  std::string_view name;
  std::size_t texts;
  std::string_view what;  // what the texts are, for a refusal
};
constexpr Function functions[] = {
    {"desktopOpenExternal", 1, "the address"},
    {"desktopKeyringStatus", 0, ""},
    {"desktopKeyringRead", 0, ""},
    {"desktopKeyringSave", 2, "the key and the model"},
    {"desktopKeyringForget", 0, ""},
};

std::string kind_of(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "a boolean";
    case json::kind::object: return "an object";
    case json::kind::array: return "an array";
    default: return "a number";
  }
}

}  // namespace

bool of_origin(std::string_view address, std::string_view origin) {
  return address.size() > origin.size() && address.starts_with(origin) && address[origin.size()] == '/';
}

bool may_ask_permission(std::string_view address, std::string_view origin) {
  return address == origin || of_origin(address, origin);
}

bool navigation_allowed(std::string_view address, std::string_view origin) {
  if (address == "about:srcdoc") return true;  // a frame's inline document, written by the page
  constexpr std::string_view blob = "blob:";
  if (address.starts_with(blob)) address.remove_prefix(blob.size());
  return of_origin(address, origin);
}

NewWindow new_window(std::string_view address, std::string_view origin, bool user_initiated) {
  // A window that the user did not ask for opens nowhere.
  if (!user_initiated) return NewWindow::refused;
  if (address.size() == origin.size() + notices_path.size() && address.starts_with(origin) &&
      address.ends_with(notices_path)) {
    return NewWindow::own_window;
  }
  // A second page of the app would share its storage and overwrite the first one's record.
  if (address == origin || of_origin(address, origin)) return NewWindow::refused;
  return https_address(address) ? NewWindow::outside : NewWindow::refused;
}

std::string binding_script() {
  return R"js((() => {
  'use strict';
  const host = window.kestravaHost;
  if (!host) return;
  const pending = new Map();
  let lastCall = crypto.getRandomValues(new Uint32Array(1))[0] * 1024;
  Object.defineProperty(window, 'kestravaSettle', {
    value(call, refusal, value = null) {
      const promise = pending.get(call);
      if (!promise) return;
      pending.delete(call);
      if (refusal === null) promise.resolve(value); else promise.reject(refusal);
    },
  });
  const call = (name, args) => new Promise((resolve, reject) => {
    let message;
    try {
      message = JSON.stringify({ call: lastCall + 1, name, args });
    } catch (error) {
      reject(String(error && error.message || error));
      return;
    }
    lastCall += 1;
    pending.set(lastCall, { resolve, reject });
    host.post(message);
  });
  window.desktopOpenExternal = (...args) => call('desktopOpenExternal', args);
  Object.defineProperty(window, 'desktopKeyring', {
    value: Object.freeze({
      status: () => call('desktopKeyringStatus', []),
      read: () => call('desktopKeyringRead', []),
      save: (key, model) => call('desktopKeyringSave', [key, model]),
      forget: () => call('desktopKeyringForget', []),
    }),
  });
})();
)js";
}

PageCall read_call(std::string_view message) {
  PageCall call;
  boost::system::error_code error;
  const json::value value = json::parse(message, error);
  const json::object* object = error ? nullptr : value.if_object();
  if (!object) return call;
  const json::value* number = object->if_contains("call");
  if (!number || !number->is_int64() || number->as_int64() < 1) return call;
  call.number = number->as_int64();

  const json::value* name = object->if_contains("name");
  const json::value* args = object->if_contains("args");
  const Function* function = nullptr;
  for (const Function& known : functions) {
    if (name && name->is_string() && name->as_string() == known.name) function = &known;
  }
  if (!function) {
    call.refusal = "unknown host function";
    return call;
  }
  call.name = function->name;
  if (!args || !args->is_array() || args->as_array().size() != function->texts) {
    call.refusal = arguments_mismatch;
    return call;
  }
  for (const json::value& arg : args->as_array()) {
    if (!arg.is_string()) {
      call.refusal = std::string(function->name) + " expects " + std::string(function->what) + " as text, not " + kind_of(arg);
      call.args.clear();
      return call;
    }
    call.args.emplace_back(arg.as_string());
  }
  if (call.name == "desktopOpenExternal") call.address = call.args[0];
  return call;
}

std::string settle_script(std::int64_t number, std::string_view refusal) {
  const std::string outcome = refusal.empty() ? "null" : json::serialize(json::string_view(refusal));
  return "window.kestravaSettle && window.kestravaSettle(" + std::to_string(number) + ", " + outcome + ");";
}

std::string resolve_script(std::int64_t number, std::string_view value) {
  return "window.kestravaSettle && window.kestravaSettle(" + std::to_string(number) + ", null, " + std::string(value) + ");";
}

std::string desktopOpenExternal(std::string_view address, const StartOpener& start) {
  const auto checked = https_address(address);
  if (!checked) return std::string(only_https);
  return start(*checked);
}

PageCalls::PageCalls(std::string page_origin, StartOpener start, std::function<void(std::string)> settle,
                     platform::Keyring* keyring)
    : page_origin_(std::move(page_origin)), start_(std::move(start)), settle_(std::move(settle)), keyring_(keyring) {}

void PageCalls::receive(std::string_view message, std::string_view source) {
  PageCall call = read_call(message);
  if (call.number == 0) return;
  const bool keyring = call.name.starts_with("desktopKeyring");
  if (keyring && !keyring_ && call.refusal.empty()) call.refusal = "unknown host function";
  // Only the app's own page may open links or reach the keyring; another document that got hold
  // of the channel (a foreign page loaded by mistake) is refused.
  if (!of_origin(source, page_origin_)) {
    call.refusal = keyring ? "The keyring can only be reached from the Kestrava page"
                           : "Links can only be opened from the Kestrava page";
  }
  if (keyring && call.refusal.empty()) {
    keyring_call(call);
  } else {
    const std::string refusal = call.refusal.empty() ? desktopOpenExternal(call.address, start_) : call.refusal;
    settle_(settle_script(call.number, refusal));
  }
  for (std::string& arg : call.args) platform::wipe(arg);
}

void PageCalls::keyring_call(PageCall& call) {
  const std::int64_t number = call.number;
  auto settle = settle_;
  const auto step_done = [settle, number](const std::string& problem) { settle(settle_script(number, problem)); };
  if (call.name == "desktopKeyringStatus") {
    keyring_->state([settle, number](const platform::KeyringState& state) {
      const json::object value{{"available", state.available}, {"reason", state.reason}, {"saved", state.saved}};
      settle(resolve_script(number, json::serialize(value)));
    });
  } else if (call.name == "desktopKeyringRead") {
    keyring_->read([settle, number](std::optional<platform::SavedKey> saved, const std::string& problem) {
      if (!problem.empty()) {
        settle(settle_script(number, problem));
        return;
      }
      if (!saved) {
        settle(resolve_script(number, "null"));
        return;
      }
      std::string value = json::serialize(json::object{{"key", saved->key}, {"model", saved->model}});
      settle(resolve_script(number, value));
      platform::wipe(value);
      platform::wipe(saved->key);
    });
  } else if (call.name == "desktopKeyringSave") {
    keyring_->save({call.args[0], call.args[1]}, step_done);
  } else {
    keyring_->forget(step_done);
  }
}

}  // namespace kestrava::opener

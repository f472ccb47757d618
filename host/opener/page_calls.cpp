#include "opener/page_calls.hpp"

#include <boost/json.hpp>

#include "opener/address.hpp"

namespace kestrava::opener {
namespace json = boost::json;
namespace {

constexpr std::string_view function_name = "desktopOpenExternal";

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
  let lastCall = 0;
  Object.defineProperty(window, 'kestravaSettle', {
    value(call, refusal) {
      const promise = pending.get(call);
      if (!promise) return;
      pending.delete(call);
      if (refusal === null) promise.resolve(null); else promise.reject(refusal);
    },
  });
  window.desktopOpenExternal = (...args) => new Promise((resolve, reject) => {
    let message;
    try {
      message = JSON.stringify({ call: lastCall + 1, name: 'desktopOpenExternal', args });
    } catch (error) {
      reject(String(error && error.message || error));
      return;
    }
    lastCall += 1;
    pending.set(lastCall, { resolve, reject });
    host.post(message);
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
  if (!name || !name->is_string() || name->as_string() != function_name) {
    call.refusal = "unknown host function";
  } else if (!args || !args->is_array() || args->as_array().size() != 1) {
    call.refusal = arguments_mismatch;
  } else if (const json::value& address = args->as_array()[0]; !address.is_string()) {
    call.refusal = "desktopOpenExternal expects the address as text, not " + kind_of(address);
  } else {
    call.address = address.as_string();
  }
  return call;
}

std::string settle_script(std::int64_t number, std::string_view refusal) {
  const std::string outcome = refusal.empty() ? "null" : json::serialize(json::string_view(refusal));
  return "window.kestravaSettle && window.kestravaSettle(" + std::to_string(number) + ", " + outcome + ");";
}

std::string desktopOpenExternal(std::string_view address, const StartOpener& start) {
  const auto checked = https_address(address);
  if (!checked) return std::string(only_https);
  return start(*checked);
}

PageCalls::PageCalls(std::string page_origin, StartOpener start, std::function<void(std::string)> settle)
    : page_origin_(std::move(page_origin)), start_(std::move(start)), settle_(std::move(settle)) {}

void PageCalls::receive(std::string_view message, std::string_view source) {
  PageCall call = read_call(message);
  if (call.number == 0) return;
  // Only the app's own page may open links; another document that got hold of the channel
  // (a foreign page loaded by mistake) is refused.
  if (!of_origin(source, page_origin_)) call.refusal = "Links can only be opened from the Kestrava page";
  const std::string refusal = call.refusal.empty() ? desktopOpenExternal(call.address, start_) : call.refusal;
  settle_(settle_script(call.number, refusal));
}

}  // namespace kestrava::opener

/*
 * Builds the document-start script that defines a frozen window.kestravaHost, whose post forwards
 * text through the web view's channel and whose system is the lower-cased system name.
 */
#include "platform/message_channel.hpp"

#include <cctype>

#include "platform/platform.hpp"

namespace kestrava::platform {

std::string message_channel_script(std::string_view native_channel) {
  std::string system(system_name());
  // Casting to unsigned char keeps tolower defined for bytes above 127; "Windows" becomes
  // "windows".
  for (char& c : system) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // When the channel expression is false, the script returns before defining kestravaHost.
  return R"js((() => {
  'use strict';
  const channel = )js" + std::string(native_channel) + R"js(;
  if (!channel) return;
  Object.defineProperty(window, 'kestravaHost', {
    value: Object.freeze({ post: (text) => channel.postMessage(String(text)), system: ')js" + system + R"js(' }),
  });
})();
)js";
}

}  // namespace kestrava::platform

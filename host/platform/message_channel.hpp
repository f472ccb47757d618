#pragma once
// The message channel that both backends give every document of the page.
#include <string>
#include <string_view>

namespace kestrava::platform {

// The document-start script that defines window.kestravaHost: post(text), which sends the text to
// the host as one message, and system, the lower-case system_name() that the page's texts follow.
// `native_channel` is a script expression for the web view's own channel, an object with
// postMessage(text), or a false value where the web view gives the document none.
std::string message_channel_script(std::string_view native_channel);

}  // namespace kestrava::platform

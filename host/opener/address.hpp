#pragma once
// Which addresses the host opens outside the window: https only, with a host and no user
// information, written back in the serialised form the system opener receives.
#include <optional>
#include <string>
#include <string_view>

namespace kestrava::opener {

inline constexpr std::string_view only_https = "Only HTTPS links are supported";

// The serialised address (scheme in lower case), or nothing when it must not be opened.
std::optional<std::string> https_address(std::string_view address);

}  // namespace kestrava::opener

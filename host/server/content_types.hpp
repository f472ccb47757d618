#pragma once
// Content types of served files: the platform's registered types first, then the built-in table,
// then a guess from the file's first bytes.
#include <optional>
#include <string>
#include <string_view>

namespace kestrava::server {

// The content type that the operating system registers for a file extension, given with its
// leading dot (".js"). One implementation per platform: none on POSIX systems, the registry's
// "Content Type" value under HKEY_CLASSES_ROOT on Windows.
std::optional<std::string> registered_type(std::string_view ext);

// The type to send for the file `name` with content `data`.
std::string content_type(std::string_view name, std::string_view data);

// The type that the first 512 bytes of `data` suggest.
std::string sniff_type(std::string_view data);

}  // namespace kestrava::server

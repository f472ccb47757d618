#pragma once
// Header field values as requests write them.
#include <string_view>

namespace kestrava::server {

// A value, or an item of a list value, without the blanks (spaces, tabs) allowed around it.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace kestrava::server

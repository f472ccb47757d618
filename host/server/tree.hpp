#pragma once
// The embedded UI tree seen as folders and files.
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::server {

struct Entry {
  enum class Kind { missing, file, folder } kind = Kind::missing;
  std::string_view data;             // a file's content
  std::vector<std::string> children; // a folder's entries in name order, folders ending in "/"
};

// Looks up a normalised path ("/", "/assets", "/app.js").
const Entry& lookup(std::string_view path);

}  // namespace kestrava::server

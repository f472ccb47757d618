#include "server/tree.hpp"

#include <algorithm>
#include <map>

#include "server/site.hpp"

namespace kestrava::server {
namespace {

using Index = std::map<std::string, Entry, std::less<>>;

// Adds `name` to the folder `parent` (both without a leading "/"), creating the folder chain.
void add_child(Index& index, const std::string& parent, const std::string& name) {
  Entry& folder = index["/" + parent];
  const bool is_new = folder.kind != Entry::Kind::folder;
  folder.kind = Entry::Kind::folder;
  if (std::find(folder.children.begin(), folder.children.end(), name) == folder.children.end()) {
    folder.children.push_back(name);
  }
  if (is_new && !parent.empty()) {
    const auto slash = parent.rfind('/');
    const std::string grandparent = slash == std::string::npos ? "" : parent.substr(0, slash);
    add_child(index, grandparent, parent.substr(slash == std::string::npos ? 0 : slash + 1) + "/");
  }
}

Index build() {
  Index index;
  index["/"].kind = Entry::Kind::folder;
  for (const auto& file : site::files()) {
    const std::string path(file.path);
    index["/" + path] = Entry{Entry::Kind::file, file.data, {}};
    const auto slash = path.rfind('/');
    add_child(index, slash == std::string::npos ? "" : path.substr(0, slash),
              slash == std::string::npos ? path : path.substr(slash + 1));
  }
  for (auto& [path, entry] : index) std::sort(entry.children.begin(), entry.children.end());
  return index;
}

}  // namespace

const Entry& lookup(std::string_view path) {
  static const Index index = build();
  static const Entry missing;
  // The root is stored as "/" and folders without their trailing "/".
  const auto it = index.find(path);
  return it == index.end() ? missing : it->second;
}

}  // namespace kestrava::server

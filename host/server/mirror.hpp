#pragma once
// The embedded files as they lie in a file, so that large answers can be handed to the socket by
// reference (sendfile) instead of being copied into it on every request: the program file itself,
// or failing that a sealed in-memory copy made once.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrava::server {

struct MirroredBytes {
  int fd;                // the in-memory file, open for the life of the process
  std::uint64_t offset;  // where the bytes begin in it
};

// Finds or makes the mirror, once per process: at start, rather than on the first large answer,
// when descriptors or memory may have run short.
void prepare_mirror();

// Where `bytes`, a slice of an embedded file, lies in the mirror. Nothing when the bytes belong to
// no embedded file or the system offers no mirror (not Linux, or the file could not be made).
std::optional<MirroredBytes> mirrored(std::string_view bytes);

}  // namespace kestrava::server

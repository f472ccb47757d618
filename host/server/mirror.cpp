#include "server/mirror.hpp"

#include <functional>
#include <vector>

#include "server/site.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestrava::server {
namespace {

struct Mirror {
  int fd = -1;
  std::vector<std::uint64_t> offsets;  // of each embedded file, in the order of site::files()
};

#ifdef __linux__
// Writes every embedded file into a new in-memory file and seals it against any change, or gives
// no mirror at all.
Mirror make_mirror() {
  Mirror m;
  const int fd = memfd_create("kestrava-site", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return {};
  // Each file begins on a page of its own: a body that starts mid-page needs one more page slot
  // per segment, and the segments come out smaller and more numerous.
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t at = 0;
  for (const auto& file : site::files()) {
    at = (at + page - 1) / page * page;
    m.offsets.push_back(at);
    for (std::size_t done = 0; done < file.data.size();) {
      const ssize_t n = ::pwrite(fd, file.data.data() + done, file.data.size() - done, static_cast<off_t>(at + done));
      if (n <= 0) {
        ::close(fd);
        return {};
      }
      done += static_cast<std::size_t>(n);
    }
    at += file.data.size();
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return {};
  }
  m.fd = fd;
  return m;
}
#else
Mirror make_mirror() { return {}; }
#endif

const Mirror& the_mirror() {
  static const Mirror mirror = make_mirror();
  return mirror;
}

}  // namespace

void prepare_mirror() { the_mirror(); }

std::optional<MirroredBytes> mirrored(std::string_view bytes) {
  const Mirror& mirror = the_mirror();
  if (mirror.fd < 0) return std::nullopt;
  const auto files = site::files();
  const std::less<const char*> before;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view file = files[i].data;
    if (!before(bytes.data(), file.data()) && !before(file.data() + file.size(), bytes.data() + bytes.size())) {
      return MirroredBytes{mirror.fd, mirror.offsets[i] + static_cast<std::uint64_t>(bytes.data() - file.data())};
    }
  }
  return std::nullopt;
}

}  // namespace kestrava::server

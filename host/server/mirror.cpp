#include "server/mirror.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "server/site.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <link.h>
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
// The embedded files are already in a file: the program itself, whose pages the system caches like
// any other file's. Sending from there copies nothing and reads the cache in batches; a copy in
// shared memory would be looked up page by page on every answer (a tenth of the processor time of
// a large answer). Gives no mirror unless every file lies in the program file as it is in memory.
Mirror program_file() {
  struct Segment {
    std::uintptr_t start, size;
    std::uint64_t offset;
  };
  std::vector<Segment> segments;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          static_cast<std::vector<Segment>*>(out)->push_back(
              {info->dlpi_addr + header.p_vaddr, header.p_filesz, header.p_offset});
        }
        return 1;  // the program comes first; the libraries after it do not hold the files
      },
      &segments);

  Mirror m;
  const auto files = site::files();
  for (const auto& file : files) {
    const auto at = reinterpret_cast<std::uintptr_t>(file.data.data());
    const auto segment = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) {
      return at >= s.start && at - s.start + file.data.size() <= s.size;
    });
    if (segment == segments.end()) return {};
    m.offsets.push_back(segment->offset + (at - segment->start));
  }
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // The program file may not be what runs (a packed program, a loader in between): compare.
  std::vector<char> read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    read.resize(files[i].data.size());
    if (::pread(fd, read.data(), read.size(), static_cast<off_t>(m.offsets[i])) != static_cast<ssize_t>(read.size()) ||
        std::memcmp(read.data(), files[i].data.data(), read.size()) != 0) {
      ::close(fd);
      return {};
    }
  }
  m.fd = fd;
  return m;
}

// Writes every embedded file into a new in-memory file and seals it against any change, or gives
// no mirror at all.
Mirror in_memory_copy() {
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

Mirror make_mirror() {
  Mirror m = program_file();
  return m.fd >= 0 ? m : in_memory_copy();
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
  const std::less<> before;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view file = files[i].data;
    if (!before(bytes.data(), file.data()) && !before(file.data() + file.size(), bytes.data() + bytes.size())) {
      return MirroredBytes{mirror.fd, mirror.offsets[i] + static_cast<std::uint64_t>(bytes.data() - file.data())};
    }
  }
  return std::nullopt;
}

}  // namespace kestrava::server

// The pieces behind the handler: path normalisation, target splitting, range sets, content types
// and where large bodies are sent from.
#include <gtest/gtest.h>

#include "server/content_types.hpp"
#include "server/mirror.hpp"
#include "server/paths.hpp"
#include "server/ranges.hpp"
#include "server/site.hpp"

#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrava::server {
namespace {

using namespace std::string_literals;

// Repeated slashes collapse, "." segments go, ".." removes the segment before it but never goes
// above "/", a trailing slash is dropped except on the root, and backslashes, "..." and "..b" are
// ordinary segment text.
TEST(Paths, NormaliseNeverRisesAboveTheRoot) {
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"},           {"", "/"},           {"//a//b/", "/a/b"},  {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},    {"/../../x", "/x"},  {"/a/b/../../..", "/"}, {"/..", "/"},
      {"/a\\..\\b", "/a\\..\\b"}, {"/.../x", "/.../x"}, {"/a/..b", "/a/..b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalise(in), out) << in;
}

// Percent escapes are decoded in the path only; the query is kept raw and the fragment dropped,
// and no authority means an empty optional.
TEST(Paths, TargetsAreSplitAndDecoded) {
  const auto plain = parse_target("/a%20b/c?x=%41#frag");
  EXPECT_FALSE(plain.authority);
  EXPECT_EQ(plain.path, "/a b/c");
  EXPECT_EQ(plain.query, "x=%41");

  const auto absolute = parse_target("http://127.0.0.1:9/x?q");
  EXPECT_EQ(absolute.authority, "127.0.0.1:9");
  EXPECT_EQ(absolute.path, "/x");
  EXPECT_EQ(absolute.query, "q");

  // The scheme is matched in any case, an authority without a path gets "/", and a scheme without
  // "//" gives an empty authority.
  EXPECT_EQ(parse_target("HTTP://evil").authority, "evil");
  EXPECT_EQ(parse_target("HTTP://evil").path, "/");
  EXPECT_EQ(parse_target("mailto:x").authority, "");
  EXPECT_EQ(parse_target("*").path, "/*");
  EXPECT_EQ(parse_target("/a:b").path, "/a:b");  // a colon after a slash is no scheme
  // The escape decodes to a real NUL; the s suffix keeps it in the expected string, where a plain
  // literal would end at it.
  EXPECT_EQ(parse_target("/%00").path, "/\0"s);
  // A truncated escape or one with a non-hex digit leaves no path at all.
  for (const char* bad : {"/%", "/%4", "/%g0", "/%0g"}) EXPECT_FALSE(parse_target(bad).path) << bad;
}

// escape_segment keeps letters, digits and ".", "_", "~", "-" and writes everything else, "/" and
// ":" included, as upper-case hex; last_segment ignores trailing slashes and gives "" for the
// root.
TEST(Paths, EscapingForAddressesAndMarkup) {
  EXPECT_EQ(escape_segment("a b/<c>:d.e_f~g-h"), "a%20b%2F%3Cc%3E%3Ad.e_f~g-h");
  EXPECT_EQ(escape_html("<a href=\"x\">'&'</a>"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(last_segment("/a/b//"), "b");
  EXPECT_EQ(last_segment("/"), "");
}

TEST(Ranges, SetsAreEvaluatedAgainstTheSize) {
  using Outcome = RangeRequest::Outcome;
  struct Case {
    const char* header;
    std::uint64_t size;
    Outcome outcome;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  };
  // Each expected range is first byte and length: "bytes=-20" on 10 bytes is the whole {0, 10},
  // "bytes=9-" is {9, 1}. Space before "bytes" or "=" makes the header ignored, while spaces after
  // "=" and empty list items are allowed. A start at the size or "-0" is unsatisfiable; malformed,
  // overflowing or zero-size cases give the whole body, as do 0-5 and 3-9, whose lengths 6 and 7
  // add up to 13, more than 10.
  const Case cases[] = {
      {"bytes=0-0", 10, Outcome::partial, {{0, 1}}},
      {"bytes=9-", 10, Outcome::partial, {{9, 1}}},
      {"bytes=-20", 10, Outcome::partial, {{0, 10}}},
      {" bytes = 1-2", 10, Outcome::whole, {}},
      {"bytes= 1-2 , ,3-4 ", 10, Outcome::partial, {{1, 2}, {3, 2}}},
      {"bytes=10-", 10, Outcome::unsatisfiable, {}},
      {"bytes=-0", 10, Outcome::unsatisfiable, {}},
      {"bytes=0-", 0, Outcome::whole, {}},
      {"bytes=", 10, Outcome::whole, {}},
      {"bytes=1", 10, Outcome::whole, {}},
      {"bytes=+1-2", 10, Outcome::whole, {}},
      {"bytes=1--2", 10, Outcome::whole, {}},
      {"bytes=99999999999999999999-", 10, Outcome::whole, {}},
      {"bytes=0-5,3-9", 10, Outcome::whole, {}},  // more than the whole in total
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto result = parse_ranges(c.header, c.size);
    EXPECT_EQ(result.outcome, c.outcome);
    // Only partial outcomes carry ranges to compare.
    if (c.outcome != Outcome::partial) continue;
    ASSERT_EQ(result.ranges.size(), c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(result.ranges[i].first, c.ranges[i].first);
      EXPECT_EQ(result.ranges[i].length, c.ranges[i].second);
    }
  }
}

TEST(ContentTypes, TableThenSniffing) {
  // The extension decides first, in any case; an unknown or missing extension falls back to
  // sniffing the data, and a dot in a directory name does not count. Empty data sniffs as plain
  // text, and "\x00" "asm"s builds a four-byte string that keeps its leading NUL.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/index.html", "", "text/html; charset=utf-8"},
      {"/A.HTML", "", "text/html; charset=utf-8"},
      {"/style.css", "", "text/css; charset=utf-8"},
      {"/app.js", "", "text/javascript; charset=utf-8"},
      {"/x.jpg", "", "image/jpeg"},
      {"/n.txt", "", "text/plain; charset=utf-8"},
      {"/page", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"/page", "<HtMl>", "text/html; charset=utf-8"},
      {"/page", "<htmlx>", "text/plain; charset=utf-8"},
      {"/pic.unknown", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/pic", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/anim", "GIF89a", "image/gif"},
      {"/webp", "RIFF\x01\x02\x03\x04WEBPVP8 ", "image/webp"},
      {"/doc", "%PDF-1.7", "application/pdf"},
      {"/data.bin", "\x01\x02\x03", "application/octet-stream"},
      {"/empty", "", "text/plain; charset=utf-8"},
      {"/dir.d/readme", "plain words\n", "text/plain; charset=utf-8"},
      {"/z", "PK\x03\x04", "application/zip"},
      {"/x", "\x00" "asm"s, "application/wasm"},
  };
  for (const auto& [name, data, type] : cases) EXPECT_EQ(content_type(name, data), type) << name;
}

// A byte at index 512 falls outside the window and is not seen, so the text stays plain; at index
// 511 it is seen and makes the data binary.
TEST(ContentTypes, SniffingLooksAtTheFirst512BytesOnly) {
  EXPECT_EQ(sniff_type(std::string(512, 'a') + '\x01'), "text/plain; charset=utf-8");
  EXPECT_EQ(sniff_type(std::string(511, 'a') + '\x01'), "application/octet-stream");
}

#ifdef __linux__
// Bodies are sent by reference from the program file itself: every embedded file, and any slice of
// one (a range), is found there byte for byte; the large ones start on a page of their own.
TEST(Mirror, EmbeddedFilesLeaveFromTheProgramFile) {
  // The device and inode of the running program, to compare with the descriptor that mirrored
  // hands back.
  struct stat program {};
  ASSERT_EQ(stat("/proc/self/exe", &program), 0);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  for (const auto& file : site::files()) {
    // The whole file and its middle third: for 300 bytes, the 100 bytes starting at offset 100.
    const std::string_view slices[] = {file.data, file.data.substr(file.data.size() / 3, file.data.size() / 3)};
    for (const auto bytes : slices) {
      const auto where = mirrored(bytes);
      ASSERT_TRUE(where) << file.path;
      struct stat source {};
      ASSERT_EQ(fstat(where->fd, &source), 0);
      EXPECT_TRUE(source.st_dev == program.st_dev && source.st_ino == program.st_ino) << file.path;
      std::string read(bytes.size(), '\0');
      ASSERT_EQ(pread(where->fd, read.data(), read.size(), static_cast<off_t>(where->offset)),
                static_cast<ssize_t>(read.size()));
      EXPECT_EQ(read, bytes) << file.path;
    }
    // Files of at least 16 KiB must start at an offset that is a multiple of the page size.
    if (file.data.size() >= 16 * 1024) {
      EXPECT_EQ(mirrored(file.data)->offset % page, 0u) << file.path;
    }
  }
  // A heap copy holds the same bytes at another address, and mirrored finds nothing for it, so the
  // lookup goes by address and not by content.
  const std::string elsewhere(site::files()[0].data);
  EXPECT_FALSE(mirrored(elsewhere));
}
#endif

}  // namespace
}  // namespace kestrava::server

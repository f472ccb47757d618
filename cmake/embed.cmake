# Turns the served site into C++ data so that no request reads the disk.
# Usage: cmake -DSITE_DIR=ui -DAPP_JS=<built app.js> -DOUT=<file.cpp> -P embed.cmake
# Every file under SITE_DIR except the application sources in app/ is embedded under its
# relative path; the assembled app.js is embedded as "app.js".
file(GLOB_RECURSE files RELATIVE "${SITE_DIR}" "${SITE_DIR}/*")
list(FILTER files EXCLUDE REGEX "^app/")
list(APPEND files "app.js")
list(SORT files)

set(body "")
set(table "")
set(n 0)
foreach(rel IN LISTS files)
  if(rel STREQUAL "app.js")
    set(path "${APP_JS}")
  else()
    set(path "${SITE_DIR}/${rel}")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "alignas(8) const char f${n}[] = {${bytes}0};\n")
  string(APPEND table "  {\"${rel}\", {f${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from the ui/ folder at build time. Do not edit.
#include \"server/site.hpp\"

namespace kestrava::site {
namespace {
${body}
const File all[] = {
${table}};
}  // namespace

std::span<const File> files() { return all; }
}  // namespace kestrava::site
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

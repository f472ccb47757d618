cmake_policy(VERSION 3.25)
# Turns the served site into C++ data so that no request reads the disk.
# Usage: cmake -DSITE_DIR=ui -DBUILT_DIR=<folder of the built files> -DBUILT_FILES=<names,joined,by,commas> -DOUT=<file.cpp>
#          -P embed.cmake
# Every file under SITE_DIR except the sources in app/, bridge/, shared/ and style/ is embedded
# under its relative path; the files the build made (the joined desktop-bridge.js, app.js and
# style.css, the program's notices) come from BUILT_DIR.
string(REPLACE "," ";" joined "${BUILT_FILES}")
file(GLOB_RECURSE files RELATIVE "${SITE_DIR}" "${SITE_DIR}/*")
list(FILTER files EXCLUDE REGEX "^(app|bridge|shared|style)/")
list(REMOVE_ITEM files ${joined})
list(APPEND files ${joined})
list(SORT files)

set(body "")
set(table "")
set(n 0)
foreach(rel IN LISTS files)
  if(rel IN_LIST joined)
    set(path "${BUILT_DIR}/${rel}")
  else()
    set(path "${SITE_DIR}/${rel}")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Large files, which the server sends by reference from the program file, start on a page of
  # their own, so that their pages are whole ones.
  set(align 8)
  if(size GREATER_EQUAL 16384)
    set(align 4096)
  endif()
  string(APPEND body "alignas(${align}) const char f${n}[] = {${bytes}0};\n")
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

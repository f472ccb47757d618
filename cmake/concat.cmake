cmake_policy(VERSION 3.25)
# Joins source files in name order into one served file: ui/app/*.js into app.js and
# ui/style/*.css into style.css.
# Usage: cmake -DSRC_DIR=... -DPATTERN=*.js -DOUT=... -P concat.cmake
file(GLOB parts "${SRC_DIR}/${PATTERN}")
list(SORT parts)
set(joined "")
foreach(part IN LISTS parts)
  file(READ "${part}" text)
  string(APPEND joined "${text}")
  if(NOT text MATCHES "\n$")
    string(APPEND joined "\n")
  endif()
endforeach()
file(WRITE "${OUT}.tmp" "${joined}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

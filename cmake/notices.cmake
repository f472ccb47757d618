cmake_policy(VERSION 3.25)
# The notices of the Linux program: the Windows program's notices less what only the Windows
# program is built from (the mingw-w64 runtime), under the Linux program's own heading.
# Usage: cmake -DSRC=ui/THIRD_PARTY_NOTICES.txt -DOUT=<file> -P notices.cmake
file(READ "${SRC}" text)
string(FIND "${text}" "\nmingw-w64 " windows_only)
if(windows_only LESS 0)
  message(FATAL_ERROR "${SRC}: no mingw-w64 block to leave out")
endif()
string(SUBSTRING "${text}" 0 ${windows_only} text)
string(REGEX REPLACE "\n+$" "\n" text "${text}")
string(REGEX REPLACE "^Kestrava Windows " "Kestrava Linux " text "${text}")
string(REPLACE ", linked into the Windows program" ", linked into the program" text "${text}")
if(text MATCHES "Windows")
  message(FATAL_ERROR "${SRC}: the Linux notices would still name Windows")
endif()
file(WRITE "${OUT}" "${text}")

# Cross-compiles the Windows x64 program with Debian's mingw-w64 (the -posix compilers, whose
# threads back std::thread and Boost.Asio). Everything is linked statically, so the exe needs no
# DLL beside it. Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest system the web view runtime supports; every translation unit must agree
# on it because Boost.Asio's types depend on it.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")  # the shipped program carries no symbols
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Boost is header-only here: Debian's headers serve the cross compiler too, exposed on their own
# (never all of /usr/include, whose C library headers would shadow mingw-w64's).
set(Boost_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64 CACHE PATH "Boost headers for the Windows build")

# Test programs run under Wine.
find_program(KESTRAVA_WINE wine)
if(KESTRAVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRAVA_WINE})
endif()

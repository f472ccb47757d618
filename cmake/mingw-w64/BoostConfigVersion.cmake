# The version of Debian's Boost headers, read from boost/version.hpp.
file(STRINGS /usr/include/boost/version.hpp _line REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _number "${_line}")
math(EXPR _major "${_number} / 100000")
math(EXPR _minor "${_number} / 100 % 1000")
math(EXPR _patch "${_number} % 100")
set(PACKAGE_VERSION ${_major}.${_minor}.${_patch})
if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION
   OR (NOT PACKAGE_FIND_VERSION_EXACT AND PACKAGE_FIND_VERSION VERSION_LESS PACKAGE_VERSION))
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()

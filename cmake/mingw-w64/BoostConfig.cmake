# Boost for the Windows cross build: the header-only parts of Debian's Boost, with the Windows
# socket libraries that Boost.Asio needs.
set(_boost_include ${CMAKE_BINARY_DIR}/boost-headers)
if(NOT EXISTS ${_boost_include}/boost)
  file(MAKE_DIRECTORY ${_boost_include})
  file(CREATE_LINK /usr/include/boost ${_boost_include}/boost SYMBOLIC)
endif()
if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_boost_include}
    INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
  add_library(Boost::boost ALIAS Boost::headers)
endif()
set(Boost_FOUND TRUE)
set(Boost_INCLUDE_DIRS ${_boost_include})

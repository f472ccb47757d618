# The desktop program: the start-up sequence, the platform's window and web view, the link opener.
add_subdirectory(opener)
if(WIN32)
  add_subdirectory(platform/win32)
else()
  add_subdirectory(platform/gtk)
endif()

add_executable(kestrava main.cpp)
target_link_libraries(kestrava PRIVATE kestrava_platform kestrava_opener kestrava_server)
set_target_properties(kestrava PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

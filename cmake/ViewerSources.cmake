# viewer_sources(<variable> [RECURSE] [EXCLUDE <regex>...])
#
# Sets <variable> to the .cpp files of the calling folder (and its sub-folders with RECURSE), of which only
# this system's half of each platform pair is kept: *_windows.cpp on Windows, *_posix.cpp and *_linux.cpp
# elsewhere. A file dropped into the folder is built without editing its CMakeLists.txt. EXCLUDE leaves out
# further files, such as a program's main.
function(viewer_sources variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "RECURSE" "" "EXCLUDE")
  if(ARG_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(WIN32)
    list(FILTER files EXCLUDE REGEX ".*_(posix|linux)\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX ".*_windows\\.cpp$")
  endif()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${variable} ${files} PARENT_SCOPE)
endfunction()

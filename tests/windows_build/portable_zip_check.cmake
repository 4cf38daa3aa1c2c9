# Makes the portable Windows .zip with cpack and checks that it holds the whole program folder under one
# top folder: the executable, the page's files, the browser-side libraries and every licence.
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE packed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB archives ${BUILD_DIR}/packages/*-portable-*.zip)
list(LENGTH archives count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one portable .zip in ${BUILD_DIR}/packages, found: ${archives}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archives} OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "cannot list ${archives}")
endif()
get_filename_component(top ${archives} NAME_WLE)
foreach(entry
    orvala-viewer-browser.exe orvala-viewer-cli.exe assets/lifecycle.js assets/style.css web/runtime.js web/plotly.min.js
    web/tom-select.complete.min.js licences/plotly.js/LICENSE licences/tom-select/LICENSE
    licences/curl/copyright licences/libzip/copyright
    licences/gcc-runtime/copyright licences/mingw-w64-winpthreads/copyright)
  string(FIND "${listing}" "${top}/${entry}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${archives} lacks ${top}/${entry}; it holds:\n${listing}")
  endif()
endforeach()
# Only the program folder: no Linux launchers or desktop files, no mingw DLLs (everything is linked in).
if(listing MATCHES "/(bin|share)/|\\.desktop|\\.dll\n|\\.so")
  message(FATAL_ERROR "${archives} holds files of another layout:\n${listing}")
endif()
message(STATUS "${archives} holds the portable folder")

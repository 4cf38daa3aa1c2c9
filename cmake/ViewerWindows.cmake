# Settings of the Windows build (native or cross-built with mingw-w64 from the toolchain file).

# windows.h without its rarely used parts (which also pull in the old winsock.h before winsock2.h), and
# without the min/max macros that break std::min and std::max.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# The Windows libraries are static: pkg-config must name what they need in turn.
set(PKG_CONFIG_ARGN --static)

if(MINGW)
  # One self-contained executable per program: the C++ runtime, winpthreads and the libraries of the
  # prefix are linked in, so the program folder needs no mingw DLLs beside the .exe files.
  add_link_options(-static)
endif()

# Tests of a cross build run under Wine, in a Wine prefix kept outside the checkout (made once by
# scripts/windows/wine_prefix.sh), without a display: every test program is a console program.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(ORVALA_WINEPREFIX "$ENV{HOME}/.cache/orvala-viewer/wine" CACHE PATH "Wine prefix the tests run in")
  set(ORVALA_WINE_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR})
  # The environment every command of the tests runs Wine in.
  set(ORVALA_WINE_ENVIRONMENT
      ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY WINEPREFIX=${ORVALA_WINEPREFIX}
      WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVALA_WINE_ENVIRONMENT} ${ORVALA_WINE_COMMAND})
endif()

# The WebView2 SDK (WebView2.h and its loader library) for the desktop entry. Without it only the
# browser entry is built, and configuring says so.
macro(viewer_find_webview2)
  find_path(WEBVIEW2_INCLUDE_DIR WebView2.h)
  find_library(WEBVIEW2_LOADER_LIBRARY NAMES WebView2LoaderStatic WebView2Loader)
  if(WEBVIEW2_INCLUDE_DIR AND WEBVIEW2_LOADER_LIBRARY)
    add_library(viewer_webview2 INTERFACE)
    target_include_directories(viewer_webview2 INTERFACE ${WEBVIEW2_INCLUDE_DIR})
    target_link_libraries(viewer_webview2 INTERFACE ${WEBVIEW2_LOADER_LIBRARY} user32 gdi32 ole32 oleaut32
                          shell32 shlwapi version)
  else()
    message(STATUS "WebView2 SDK not found (WebView2.h, WebView2Loader library): the desktop entry "
                   "orvala-viewer.exe is skipped; only the browser entry orvala-viewer-browser.exe is built.")
    set(ORVALA_BUILD_DESKTOP OFF)
  endif()
endmacro()

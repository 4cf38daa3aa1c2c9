# Cross-compiles the viewer for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, so that
# std::thread and std::mutex work). Libraries come from the prefix that scripts/windows/build_deps.sh
# fills: pass it as ORVALA_WINDOWS_DEPS (cache variable or environment variable).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

if(NOT ORVALA_WINDOWS_DEPS AND DEFINED ENV{ORVALA_WINDOWS_DEPS})
  set(ORVALA_WINDOWS_DEPS "$ENV{ORVALA_WINDOWS_DEPS}")
endif()
set(ORVALA_WINDOWS_DEPS "${ORVALA_WINDOWS_DEPS}" CACHE PATH "Prefix holding the Windows builds of the libraries")
# SQLite has a prefix of its own (scripts/windows/build_sqlite.sh), so that adding it rebuilt none of the others.
if(NOT ORVALA_WINDOWS_SQLITE AND DEFINED ENV{ORVALA_WINDOWS_SQLITE})
  set(ORVALA_WINDOWS_SQLITE "$ENV{ORVALA_WINDOWS_SQLITE}")
endif()
set(ORVALA_WINDOWS_SQLITE "${ORVALA_WINDOWS_SQLITE}" CACHE PATH "Prefix holding the Windows build of SQLite")
# try_compile projects see the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVALA_WINDOWS_DEPS ORVALA_WINDOWS_SQLITE)

# The prefix comes first, so that its static libraries win over the DLL import libraries of the same name
# that Debian's mingw-w64 packages install (zlib).
set(CMAKE_FIND_ROOT_PATH ${ORVALA_WINDOWS_DEPS} ${ORVALA_WINDOWS_SQLITE} /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows prefix, never the build machine's own .pc files.
if(ORVALA_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVALA_WINDOWS_DEPS}/lib/pkgconfig:${ORVALA_WINDOWS_DEPS}/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Tests and generators run the Windows programs through Wine.
find_program(ORVALA_WINE NAMES wine64 wine)
if(ORVALA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVALA_WINE})
endif()

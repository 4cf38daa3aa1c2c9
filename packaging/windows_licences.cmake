# Licences of what the Windows executables carry inside them: they are linked statically from the
# Windows builds of Debian's sources (scripts/windows/build_deps.sh) and the mingw-w64 runtime, so the
# copyright files of the same Debian source packages, installed with their Linux counterparts, travel in
# the portable folder under licences/. Eigen, header-only, is compiled in from the Linux package itself.
set(VIEWER_WINDOWS_LICENCES
  "curl=libcurl4-openssl-dev"
  "libzip=libzip-dev"
  "zlib=libz-mingw-w64-dev"
  "pugixml=libpugixml-dev"
  "libspng=libspng-dev"
  "libjpeg-turbo=libjpeg62-turbo-dev"
  "kissfft=libkissfft-dev"
  "eigen=libeigen3-dev"
  "sqlite=libsqlite3-dev"
  "nlohmann-json=nlohmann-json3-dev"
  "cpp-httplib=libcpp-httplib-dev"
  "mingw-w64-winpthreads=mingw-w64-x86-64-dev"
  "gcc-runtime=gcc-mingw-w64-base")
foreach(entry ${VIEWER_WINDOWS_LICENCES})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 library)
  list(GET pair 1 debian_package)
  set(copyright /usr/share/doc/${debian_package}/copyright)
  if(EXISTS ${copyright})
    install(FILES ${copyright} DESTINATION licences/${library} COMPONENT portable)
  else()
    message(WARNING "The licence of ${library} (${copyright}) is missing: install ${debian_package} "
                    "(bash scripts/setup.sh) so that the Windows package carries it.")
  endif()
endforeach()

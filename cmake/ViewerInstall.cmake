# The program installs as one self-contained folder: its executables with assets/ and web/ beside them.
# Two components place that folder:
#   portable  at the top of the installation (the portable archive, a folder the user may write);
#   system    under lib/orvala-sendrin-viewer/ (the system package, with launchers in bin/ and the
#             desktop integration under share/).
# `cmake --install <build> --component portable --prefix <folder>` makes a portable folder by hand.
set(VIEWER_SYSTEM_APP_DIR lib/orvala-sendrin-viewer)

# Executables of the program's folder.
function(viewer_install_programs)
  install(TARGETS ${ARGN} DESTINATION . COMPONENT portable)
  install(TARGETS ${ARGN} DESTINATION ${VIEWER_SYSTEM_APP_DIR} COMPONENT system)
endfunction()

# Folders of the program's folder, when they exist at install time.
function(viewer_install_directories)
  install(DIRECTORY ${ARGN} DESTINATION . COMPONENT portable OPTIONAL)
  install(DIRECTORY ${ARGN} DESTINATION ${VIEWER_SYSTEM_APP_DIR} COMPONENT system OPTIONAL)
endfunction()

# Files into a sub-folder of the program's folder ("." for its top).
function(viewer_install_files subfolder)
  install(FILES ${ARGN} DESTINATION ${subfolder} COMPONENT portable)
  install(FILES ${ARGN} DESTINATION ${VIEWER_SYSTEM_APP_DIR}/${subfolder} COMPONENT system)
endfunction()

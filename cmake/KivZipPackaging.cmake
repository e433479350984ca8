# The Debian package, made by CPack from the install rules:
#   cmake --build build --target package     (or: cd build && cpack -G DEB)
# writes build/kivzip_<version>_<arch>.deb holding the control, the tools,
# the Designer plugin, the development files and the desktop integration,
# installed under /usr. Its Depends line is computed by dpkg-shlibdeps.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivzip)
set(CPACK_PACKAGE_VENDOR "kivzip developers")
set(CPACK_PACKAGE_CONTACT "kivzip developers <kivzip@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZIP control for Qt 6 applications, with a command-line tool")
set(CPACK_PACKAGE_DESCRIPTION
    "Kiv_Zip is a control that Qt 6 applications place on a form to list, extract and\n"
    "create ZIP archives, with its own ZIP engines. The package holds the control, its\n"
    "Qt Designer plugin and development files, the kivzip command-line tool and the\n"
    "kivzip-explorer desktop archiver with its file-manager actions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # stripping would drop the engines the control carries
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The control's own file is a private library of the package; dpkg-shlibdeps
# looks for it in the staged tree (it runs from the staging root).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${CMAKE_INSTALL_LIBDIR}")
# Loaded at run time, so no library link names them: the SVG icons' renderer
# and the desktop's MIME database the control reads type names from.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-tools-dev, libnotify-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The engines' own dependencies (see KivZipCPackOptions.cmake.in).
get_property(kiv_carried GLOBAL PROPERTY KIVZIP_CARRIED_ENGINES)
set(kiv_engine_files "")
foreach(pair IN LISTS kiv_carried)
  string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
  list(APPEND kiv_engine_files "${file}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/KivZipCPackOptions.cmake.in
  ${CMAKE_BINARY_DIR}/package/KivZipCPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/KivZipCPackOptions.cmake
  INPUT ${CMAKE_BINARY_DIR}/package/KivZipCPackOptions.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/KivZipCPackOptions.cmake)
include(CPack)

# Install rules of the project: the control's combined file (never stripped:
# stripping would drop the engines appended to it), the public headers, the
# hosts when they are part of the build, a CMake package and a pkg-config file.
#
# Called at the end of the top-level directory, once every target exists.
function(kivzip_install_rules)
  include(GNUInstallDirs)
  include(CMakePackageConfigHelpers)
  set(here ${PROJECT_SOURCE_DIR}/control/payload)
  get_property(combined GLOBAL PROPERTY KIVZIP_COMBINED_CONTROL)
  if(NOT combined)
    return()
  endif()
  set(include_root ${CMAKE_INSTALL_INCLUDEDIR}/kivzip)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KivZip)

  # install(FILES) is left alone by `cmake --install --strip`.
  # A shared library is read, not executed: mode 0644, as Debian installs them.
  install(FILES ${combined} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
  # The SONAME's link, which the loader follows (ldconfig keeps it).
  get_property(soname GLOBAL PROPERTY KIVZIP_CONTROL_SONAME)
  install(FILES ${CMAKE_BINARY_DIR}/lib/${soname} DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime)

  # The engines the control carries, where an installed control loads them
  # from without writing anything (KIVZIP_ENGINE_SUBDIR beside the control).
  # Plain files: a program loads them by path, never the dynamic linker.
  get_property(carried GLOBAL PROPERTY KIVZIP_CARRIED_ENGINES)
  foreach(pair IN LISTS carried)
    string(REGEX MATCH "^[^=]*" engine_name "${pair}")
    string(REGEX REPLACE "^[^=]*=" "" engine_file "${pair}")
    install(FILES ${engine_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/${KIVZIP_ENGINE_SUBDIR}
      RENAME ${engine_name} COMPONENT runtime)
  endforeach()

  # Headers keep the names they have below their include roots in the tree
  # (control/include, the engines' root), so hosts include them the same way
  # in the tree and after installation ("control/kiv_zip.h").
  # The public interface: the control, its export macro, the host hook for its
  # questions and the engines' C interfaces.
  foreach(header IN ITEMS control/kiv_zip.h control/kivzip_export.h dialogs/dialog_factory.h)
    get_filename_component(sub ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/control/include/${header} DESTINATION ${include_root}/${sub}
      COMPONENT development)
  endforeach()
  foreach(header IN ITEMS engines/unzip/kivunzip.h engines/zip/kivzip.h engines/zip/kivzip_ext.h)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${header})
      get_filename_component(sub ${header} DIRECTORY)
      install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${include_root}/${sub}
        COMPONENT development)
    endif()
  endforeach()

  foreach(app IN ITEMS kivzip kivzip-explorer)
    if(TARGET ${app})
      if(app STREQUAL "kivzip")
        set(component tools)
      else()
        set(component explorer)
      endif()
      install(TARGETS ${app} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
      kivzip_origin_rpath(${app} BUILD_DIR ${CMAKE_BINARY_DIR}/bin INSTALL_DIR ${CMAKE_INSTALL_BINDIR}
        COMPONENT ${component})
    endif()
  endforeach()

  configure_package_config_file(${here}/KivZipConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/KivZipConfig.cmake
    INSTALL_DESTINATION ${package_dir}
    PATH_VARS CMAKE_INSTALL_LIBDIR include_root)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KivZipConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/KivZipConfig.cmake
                ${CMAKE_BINARY_DIR}/package/KivZipConfigVersion.cmake
    DESTINATION ${package_dir} COMPONENT development)

  # pkg-config: the control's file has no lib*.so name, so it is named whole.
  # The prefix is found from the file's own place, as the CMake package does.
  file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  configure_file(${here}/kivzip.pc.in ${CMAKE_BINARY_DIR}/package/kivzip.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/kivzip.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kivzip_install_rules)

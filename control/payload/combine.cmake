# The control's file carries both engine libraries after its program image.
#
# Scheme: the linker writes the program image as lib/Kiv_ZipControl.image.so
# with the versioned SONAME libkivzipcontrol.so.MAJOR; a custom command of its
# own (never a post-build step, which would leave a stale payload when only an
# engine changed) appends the engines, their table and the trailer and writes
# lib/Kiv_ZipControl.ocx, with the link libkivzipcontrol.so.MAJOR to it (as
# ldconfig makes it for an installed library). Whatever links the control
# target links the image but records the SONAME, so at run time the loader
# finds the combined file through that link, payload included; the control
# still finds its own file by its name beside it. Consumers also depend on the combined file
# (through an interface library) so it exists before their tests are listed
# or run. Nothing here may strip the result: stripping drops appended data.

# Targets defined anywhere below `dir` whose output file is `file_name`.
function(_kivzip_find_output_target dir file_name out_var)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(name ${t} OUTPUT_NAME)
      get_target_property(prefix ${t} PREFIX)
      get_target_property(suffix ${t} SUFFIX)
      foreach(v name prefix suffix)
        if(NOT ${v})
          set(${v} "")
        endif()
      endforeach()
      if("${prefix}${name}${suffix}" STREQUAL file_name)
        list(APPEND found ${t})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kivzip_find_output_target(${sub} ${file_name} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# kivzip_payload_combine(target): turns the control's library target into the
# image + combined-file pair described above.
function(kivzip_payload_combine target)
  set(lib_dir ${CMAKE_BINARY_DIR}/lib)
  set(combined ${lib_dir}/Kiv_ZipControl.ocx)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "Kiv_ZipControl.image" SUFFIX ".so" NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${lib_dir})
  set(soname libkivzipcontrol.so.${PROJECT_VERSION_MAJOR})
  target_link_options(${target} PRIVATE "LINKER:-soname,${soname}")

  set(payload_args "")
  set(payload_deps "")
  set(carried "")
  foreach(engine IN ITEMS kivunzip.dll kivzip.dll)
    # The real engines live below engines/; tests may build stand-ins of
    # their own elsewhere.
    set(engine_targets "")
    if(EXISTS ${PROJECT_SOURCE_DIR}/engines/CMakeLists.txt)
      _kivzip_find_output_target(${PROJECT_SOURCE_DIR}/engines ${engine} engine_targets)
    endif()
    list(LENGTH engine_targets count)
    if(count GREATER 1)
      message(FATAL_ERROR "more than one target builds ${engine}: ${engine_targets}")
    elseif(count EQUAL 1)
      list(APPEND payload_args "${engine}=$<TARGET_FILE:${engine_targets}>")
      list(APPEND payload_deps ${engine_targets})
      list(APPEND carried "${engine}=$<TARGET_FILE:${engine_targets}>")
    else()
      message(STATUS "kivzip: no target builds ${engine} yet; the control carries no copy")
    endif()
  endforeach()

  add_custom_command(OUTPUT ${combined} ${lib_dir}/${soname}
    COMMAND kiv_append_payload ${combined} $<TARGET_FILE:${target}> ${payload_args}
    COMMAND ${CMAKE_COMMAND} -E create_symlink Kiv_ZipControl.ocx ${lib_dir}/${soname}
    DEPENDS kiv_append_payload ${target} ${payload_deps}
    COMMENT "Appending the engine libraries to Kiv_ZipControl.ocx"
    VERBATIM)
  add_custom_target(kivzipcontrol_combined ALL DEPENDS ${combined})
  set_property(GLOBAL PROPERTY KIVZIP_COMBINED_CONTROL ${combined})
  set_property(GLOBAL PROPERTY KIVZIP_CONTROL_SONAME ${soname})
  set_property(GLOBAL PROPERTY KIVZIP_CARRIED_ENGINES ${carried})

  add_library(kiv_payload_combined INTERFACE)
  add_dependencies(kiv_payload_combined kivzipcontrol_combined)
  target_link_libraries(${target} INTERFACE kiv_payload_combined)
endfunction()

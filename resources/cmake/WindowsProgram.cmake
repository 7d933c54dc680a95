# lanternfly_windows_program(<target>): makes an executable the Windows program: a GUI program
# (no console) with the resources compiled by windres: the icon, the version information and
# the manifest (administrator rights, common controls 6, the supported systems, DPI). Nothing
# on other systems.
function(lanternfly_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)

  # The project version in four numbers, as the version resource and the manifest write it.
  set(_numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
               ${PROJECT_VERSION_TWEAK})
  list(LENGTH _numbers _count)
  while(_count LESS 4)
    list(APPEND _numbers 0)
    math(EXPR _count "${_count} + 1")
  endwhile()
  list(JOIN _numbers "," LF_RC_VERSION_COMMAS)
  list(JOIN _numbers "." LF_RC_VERSION_DOTS)
  set(LF_RC_VERSION ${PROJECT_VERSION})
  set(LF_RC_TARGET ${target})
  get_target_property(_output_name ${target} OUTPUT_NAME)
  if(NOT _output_name)
    set(_output_name ${target})
  endif()
  set(LF_RC_FILE_NAME ${_output_name}.exe)
  set(LF_RC_ICON ${PROJECT_SOURCE_DIR}/resources/pictures/icon.ico)

  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(LF_RC_MANIFEST ${_dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/lanternfly.manifest.in
                 ${LF_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/lanternfly.rc.in ${_dir}/${target}.rc
                 @ONLY)

  # An object library of its own: the toolkit's compile options (-mthreads) mean nothing to
  # windres, which only needs the toolkit's include folders for wx/msw/wx.rc.
  add_library(${target}_resources OBJECT ${_dir}/${target}.rc)
  get_target_property(_wx_includes lf_wx_gui INTERFACE_INCLUDE_DIRECTORIES)
  target_include_directories(${target}_resources PRIVATE ${_wx_includes})
  set_source_files_properties(${_dir}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${LF_RC_ICON};${LF_RC_MANIFEST}")
  target_link_libraries(${target} PRIVATE ${target}_resources)
endfunction()

# Embeds the built-in pictures into lf_ui: one generated C++ file per picture, declared for the
# code in src/ui/BuiltinPictures.h. Included from src/CMakeLists.txt after lf_ui exists, so the
# generating commands live in the same directory as the library that compiles their output.
set(_pictures_dir ${PROJECT_SOURCE_DIR}/resources/pictures)
set(_embed_script ${PROJECT_SOURCE_DIR}/resources/cmake/Embed.cmake)
set(_pictures
  icon.ico background.png logo.jpg
  minimize_normal.png minimize_hover.png minimize_pressed.png
  close_normal.png close_hover.png close_pressed.png
  pause_normal.png pause_hover.png pause_pressed.png
  start_normal.png start_hover.png start_pressed.png)
foreach(_picture ${_pictures})
  string(MAKE_C_IDENTIFIER ${_picture} _name)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/resources/${_name}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_pictures_dir}/${_picture} -DOUTPUT=${_out}
            -DNAME=${_name} -DFILE_NAME=${_picture} -P ${_embed_script}
    DEPENDS ${_pictures_dir}/${_picture} ${_embed_script}
    COMMENT "Embedding ${_picture}"
    VERBATIM)
  target_sources(lf_ui PRIVATE ${_out})
endforeach()

# lanternfly_windows_program(<target>): the Windows program's resources (icon, version
# information, manifest) for the program's executables; nothing on other systems.
include(${PROJECT_SOURCE_DIR}/resources/cmake/WindowsProgram.cmake)

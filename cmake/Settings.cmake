# Build-time settings compiled into the program. The defaults serve the bundled demo only:
# the keys under demo/keys are published demo keys, never real secrets.
set(LANTERNFLY_CONFIG_URL "${CMAKE_SOURCE_DIR}/demo/config/game.xml" CACHE STRING
    "Location of the game configuration document (URL, or an existing local file)")
set(LANTERNFLY_LANG_URL "${CMAKE_SOURCE_DIR}/demo/config/lang.xml" CACHE STRING
    "Location of the multi-language document (URL, or an existing local file)")
set(LANTERNFLY_REPORT_PUBLIC_KEY "BgIAAACkAABSU0ExAAQAAAEAAQBRMtJHw9SI4JS0y33bkndSDQwAH/i8b0NIneyF5N4U52giCbSW30GHputBa3N+pfIPolfMT0kD7QMcVXr1l+IQDmtDQlraXN6oXmZ4+fs6HnkN3jnE8Hau+VZHwDhPak60zb60P/EAYEeqMXDr7ujQFrc2CWv8pvLyQ3s+ICCaxw=="
    CACHE STRING "Report public key: base64 of a 148-byte RSA-1024 public key blob (demo key by default)")
set(LANTERNFLY_REPORT_KEY_CONSTANT "f5f89b902c4a12dbbedc08e260a6ae91" CACHE STRING
    "Report key constant: 32 ASCII characters (demo value by default)")
set(LANTERNFLY_REPORT_IV "a8b637beb07680e4" CACHE STRING
    "Report AES initialisation vector: 16 ASCII characters (demo value by default)")
set(LANTERNFLY_KEY_CONTAINER "LFDemoKey" CACHE STRING "Report key container name: 9 characters")
set(LANTERNFLY_DESCRIPTION_MULTIPLIER "7919" CACHE STRING "Multiplier of the report Description value")
set(LANTERNFLY_DESCRIPTION_MODULUS "9973" CACHE STRING "Modulus of the report Description value (at most 10000)")
set(LANTERNFLY_PUBLISHER_KEY_FILE "${CMAKE_SOURCE_DIR}/demo/keys/demo-publisher-public.pem" CACHE FILEPATH
    "PEM public key whose signatures an installer must carry before it is started")
# The key's text is compiled in, so the installed program does not need the file.
if(NOT EXISTS "${LANTERNFLY_PUBLISHER_KEY_FILE}")
  message(FATAL_ERROR "LANTERNFLY_PUBLISHER_KEY_FILE does not name a file: ${LANTERNFLY_PUBLISHER_KEY_FILE}")
endif()
file(READ "${LANTERNFLY_PUBLISHER_KEY_FILE}" LANTERNFLY_PUBLISHER_KEY_PEM)
if(NOT LANTERNFLY_PUBLISHER_KEY_PEM MATCHES "-----BEGIN PUBLIC KEY-----" OR
   LANTERNFLY_PUBLISHER_KEY_PEM MATCHES "\\)lfpem")
  message(FATAL_ERROR "LANTERNFLY_PUBLISHER_KEY_FILE must hold a PEM public key")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LANTERNFLY_PUBLISHER_KEY_FILE}")

include(${CMAKE_CURRENT_LIST_DIR}/DemoKeys.cmake)
lanternfly_check_demo_keys()

option(LANTERNFLY_TEST_HOOKS
  "Let the program obey the tests' environment seams (message box answers and trace, document locations); never for players"
  OFF)

string(LENGTH "${LANTERNFLY_REPORT_KEY_CONSTANT}" _len)
if(NOT _len EQUAL 32)
  message(FATAL_ERROR "LANTERNFLY_REPORT_KEY_CONSTANT must be 32 characters")
endif()
string(LENGTH "${LANTERNFLY_REPORT_IV}" _len)
if(NOT _len EQUAL 16)
  message(FATAL_ERROR "LANTERNFLY_REPORT_IV must be 16 characters")
endif()
math(EXPR _product "1000 * ${LANTERNFLY_DESCRIPTION_MULTIPLIER}")
if(LANTERNFLY_DESCRIPTION_MODULUS GREATER 10000 OR LANTERNFLY_DESCRIPTION_MODULUS LESS 1 OR _product GREATER 2147483647)
  message(FATAL_ERROR "LANTERNFLY_DESCRIPTION_MULTIPLIER/MODULUS out of range")
endif()

# lanternfly_settings(<target> <config url> <lang url> <test hooks>): an object library holding
# one set of settings; the program links the cache values, test builds their own document
# locations and always the test hooks.
add_library(lf_settings INTERFACE)
target_include_directories(lf_settings INTERFACE ${CMAKE_SOURCE_DIR}/cmake)
function(lanternfly_settings target config_url lang_url test_hooks)
  set(SETTINGS_CONFIG_URL "${config_url}")
  set(SETTINGS_LANG_URL "${lang_url}")
  if(test_hooks)
    set(SETTINGS_TEST_HOOKS true)
  else()
    set(SETTINGS_TEST_HOOKS false)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.cpp.in
                 ${CMAKE_BINARY_DIR}/generated/${target}.cpp @ONLY)
  add_library(${target} OBJECT ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  target_link_libraries(${target} PUBLIC lf_settings)
endfunction()
lanternfly_settings(lf_settings_build "${LANTERNFLY_CONFIG_URL}" "${LANTERNFLY_LANG_URL}"
                    ${LANTERNFLY_TEST_HOOKS})

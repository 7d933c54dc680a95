# The demo's report key, key constant, IV and publisher key protect nothing: their private
# halves are published under demo/keys. A build whose documents are not the demo's is meant for
# players, so it must not carry any of them by accident.
option(LANTERNFLY_ALLOW_DEMO_KEYS
  "Allow the published demo keys in a build whose document locations are not the demo's" OFF)

set(LANTERNFLY_DEMO_REPORT_PUBLIC_KEY "BgIAAACkAABSU0ExAAQAAAEAAQBRMtJHw9SI4JS0y33bkndSDQwAH/i8b0NIneyF5N4U52giCbSW30GHputBa3N+pfIPolfMT0kD7QMcVXr1l+IQDmtDQlraXN6oXmZ4+fs6HnkN3jnE8Hau+VZHwDhPak60zb60P/EAYEeqMXDr7ujQFrc2CWv8pvLyQ3s+ICCaxw==")
set(LANTERNFLY_DEMO_REPORT_KEY_CONSTANT "f5f89b902c4a12dbbedc08e260a6ae91")
set(LANTERNFLY_DEMO_REPORT_IV "a8b637beb07680e4")
set(LANTERNFLY_DEMO_PUBLISHER_KEY_FILE "${CMAKE_CURRENT_LIST_DIR}/../demo/keys/demo-publisher-public.pem")
# Where the bundled demo keeps its documents: the local files, or the demo web server.
set(LANTERNFLY_DEMO_DOCUMENT_LOCATIONS
  "${CMAKE_CURRENT_LIST_DIR}/../demo/config/game.xml"
  "${CMAKE_CURRENT_LIST_DIR}/../demo/config/lang.xml"
  "http://127.0.0.1:8741/config/game.xml"
  "http://127.0.0.1:8741/config/lang.xml")

function(_lanternfly_is_demo_location location out)
  set(result FALSE)
  foreach(demo IN LISTS LANTERNFLY_DEMO_DOCUMENT_LOCATIONS)
    if(demo MATCHES "^http")
      if(location STREQUAL demo)
        set(result TRUE)
      endif()
    else()
      get_filename_component(demo_path "${demo}" REALPATH)
      get_filename_component(location_path "${location}" REALPATH BASE_DIR "${CMAKE_SOURCE_DIR}")
      if(location_path STREQUAL demo_path)
        set(result TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(lanternfly_check_demo_keys)
  if(LANTERNFLY_ALLOW_DEMO_KEYS)
    return()
  endif()
  _lanternfly_is_demo_location("${LANTERNFLY_CONFIG_URL}" config_is_demo)
  _lanternfly_is_demo_location("${LANTERNFLY_LANG_URL}" lang_is_demo)
  if(config_is_demo AND lang_is_demo)
    return()
  endif()

  set(demo_settings "")
  if(LANTERNFLY_REPORT_PUBLIC_KEY STREQUAL LANTERNFLY_DEMO_REPORT_PUBLIC_KEY)
    list(APPEND demo_settings LANTERNFLY_REPORT_PUBLIC_KEY)
  endif()
  if(LANTERNFLY_REPORT_KEY_CONSTANT STREQUAL LANTERNFLY_DEMO_REPORT_KEY_CONSTANT)
    list(APPEND demo_settings LANTERNFLY_REPORT_KEY_CONSTANT)
  endif()
  if(LANTERNFLY_REPORT_IV STREQUAL LANTERNFLY_DEMO_REPORT_IV)
    list(APPEND demo_settings LANTERNFLY_REPORT_IV)
  endif()
  # Compared by content: a copy of the demo key elsewhere is still the demo key.
  file(READ "${LANTERNFLY_DEMO_PUBLISHER_KEY_FILE}" demo_pem)
  string(STRIP "${demo_pem}" demo_pem)
  string(STRIP "${LANTERNFLY_PUBLISHER_KEY_PEM}" pem)
  if(pem STREQUAL demo_pem)
    list(APPEND demo_settings LANTERNFLY_PUBLISHER_KEY_FILE)
  endif()
  if(demo_settings)
    list(JOIN demo_settings ", " names)
    message(FATAL_ERROR
      "The document locations are not the bundled demo's, but these settings still hold the "
      "published demo keys: ${names}. Anyone could read the reports or sign installers for "
      "this build. Set them to your own keys (see README.md, Build-time settings), or configure "
      "with -DLANTERNFLY_ALLOW_DEMO_KEYS=ON for a build that is not for players.")
  endif()
endfunction()

# Writes the Windows end-to-end game into OUT: the tree OUT/tree and its zip archive
# OUT/Data.zip, packed by CMake's own archiver. Run with cmake -P at build time; the same
# bytes every time.
file(REMOVE_RECURSE "${OUT}")
string(RANDOM LENGTH 90000 RANDOM_SEED 1 _one)
string(RANDOM LENGTH 70000 RANDOM_SEED 2 _two)
string(RANDOM LENGTH 60000 RANDOM_SEED 3 _theme)
file(WRITE "${OUT}/tree/data/levels/one.bin" "${_one}")
file(WRITE "${OUT}/tree/data/levels/two.bin" "${_two}")
file(WRITE "${OUT}/tree/data/readme.txt" "Lanternfly test data\n")
file(WRITE "${OUT}/tree/music/theme.ogg" "${_theme}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}/Data.zip.tmp" --format=zip --mtime=2020-01-02
          data music
  WORKING_DIRECTORY "${OUT}/tree"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cannot pack the end-to-end game: ${_status}")
endif()
file(RENAME "${OUT}/Data.zip.tmp" "${OUT}/Data.zip")

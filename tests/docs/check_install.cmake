# Installs the build into PREFIX and checks that the manual page, the guide, the space-group
# file, the example decks and both programs are there, and that the installed zor76 finds
# its dialog program (which, without a display, says so).
include("${CMAKE_CURRENT_LIST_DIR}/../install_prefix.cmake")
foreach(f share/man/man1/zor76.1 share/doc/zor76/guide.md bin/zor76 lib/zor76/zor76-dialog
          share/zor76/space_groups.dat share/zor76/examples/SOD.ZOR share/zor76/examples/MFI.ZOR)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    QT_QPA_PLATFORM=xcb "${PREFIX}/bin/zor76"
  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT status EQUAL 2 OR NOT errors MATCHES "zor76: no display can be opened for the run dialog")
  message(FATAL_ERROR "the installed zor76 does not start its dialog: ${status} ${errors}")
endif()
file(REMOVE_RECURSE "${PREFIX}")

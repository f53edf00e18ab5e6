# Installs the build into PREFIX and checks that the manual page, the guide, the space-group
# file and the example decks are there.
include("${CMAKE_CURRENT_LIST_DIR}/../install_prefix.cmake")
foreach(f share/man/man1/zor76.1 share/doc/zor76/guide.md bin/zor76 share/zor76/space_groups.dat
          share/zor76/examples/SOD.ZOR share/zor76/examples/MFI.ZOR)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")

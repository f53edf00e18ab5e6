# Installs the build into PREFIX and imports the installed package with PYTHON, from
# PREFIX/PACKAGE_DIR alone, running a deck in memory.
include("${CMAKE_CURRENT_LIST_DIR}/../../tests/install_prefix.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PREFIX}/${PACKAGE_DIR}"
  "${PYTHON}" -c "import pathlib, zor76; assert zor76.__file__.startswith('${PREFIX}'), zor76.__file__; print(zor76.run_deck(pathlib.Path('${DECK}')).jobs[-1]['status'])"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors
  WORKING_DIRECTORY "${PREFIX}")
file(REMOVE_RECURSE "${PREFIX}")
if(NOT result EQUAL 0 OR NOT output MATCHES "^refined")
  message(FATAL_ERROR "the installed package does not run: ${output}${errors}")
endif()

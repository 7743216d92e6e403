# One ctest test per test function of a QtTest program, as gtest_discover_tests gives one per
# GoogleTest test: after each build the program lists its functions (-functions) and
# qt_test_functions.cmake writes a test for each, named TARGET.function and run as
# "TARGET function" (QtTest then runs initTestCase, that function with all its data rows, and
# cleanupTestCase). A new function needs no change here.
#
#   trelvix_qt_tests(TARGET CONFIG_ROOT DIR [SUFFIX S ENVIRONMENT NAME=VALUE])
#
# Each test runs on the offscreen platform with a settings folder of its own, XDG_CONFIG_HOME=DIR/N
# for the Nth function, so that no test reads what another one stored, nor the user's own.
# SUFFIX and ENVIRONMENT register the functions once more, named TARGET<S>.function and run with
# that variable set (e.g. the same tests at another scale: SUFFIX _x2 ENVIRONMENT QT_SCALE_FACTOR=2).
function(trelvix_qt_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CONFIG_ROOT;SUFFIX;ENVIRONMENT" "")
  if(NOT arg_CONFIG_ROOT)
    message(FATAL_ERROR "trelvix_qt_tests(${target}) needs CONFIG_ROOT")
  endif()
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}${arg_SUFFIX}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}${arg_SUFFIX}_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTARGET=${target} -DEXECUTABLE=$<TARGET_FILE:${target}>
            -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -DCONFIG_ROOT=${arg_CONFIG_ROOT}
            -DOUTPUT=${tests_file} "-DSUFFIX=${arg_SUFFIX}" "-DEXTRA_ENVIRONMENT=${arg_ENVIRONMENT}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qt_test_functions.cmake
    BYPRODUCTS ${tests_file}
    COMMENT "Listing the test functions of ${target}${arg_SUFFIX}"
    VERBATIM)
  # Before the first build there is no list: one test that says so stands in for it.
  file(WRITE ${include_file}
       "if(EXISTS \"${tests_file}\")\n"
       "  include(\"${tests_file}\")\n"
       "else()\n"
       "  add_test(${target}${arg_SUFFIX}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

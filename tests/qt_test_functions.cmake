# Writes OUTPUT: one ctest test per test function of the QtTest program EXECUTABLE, as its
# -functions option lists them ("name()" a line). Run by trelvix_qt_tests() (qt_tests.cmake)
# after each build of TARGET.
foreach(var TARGET EXECUTABLE WORKING_DIRECTORY CONFIG_ROOT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "qt_test_functions.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXECUTABLE} -functions
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} -functions failed (${status}):\n${listed}${errors}")
endif()

# SUFFIX and EXTRA_ENVIRONMENT (NAME=VALUE) are optional: the same functions once more, in
# another environment.
set(environment "")
if(EXTRA_ENVIRONMENT)
  set(environment ";${EXTRA_ENVIRONMENT}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listed}")
set(tests "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    message(FATAL_ERROR "${EXECUTABLE} -functions gave a line that is no function: ${line}")
  endif()
  set(function ${CMAKE_MATCH_1})
  set(name ${TARGET}${SUFFIX}.${function})
  math(EXPR count "${count} + 1")
  # The settings folder is numbered, not named after the function: fontconfig leaks memory
  # (which AddressSanitizer reports) when XDG_CONFIG_HOME is longer than about 90 characters.
  string(APPEND tests
         "add_test([=[${name}]=] [==[${EXECUTABLE}]==] ${function})\n"
         "set_tests_properties([=[${name}]=] PROPERTIES\n"
         "  WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
         "  ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CONFIG_ROOT}/${count}${environment}]==])\n")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} -functions listed no test function")
endif()
file(WRITE ${OUTPUT} "${tests}")

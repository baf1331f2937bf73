# Run by CTest before it lists the tests (see kalvo_add_test_executable): one
# CTest test per GoogleTest suite of the executable, so that a suite's tests
# share one process start (each still gets a fresh folder, see
# support/TestMain.cpp). The list is made again whenever the executable is
# newer than it.
#
# Input variables: KALVO_EXECUTABLE, KALVO_SUITES_FILE, KALVO_TEST_TIMEOUT and
# KALVO_TEST_LOCKS ("<lock>=<gtest filter>" entries: the tests the filter names
# run apart, as one test holding the lock).
if(NOT EXISTS "${KALVO_SUITES_FILE}" OR "${KALVO_EXECUTABLE}" IS_NEWER_THAN "${KALVO_SUITES_FILE}")
  execute_process(COMMAND "${KALVO_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${KALVO_EXECUTABLE} failed (${result}):\n${errors}")
  endif()
  get_filename_component(executable_name "${KALVO_EXECUTABLE}" NAME)

  set(content "")
  set(locked_filters)
  foreach(entry IN LISTS KALVO_TEST_LOCKS)
    if(entry MATCHES "^([^=]+)=(.*)$")
      set(lock "${CMAKE_MATCH_1}")
      set(filter "${CMAKE_MATCH_2}")
      set(test "${executable_name}:${lock}")
      string(APPEND content
        "add_test([==[${test}]==] [==[${KALVO_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${KALVO_TEST_TIMEOUT} RESOURCE_LOCK [==[${lock}]==])\n")
      list(APPEND locked_filters "${filter}")
    endif()
  endforeach()
  string(JOIN ":" apart ${locked_filters})

  # Brackets in parameter descriptions would confuse the list split below;
  # suite names never hold any.
  string(REPLACE "[" "(" listing "${listing}")
  string(REPLACE "]" ")" listing "${listing}")
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # A suite line: the name, a dot, and perhaps "  # TypeParam = ...".
    if(line MATCHES "^([^ ]+)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      set(filter "${suite}.*")
      if(apart)
        string(APPEND filter "-${apart}")
      endif()
      string(APPEND content
        "add_test([==[${suite}]==] [==[${KALVO_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${KALVO_TEST_TIMEOUT})\n")
    endif()
  endforeach()
  file(WRITE "${KALVO_SUITES_FILE}" "${content}")
endif()
include("${KALVO_SUITES_FILE}")

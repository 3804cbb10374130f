# mq_library(<name> SOURCES ... [DEPS ...]) : a static library whose headers are included from src/.
function(mq_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Every CTest entry's time-out. Tests wait for what must come until shortly before it runs out
# (tests/support/budget.hpp), so it is one number for the suites and their waits.
set(MQ_TEST_TIMEOUT 300)

# mq_test(<name> SOURCES ... [DEPS ...]) : a GoogleTest executable registered with CTest.
function(mq_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mq_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE MQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MQ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${MQ_TEST_TIMEOUT})
endfunction()

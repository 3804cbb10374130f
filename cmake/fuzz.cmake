# mq_fuzzer(<name> SOURCES ... [DEFINES ...] [LIBS ...]) : a libFuzzer program built with clang++
# (MQ_FUZZ_CXX) whatever compiler builds the rest, so a gcc build has its fuzzers too. Every
# source, the library code under test included, is compiled here so that it is instrumented.
# Each object is a step of its own, so the build spreads them over the cores and rebuilds only
# what changed (clang's dependency files). The program is <build>/fuzzers/<name>, also the
# target's MQ_FUZZER_FILE.
function(mq_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES;LIBS" ${ARGN})
  set(flags -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objects)
  set(objects "")
  foreach(src IN LISTS ARG_SOURCES)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" obj ${rel})
    set(obj ${dir}/${obj}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${MQ_FUZZ_CXX} ${flags} ${ARG_DEFINES} -I${CMAKE_SOURCE_DIR}/src ${MQ_FUZZ_ICU_CFLAGS}
              -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Building fuzzer object ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(exe ${CMAKE_BINARY_DIR}/fuzzers/${name})
  add_custom_command(OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzzers
    COMMAND ${MQ_FUZZ_CXX} ${flags} ${objects} ${ARG_LIBS} -o ${exe}
    DEPENDS ${objects}
    COMMENT "Linking fuzzer ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${exe})
  set_target_properties(${name} PROPERTIES MQ_FUZZER_FILE ${exe})
endfunction()

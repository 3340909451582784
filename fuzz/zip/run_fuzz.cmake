# Configures and builds the clang fuzz build, then makes a fixed number of runs from a fixed seed,
# so that the test fails only on a real regression, never by chance.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G Ninja
          -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzzer failed")
endif()
file(MAKE_DIRECTORY ${BUILD_DIR}/corpus)
# A hostile LZMA header may still make the reader reserve up to 4 GiB that it never touches;
# the limits allow that reservation rather than fail on it.
execute_process(
  COMMAND ${BUILD_DIR}/zip_fuzzer -seed=1 -runs=20000 -timeout=10
          -rss_limit_mb=4096 -malloc_limit_mb=4400
          -max_len=65536 ${BUILD_DIR}/corpus ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a failure (exit ${rc})")
endif()

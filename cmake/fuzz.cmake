# Fuzz targets: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer. They are built by
# clang-14 in a build of their own (cmake/fuzz_build/, in <build>/fuzz-clang), because the main
# build uses g++, which cannot instrument code for libFuzzer. A folder fuzz/<name>/ with a
# CMakeLists.txt that calls this function is picked up by both builds:
#
#   kwenlo_add_fuzz_target(<name>
#     SOURCES files...   the target's own file and the project files it exercises (relative to
#                        the folder, or ${KWENLO_SOURCE_ROOT}/src/...); the fuzz build compiles
#                        them itself, with <expected> supplied for clang (expected_compat.hpp)
#     [LIBS libs...]     libraries of the fuzz build: fmt::fmt nlohmann_json::nlohmann_json
#                        PkgConfig::GLIB PkgConfig::BROTLI PkgConfig::ZLIB PkgConfig::LZMA
#                        PkgConfig::ZSTD PkgConfig::ISAL PkgConfig::SODIUM OpenSSL::Crypto
#                        BZip2::BZip2 simdjson::simdjson
#     [SEEDS dirs...]    more committed inputs, besides the folder's corpus/
#     [DICT file]        a libFuzzer dictionary (relative to the folder)
#     [MAX_LEN bytes]    longest input the short run makes (default 4096)
#     [RUNS n])          executions of the short fixed-seed run (default 20000)
#
# The test `fuzz_<name>` (label fuzz) replays every committed input (fuzz/<name>/corpus/ and the
# SEEDS), then runs the fuzzer RUNS times with a fixed seed, so it can fail only when the code
# changed. Longer campaigns: scripts/fuzz-campaign.sh.
function(kwenlo_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "DICT;MAX_LEN;RUNS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  set(dict "")
  if(ARG_DICT)
    get_filename_component(dict ${ARG_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()

  if(KWENLO_FUZZ_BUILD)
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_include_directories(${name}_fuzzer PRIVATE ${KWENLO_SOURCE_ROOT}/src
                                                      ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${name}_fuzzer PRIVATE
      -include ${KWENLO_SOURCE_ROOT}/cmake/fuzz_build/expected_compat.hpp
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g -O1)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
    # What scripts/fuzz-campaign.sh needs to know of the target, as shell assignments.
    file(WRITE ${CMAKE_BINARY_DIR}/targets/${name}.env
         "FUZZER='${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzzer'\n"
         "CORPORA='${CMAKE_CURRENT_SOURCE_DIR}/corpus;${ARG_SEEDS}'\n"
         "DICT='${dict}'\nMAX_LEN='${ARG_MAX_LEN}'\n")
    return()
  endif()

  add_test(NAME fuzz_${name}
    COMMAND ${CMAKE_COMMAND}
      -DFUZZER=${KWENLO_FUZZ_BUILD_DIR}/targets/${name}/${name}_fuzzer
      "-DCORPORA=${CMAKE_CURRENT_SOURCE_DIR}/corpus;${ARG_SEEDS}"
      -DWORK=${CMAKE_BINARY_DIR}/fuzz-work/${name}
      -DRUNS=${ARG_RUNS} -DMAX_LEN=${ARG_MAX_LEN} -DDICT=${dict}
      -P ${KWENLO_SOURCE_ROOT}/cmake/fuzz_run.cmake)
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600
                                               FIXTURES_REQUIRED fuzz_build)
endfunction()

# The test that configures and builds the fuzz build, once, before any fuzz_<name> test.
function(kwenlo_add_fuzz_build_test)
  add_test(NAME fuzz_build
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${KWENLO_SOURCE_ROOT}/cmake/fuzz_build
            -DBUILD_DIR=${KWENLO_FUZZ_BUILD_DIR} -P ${KWENLO_SOURCE_ROOT}/cmake/fuzz_configure.cmake)
  set_tests_properties(fuzz_build PROPERTIES LABELS fuzz TIMEOUT 900 FIXTURES_SETUP fuzz_build)
endfunction()

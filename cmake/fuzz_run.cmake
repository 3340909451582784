# The fuzz step of the test command for one target (cmake -P): replays every committed input,
# then makes RUNS executions with a fixed seed. Nothing here depends on time or chance, so it
# fails only when the code changed. New inputs and any failing one go below WORK, never into the
# source tree.
#   FUZZER, CORPORA (folders; missing ones are skipped), WORK, RUNS, MAX_LEN, DICT (may be empty)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${WORK}/artifacts)
set(common -rss_limit_mb=2048 -timeout=120 -artifact_prefix=${WORK}/artifacts/)

set(dirs)
set(inputs)
foreach(dir IN LISTS CORPORA)
  if(dir AND IS_DIRECTORY ${dir})
    list(APPEND dirs ${dir})
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${dir}/*)
    list(APPEND inputs ${files})
  endif()
endforeach()
list(SORT inputs)
list(LENGTH inputs count)

if(count GREATER 0)
  # Given files, not folders, libFuzzer runs each one once and stops at the first failure.
  execute_process(COMMAND ${FUZZER} ${common} ${inputs} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message("${out}")
    message(FATAL_ERROR "a committed input fails (exit ${rc})")
  endif()
endif()
message(STATUS "replayed ${count} committed inputs")

set(dict_flag)
if(DICT)
  set(dict_flag -dict=${DICT})
endif()
execute_process(
  COMMAND ${FUZZER} ${common} -seed=1 -runs=${RUNS} -max_len=${MAX_LEN} ${dict_flag}
          -print_final_stats=1 ${WORK}/new ${dirs}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message("${out}")
  message(FATAL_ERROR "the fixed-seed run found a failure (exit ${rc}); the input is in ${WORK}/artifacts")
endif()
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" executed "${out}")
message(STATUS "fixed-seed run: ${executed}")

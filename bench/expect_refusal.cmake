# cmake -DPROGRAM=<benchmark> -DMESSAGE=<text> -P expect_refusal.cmake: passes when the benchmark,
# run in the environment it is given, refuses to run: it ends within a minute with a status other
# than 0 and says MESSAGE on standard error (one that does not refuse lists its benchmarks and ends).
execute_process(COMMAND ${PROGRAM} --benchmark_list_tests=true RESULT_VARIABLE status ERROR_VARIABLE err
  OUTPUT_VARIABLE out TIMEOUT 60)
if(status EQUAL 0 OR NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the benchmark did not refuse (status ${status})\n${err}${out}")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the refusal does not say \"${MESSAGE}\":\n${err}")
endif()

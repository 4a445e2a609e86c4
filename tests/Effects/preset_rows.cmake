# cmake -DCXX=<compiler> -DSOURCE=<tree> -P preset_rows.cmake
#
# Compiles preset_rows.cpp as it stands, which must pass, and with a preset row of fewer or more
# values than the effect has controls, which must stop the compiler at that row with the
# definitions' own message.
cmake_minimum_required(VERSION 3.25)
set(fixture ${CMAKE_CURRENT_LIST_DIR}/preset_rows.cpp)
file(STRINGS ${fixture} lines)
set(failures "")
foreach(variant "" VT_PRESET_ROW_SHORT VT_PRESET_ROW_LONG)
  set(define "")
  if(variant)
    set(define -D${variant})
  endif()
  execute_process(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${SOURCE} ${define} ${fixture}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT variant)
    if(NOT result EQUAL 0)
      string(APPEND failures "\nthe rows as they stand do not compile:\n${out}")
    endif()
    continue()
  endif()
  # The line of the row the variant adds: the one after its #if or #elif.
  list(FIND lines "#if defined(${variant})" at)
  if(at LESS 0)
    list(FIND lines "#elif defined(${variant})" at)
  endif()
  math(EXPR line "${at} + 2")
  if(result EQUAL 0)
    string(APPEND failures "\n${variant}: a row with a wrong count of values compiled")
  elseif(NOT out MATCHES "preset_rows\\.cpp:${line}:[0-9]+: +required from here"
         OR NOT out MATCHES "a factory preset gives one value per control")
    string(APPEND failures "\n${variant}: the compiler does not name line ${line} with the definitions' message:\n${out}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "preset rows:${failures}")
endif()

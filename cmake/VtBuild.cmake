# Shared build rules: warnings, float semantics, sanitizers, and the helpers every folder uses.

add_compile_options(-Wall -Wextra -Werror -ffp-contract=off -fno-fast-math)

if(VT_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VT_SANITIZE must be address, thread or empty, not '${VT_SANITIZE}'")
endif()

# Every module links its own copy of the libraries; only names marked for export leave a module.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# A static library of one subsystem; position independent so every module links its own copy.
function(vt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# A loadable module: only the names the system exports are visible, and it binds its own symbols.
function(vt_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

find_package(GTest QUIET)
find_package(Threads REQUIRED)

# One GoogleTest executable per tested folder, registered with CTest test by test once the folder
# has added all its sources. The tests that start threads (std::thread or std::async in the test's
# own body, between its TEST line and the next) are the concurrency tests: the ThreadSanitizer
# build (VT_SANITIZE=thread) registers only those, and its target vt_concurrency_tests builds just
# the executables that hold them.
if(VT_SANITIZE STREQUAL "thread")
  add_custom_target(vt_concurrency_tests)
endif()

function(vt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vt_register_test [[${name}]])")
endfunction()

# The concurrency tests among the sources of a test executable, as a GoogleTest filter.
function(vt_concurrency_filter out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(names)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    if(NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    # A test added to the file changes the filter, so the file is read again when it changes.
    set_property(DIRECTORY ${dir} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} lines REGEX "^TEST(_P|_F)?\\(|std::(j?thread|async)")
    set(test "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^TEST(_P|_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
        set(test "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        if(CMAKE_MATCH_1 STREQUAL "_P")
          set(test "*/${test}/*")
        endif()
      endif()
      if(test AND line MATCHES "std::(j?thread|async)")
        list(APPEND names "${test}")
        set(test "")
      endif()
    endforeach()
  endforeach()
  list(JOIN names ":" filter)
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

function(vt_register_test name)
  if(NOT VT_SANITIZE STREQUAL "thread")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    return()
  endif()
  vt_concurrency_filter(filter ${name})
  if(NOT filter)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  add_dependencies(vt_concurrency_tests ${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}")
endfunction()

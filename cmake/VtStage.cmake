# cmake -DFROM=<built file> -DTO=<staged file> [-DRPATH=<run path>] -P VtStage.cmake
#
# Stages a built module, program or library into a bundle. The staged copy's run path is RPATH alone
# (entries relative to $ORIGIN) or none: the build tree's folders, which the linker adds for the copy in
# the build tree, would let a bundle run on libraries it does not carry. The staged file is replaced,
# by a rename, only when it changes.
cmake_minimum_required(VERSION 3.21)
set(temp "${TO}.staging")
file(COPY_FILE "${FROM}" "${temp}")
if(RPATH)
  file(RPATH_SET FILE "${temp}" NEW_RPATH "${RPATH}")
else()
  file(RPATH_REMOVE FILE "${temp}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${temp}" "${TO}" RESULT_VARIABLE different
                OUTPUT_QUIET ERROR_QUIET)
if(different)
  file(RENAME "${temp}" "${TO}")
else()
  file(REMOVE "${temp}")
endif()

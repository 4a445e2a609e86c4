# cmake [-DVT_CATALOGUE_FILE=<file>] [-DVT_SOURCE_ROOT=<tree>] -P VtCheckCatalogue.cmake
#
# Reads a catalogue as the build does and holds it to the same rules: exits non-zero with the
# build's message for the first row that breaks one. The tree (by default the one this script is
# in) is where the rows' definitions and help pages are looked for.
cmake_minimum_required(VERSION 3.25)
if(NOT VT_SOURCE_ROOT)
  get_filename_component(VT_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
if(NOT VT_CATALOGUE_FILE)
  set(VT_CATALOGUE_FILE ${VT_SOURCE_ROOT}/Effects/catalogue.def)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/VtProduct.cmake)
vt_read_catalogue()
list(LENGTH VT_EFFECTS count)
message(STATUS "${VT_CATALOGUE_FILE}: ${count} rows, none at fault")

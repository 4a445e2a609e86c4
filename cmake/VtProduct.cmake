# The product's facts that the build reads from the sources rather than writing them again.

# The version of Base/version.h: VT_VERSION_MAJOR, VT_VERSION_MINOR and VT_VERSION ("major.minor").
function(vt_read_version)
  set(file ${PROJECT_SOURCE_DIR}/Base/version.h)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  foreach(part Major Minor)
    file(STRINGS ${file} line REGEX "^constexpr int32_t kVTVersion${part} = [0-9]+;")
    if(NOT line MATCHES "= ([0-9]+)")
      message(FATAL_ERROR "${file} states no kVTVersion${part}")
    endif()
    string(TOUPPER ${part} PART)
    set(VT_VERSION_${PART} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${PART} ${CMAKE_MATCH_1})
  endforeach()
  set(VT_VERSION ${MAJOR}.${MINOR} PARENT_SCOPE)
endfunction()

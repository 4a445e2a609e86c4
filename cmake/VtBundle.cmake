# vt_stage_bundle(<target> NAME <name> EXTENSION <ext> [DESTINATION <dir>] [IDENTIFIER <id>]
#                 [PACKAGE_TYPE <type>] [EXECUTABLE <file name>] [INFO_PLIST <file>] [RESOURCES <file>...]
#                 [RESOURCE_DIRS <dir>...] [RESOURCE_SUBDIRS <dir>=<sub>...] [FRAMEWORKS <shared library target>...])
#
# Stages the module <target> as the bundle folder <DESTINATION>/<name>.<ext>:
#   Contents/Info.plist      CFBundleExecutable = the target's file name (e.g. <name>.so), CFBundleIdentifier
#                            (default com.vantrel.<name>), CFBundleName, CFBundlePackageType (default BNDL);
#                            INFO_PLIST names a template to use instead (configure_file with @VT_BUNDLE_*@:
#                            VT_BUNDLE_EXECUTABLE, VT_BUNDLE_IDENTIFIER, VT_BUNDLE_NAME, VT_BUNDLE_PACKAGE_TYPE)
#   Contents/MacOS/<file>    the built module or program, copied after every build of <target>; EXECUTABLE
#                            names the copy (default: the target's file name), e.g. "Audio Tonevarium"
#   Contents/Resources/...   RESOURCES files and the contents of RESOURCE_DIRS folders; RESOURCE_SUBDIRS copies
#                            the contents of <dir> into Contents/Resources/<sub>
#   Contents/Frameworks/...  the FRAMEWORKS shared libraries the executable links, found through a run path
#                            relative to the executable (staged copies carry no other), so a copy of the
#                            bundle runs wherever it is put, and only on what it carries;
#                            a library loaded twice by one process is one library (same name), so bundles
#                            that each carry one share its state
# DESTINATION defaults to ${PROJECT_BINARY_DIR}/bundles, the folder where the plug-in bundles sit side by side.
# Building <target> stages the executable; the target <target>_bundle (part of ALL) stages everything and is
# what tests that load the bundle depend on. The bundle folder is left in the target property VT_BUNDLE_DIR.

set(VT_STAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VtStage.cmake)

function(vt_stage_bundle target)
  cmake_parse_arguments(ARG "" "NAME;EXTENSION;DESTINATION;IDENTIFIER;PACKAGE_TYPE;EXECUTABLE;INFO_PLIST"
                        "RESOURCES;RESOURCE_DIRS;RESOURCE_SUBDIRS;FRAMEWORKS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_EXTENSION)
    message(FATAL_ERROR "vt_stage_bundle(${target}): NAME and EXTENSION are required")
  endif()
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${PROJECT_BINARY_DIR}/bundles)
  endif()
  if(NOT ARG_IDENTIFIER)
    set(ARG_IDENTIFIER com.vantrel.${ARG_NAME})
  endif()
  if(NOT ARG_PACKAGE_TYPE)
    set(ARG_PACKAGE_TYPE BNDL)
  endif()
  set(bundle ${ARG_DESTINATION}/${ARG_NAME}.${ARG_EXTENSION})
  set(contents ${bundle}/Contents)

  if(ARG_EXECUTABLE)
    set(VT_BUNDLE_EXECUTABLE "${ARG_EXECUTABLE}")
  else()
    set(VT_BUNDLE_EXECUTABLE "$<TARGET_FILE_NAME:${target}>")
  endif()
  set(VT_BUNDLE_IDENTIFIER ${ARG_IDENTIFIER})
  set(VT_BUNDLE_NAME ${ARG_NAME})
  set(VT_BUNDLE_PACKAGE_TYPE ${ARG_PACKAGE_TYPE})
  if(ARG_INFO_PLIST)
    file(READ ${ARG_INFO_PLIST} template)
    string(CONFIGURE "${template}" plist @ONLY)
  else()
    set(plist "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\">
<dict>
  <key>CFBundleExecutable</key>
  <string>${VT_BUNDLE_EXECUTABLE}</string>
  <key>CFBundleIdentifier</key>
  <string>${VT_BUNDLE_IDENTIFIER}</string>
  <key>CFBundleInfoDictionaryVersion</key>
  <string>6.0</string>
  <key>CFBundleName</key>
  <string>${VT_BUNDLE_NAME}</string>
  <key>CFBundlePackageType</key>
  <string>${VT_BUNDLE_PACKAGE_TYPE}</string>
</dict>
</plist>
")
  endif()
  file(GENERATE OUTPUT ${contents}/Info.plist CONTENT "${plist}")

  set(rpath "")
  if(ARG_FRAMEWORKS)
    set(rpath "$ORIGIN/../Frameworks")
    set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH "${rpath}")
  endif()
  set(copy_exe ${CMAKE_COMMAND} -E make_directory ${contents}/MacOS
      COMMAND ${CMAKE_COMMAND} -DFROM=$<TARGET_FILE:${target}> "-DTO=${contents}/MacOS/${VT_BUNDLE_EXECUTABLE}"
              "-DRPATH=${rpath}" -P ${VT_STAGE_SCRIPT})
  if(ARG_FRAMEWORKS)
    list(APPEND copy_exe COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Frameworks)
    foreach(lib IN LISTS ARG_FRAMEWORKS)
      list(APPEND copy_exe COMMAND ${CMAKE_COMMAND} -DFROM=$<TARGET_FILE:${lib}>
                   -DTO=${contents}/Frameworks/$<TARGET_FILE_NAME:${lib}> -P ${VT_STAGE_SCRIPT})
    endforeach()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${copy_exe} VERBATIM)

  set(copy_resources ${CMAKE_COMMAND} -E make_directory ${contents}/Resources)
  foreach(file IN LISTS ARG_RESOURCES)
    list(APPEND copy_resources COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${contents}/Resources/)
  endforeach()
  foreach(dir IN LISTS ARG_RESOURCE_DIRS)
    list(APPEND copy_resources COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir} ${contents}/Resources)
  endforeach()
  foreach(pair IN LISTS ARG_RESOURCE_SUBDIRS)
    string(FIND "${pair}" "=" eq REVERSE)
    if(eq LESS 1)
      message(FATAL_ERROR "vt_stage_bundle(${target}): RESOURCE_SUBDIRS wants <dir>=<sub>, not '${pair}'")
    endif()
    string(SUBSTRING "${pair}" 0 ${eq} dir)
    math(EXPR eq "${eq} + 1")
    string(SUBSTRING "${pair}" ${eq} -1 sub)
    list(APPEND copy_resources COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir} ${contents}/Resources/${sub})
  endforeach()
  add_custom_target(${target}_bundle ALL COMMAND ${copy_exe} COMMAND ${copy_resources} VERBATIM)
  add_dependencies(${target}_bundle ${target})
  set_target_properties(${target} PROPERTIES VT_BUNDLE_DIR ${bundle})
endfunction()

# vt_copy_bundle(<target> NAME <copy target> DESTINATION <dir>)
#
# Copies the bundle that vt_stage_bundle staged for <target> into <dir>, after every staging of it:
# for trees that hold a deliverable beside others, as tests build them.
function(vt_copy_bundle target)
  cmake_parse_arguments(ARG "" "NAME;DESTINATION" "" ${ARGN})
  get_target_property(bundle ${target} VT_BUNDLE_DIR)
  if(NOT ARG_NAME OR NOT ARG_DESTINATION OR NOT bundle)
    message(FATAL_ERROR "vt_copy_bundle(${target}): a staged bundle, NAME and DESTINATION are required")
  endif()
  get_filename_component(leaf "${bundle}" NAME)
  add_custom_target(${ARG_NAME} ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${ARG_DESTINATION}/${leaf}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${bundle}" "${ARG_DESTINATION}/${leaf}" VERBATIM)
  add_dependencies(${ARG_NAME} ${target}_bundle)
endfunction()

# cmake -DSOURCE=<tree> -DWORK=<folder> -P catalogue_mistakes.cmake
#
# The mistakes a row of the effect catalogue can make, each made once in a copy of the tree's
# Effects/catalogue.def and read the way the build reads it (cmake/VtCheckCatalogue.cmake): a
# mistake must stop the reader with a message that names the file, the row's line and its display
# name, then what is wrong; the copies that make no mistake must pass.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE}/Effects/catalogue.def catalogue)
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# case(<name> <text of the catalogue> <the same text with the mistake> <what the message says after
# the row's name, a regular expression; empty: the copy must pass>); the rows' files are looked for in
# ${tree}, by default the source tree.
function(case name old new expected)
  if(NOT tree)
    set(tree ${SOURCE})
  endif()
  string(FIND "${catalogue}" "${old}" at)
  if(at LESS 0)
    set(failures "${failures}\n${name}: the catalogue no longer holds the text this case changes: ${old}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "${old}" "${new}" text "${catalogue}")
  set(copy ${WORK}/${name}.def)
  file(WRITE ${copy} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DVT_CATALOGUE_FILE=${copy} -DVT_SOURCE_ROOT=${tree}
                          -P ${SOURCE}/cmake/VtCheckCatalogue.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      set(failures "${failures}\n${name}: a copy without a mistake was refused: ${said}" PARENT_SCOPE)
    endif()
    return()
  endif()
  # The row the mistake is in: the last VT_EFFECT( before it, its line and (in the copy) its name.
  string(SUBSTRING "${catalogue}" 0 ${at} before)
  string(FIND "${before}" "VT_EFFECT(" row REVERSE)
  string(SUBSTRING "${before}" 0 ${row} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 1")
  string(SUBSTRING "${text}" ${row} -1 rest)
  string(REGEX MATCH "^VT_EFFECT\\([^\"]*\"([^\"]*)\"" ignored "${rest}")
  set(pattern "${name}\\.def:${line}: the row of \"${CMAKE_MATCH_1}\" \\([A-Za-z]+\\) ${expected}")
  if(result EQUAL 0)
    set(failures "${failures}\n${name}: the mistake passed" PARENT_SCOPE)
  elseif(NOT said MATCHES "${pattern}")
    set(failures "${failures}\n${name}: the message does not say /${pattern}/: ${said}" PARENT_SCOPE)
  endif()
endfunction()

case(as_it_stands "VT_EFFECT(" "VT_EFFECT(" "")
case(longest_name "\"Vantrel Tone Eliminator\"" "\"Vantrel Tone Eliminator Delux\"" "")

case(unique_id_twice "\"vthp\", \"one CBiQuadFilter (high pass)\",          RemoveLowsUnitEntry,     \"vthp\""
     "\"vths\", \"one CBiQuadFilter (high pass)\",          RemoveLowsUnitEntry,     \"vths\""
     "has the unique ID \"vths\" of the row of \"Vantrel Adjust Highs\" \\(line [0-9]+\\); each row needs its own")
case(unit_entry_twice "RemoveLowsUnitEntry" "RemoveHighsUnitEntry"
     "has the Audio Unit entry \"RemoveHighsUnitEntry\" of the row of \"Vantrel Remove Highs\"")
case(unit_subtype_not_the_id "RemoveLowsUnitEntry,     \"vthp\"" "RemoveLowsUnitEntry,     \"vtlp\""
     "has the Audio Unit subtype \"vtlp\"; it is the unique ID, \"vthp\"")
case(vst_bundle_twice "VantrelHighPass," "vantrellowpass,"
     "has the VST bundle \"vantrellowpass\" of the row of \"Vantrel Remove Highs\"")
case(display_name_twice "\"Vantrel Remove Lows\"" "\"Vantrel Remove Highs\""
     "has the display name \"Vantrel Remove Highs\" of the row of \"Vantrel Remove Highs\"")
case(class_twice "CHighPass," "CLowPass,"
     "has the class \"CLowPass\" of the row of \"Vantrel Remove Highs\"")
case(audiosuite_position_twice "VantrelHighPass,       6," "VantrelHighPass,       5,"
     "has the AudioSuite position \"5\" of the row of \"Vantrel Remove Highs\"")
case(audiosuite_position_gap "VantrelHighPass,       6," "VantrelHighPass,       99,"
     "has the AudioSuite position 99, past the [0-9]+ rows with a creator")
case(audiosuite_creator_without_position "0,                         ," "0, NewParametricProcess,"
     "names the AudioSuite creator NewParametricProcess but no AudioSuite position")
case(display_name_too_long "\"Vantrel Tone Eliminator\"" "\"Vantrel Tone Eliminator Deluxe\""
     "has a display name of 30 characters; the effect holds 1 to 29")
case(unique_id_of_five "\"vtte\", \"one CToneRemove (up to 20 harmonics)\",   ToneEliminatorUnitEntry, \"vtte\""
     "\"vttee\", \"one CToneRemove (up to 20 harmonics)\",   ToneEliminatorUnitEntry, \"vttee\""
     "has the unique ID \"vttee\"; a four-character code it must be")
case(help_id_out_of_order "7,  \"effects/remove-highs.html\"" "8,  \"effects/remove-highs.html\""
     "has the help ID \"8\"; a row's help ID is its place in the catalogue plus 2, here 7")
case(help_page_missing "\"effects/swirl.html\"" "\"effects/swirly.html\""
     "names the help page \"effects/swirly.html\", which is not in Resources/Help/Pages")
case(help_page_without_description "\"effects/swirl.html\"" "\"info.html\""
     "has the help page \"info.html\", which says nothing of the effect for the list of effects")
case(definition_missing "CHighPass,       RemoveLows," "CHighPass,       RemoveLow,"
     "names the definition Effects/RemoveLow.h, which does not exist")
case(help_page_twice "\"effects/tone-eliminator.html\"" "\"effects/swirl.html\""
     "has the help page \"effects/swirl.html\" of the row of \"Vantrel Swirl\" \\(line [0-9]+\\); each row needs its own")

# Pages that differ only in case are one file on a Mac volume: a tree that holds both is refused.
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
file(COPY ${SOURCE}/Base ${SOURCE}/Effects DESTINATION ${tree})
file(COPY ${SOURCE}/Resources/Help/Pages DESTINATION ${tree}/Resources/Help)
file(COPY_FILE ${SOURCE}/Resources/Help/Pages/effects/swirl.html ${tree}/Resources/Help/Pages/effects/Swirl.html)
case(help_page_twice_but_for_case "\"effects/tone-eliminator.html\"" "\"effects/Swirl.html\""
     "has the help page \"effects/Swirl.html\" of the row of \"Vantrel Swirl\" \\(line [0-9]+\\); each row needs its own")
case(help_page_of_its_own_in_that_tree "VT_EFFECT(" "VT_EFFECT(" "")
unset(tree)

if(failures)
  message(FATAL_ERROR "the catalogue's rules:${failures}")
endif()

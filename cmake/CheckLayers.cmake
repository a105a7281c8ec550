# Checks that every folder uses only the folders below it, as the table in
# docs/layers.md says.
#
#   cmake -DROOT=<tree> -DRULES=<layers.md> [-DLINKS=<links file>] -P CheckLayers.cmake
#
# Includes: every `#include "folder/..."` in the sources below ROOT/<folder>.
# Links: LINKS holds one line per library link between our targets, as
# written at configure time by tw_write_layer_links (LayerLinks.cmake):
#   <folder> <target> <linked folder or "-"> <linked target>
# Prints each wrong-way use and fails when there is one.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT RULES)
  message(FATAL_ERROR "CheckLayers: ROOT and RULES are required")
endif()

# The table: "| folder | yes/no | uses... |".
file(STRINGS ${RULES} rows REGEX "^\\|[ ]*[A-Za-z]+[ ]*\\|[ ]*(yes|no)[ ]*\\|")
set(folders "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\|[ ]*([A-Za-z]+)[ ]*\\|[ ]*(yes|no)[ ]*\\|(.*)\\|[ ]*$" matched "${row}")
  if(NOT matched)
    message(FATAL_ERROR "CheckLayers: cannot read the row '${row}'")
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(qt_${folder} ${CMAKE_MATCH_2})
  string(STRIP "${CMAKE_MATCH_3}" uses)
  string(REPLACE " " ";" uses "${uses}")
  set(uses_${folder} ${uses})
  list(APPEND folders ${folder})
endforeach()
if(NOT folders)
  message(FATAL_ERROR "CheckLayers: no layer table in ${RULES}")
endif()

set(faults 0)

# Prints one wrong-way use and counts it.
function(fault text)
  message("${text}")
  math(EXPR count "${faults} + 1")
  set(faults ${count} PARENT_SCOPE)
endfunction()

# Reports `what` when `folder` may not use `other`.
function(check_use folder other what)
  if(NOT (folder STREQUAL other OR "*" IN_LIST uses_${folder} OR other IN_LIST uses_${folder}))
    fault("${what} (${folder} may not use ${other})")
    set(faults ${faults} PARENT_SCOPE)
  endif()
endfunction()

foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c
    ${ROOT}/${folder}/*.y ${ROOT}/${folder}/*.l)
  foreach(source IN LISTS sources)
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "include[ \t]*[\"<](([A-Za-z]+)/[^\">]*)" matched "${line}")
      set(header ${CMAKE_MATCH_1})
      set(other ${CMAKE_MATCH_2})
      if(NOT other IN_LIST folders)
        continue()
      endif()
      check_use(${folder} ${other} "wrong-way include: ${source} includes ${header}")
    endforeach()
  endforeach()
endforeach()

if(LINKS)
  file(STRINGS ${LINKS} links)
  foreach(link IN LISTS links)
    string(REPLACE " " ";" fields "${link}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
      message(FATAL_ERROR "CheckLayers: cannot read the link '${link}'")
    endif()
    list(GET fields 0 folder)
    list(GET fields 1 target)
    list(GET fields 2 other)
    list(GET fields 3 linked)
    if(NOT folder IN_LIST folders)
      continue()
    endif()
    if(linked MATCHES "^Qt[0-9]*::" AND qt_${folder} STREQUAL "no")
      fault("wrong-way link: ${target} (${folder}) links ${linked} (${folder} is plain C++ without Qt)")
    endif()
    if(other STREQUAL "-" OR NOT other IN_LIST folders)
      continue()
    endif()
    check_use(${folder} ${other} "wrong-way link: ${target} (${folder}) links ${linked}")
  endforeach()
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} use(s) against the layers of ${RULES}")
endif()
message("layers kept")

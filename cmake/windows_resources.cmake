# Windows resources of the programs, compiled by windres: a version resource
# for each, and for the editor its icon and manifest.
#   quillmoor_windows_resources(TARGET "DESCRIPTION" [EXTRA RC LINES...])
if(WIN32)
  enable_language(RC)
endif()

function(quillmoor_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(resource_name ${target})
  set(resource_description "${description}")
  string(REPLACE ";" "\n" resource_extra "${ARGN}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

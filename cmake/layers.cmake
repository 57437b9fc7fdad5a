# Checks that keep the layers as the links describe them, run at the end of configure.

# Every library of ours is linked by its mirth:: name. CMake refuses a :: name that is no target
# (policy CMP0028), and with CMAKE_LINK_LIBRARIES_ONLY_TARGETS a bare word that is no target, so a
# misspelt link fails to configure instead of turning into -lsomething; this refuses the bare
# spelling of a real library, which would slip past both once it was misspelt.
function(mirth_check_links)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${here})
    list(APPEND dirs ${below})
  endwhile()
  set(bare "")
  foreach(target ${targets})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link ${links})
        # PRIVATE links of a static library reach its users as $<LINK_ONLY:name>.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(TARGET mirth::${link})
          list(APPEND bare "${target} links ${link}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(bare)
    list(REMOVE_DUPLICATES bare)
    string(REPLACE ";" "\n  " bare "${bare}")
    message(FATAL_ERROR "link our libraries by their mirth:: names:\n  ${bare}")
  endif()
endfunction()

# mirth_forbid_include(HEADER FILE...): configure fails when one of the files includes HEADER
# (spelt as it is included, e.g. settings/store.h). For rules between the parts of one library,
# where include directories cannot draw the line; each file is watched, so editing it configures
# again.
function(mirth_forbid_include header)
  string(REPLACE "." "\\." pattern "${header}")
  foreach(file ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?${pattern}[>\"]")
    if(hits)
      message(FATAL_ERROR "${file} must not include ${header}")
    endif()
  endforeach()
endfunction()

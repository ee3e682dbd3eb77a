# libansilove (Debian libansilove-dev, which ships no pkg-config file) for the tools that draw
# screens in the VGA font: the imported target zarox::ansilove where it is installed, and
# zarox_ansilove_png, the one way those tools draw a screen image (tools/ansilove_png). A tool
# checks for the target and is left out without it. Included from each tool's folder; the
# targets are made once.
if(TARGET zarox::ansilove)
  return()
endif()
find_path(ANSILOVE_INCLUDE_DIR ansilove.h)
find_library(ANSILOVE_LIBRARY ansilove)
if(NOT ANSILOVE_INCLUDE_DIR OR NOT ANSILOVE_LIBRARY)
  return()
endif()
add_library(zarox::ansilove UNKNOWN IMPORTED GLOBAL)
set_target_properties(zarox::ansilove PROPERTIES IMPORTED_LOCATION "${ANSILOVE_LIBRARY}"
                                                 INTERFACE_INCLUDE_DIRECTORIES "${ANSILOVE_INCLUDE_DIR}")
add_library(zarox_ansilove_png INTERFACE)
target_include_directories(zarox_ansilove_png INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../tools/ansilove_png)
target_link_libraries(zarox_ansilove_png INTERFACE zarox::ansilove)

# The image table: the screens, converted from their ANSI art (src/screens/art) by
# zarox-ansi2img into one generated source. Editing an .ans file rebuilds the table.
#
# The screens are listed once, as the ids of ScreenId in src/screens/screen_table.h; each id
# names its art file (ScrAppPersonal is art/app_personal.ans). The build reads the ids from
# there in their order and refuses an id without its art file and an art file without its id.
# The generated table checks at compile time that each image stands at its id's value.

set(ZAROX_ART_DIR ${CMAKE_SOURCE_DIR}/src/screens/art)
set(ZAROX_SCREEN_TABLE ${CMAKE_BINARY_DIR}/generated/screen_images.cpp)
set(zarox_screen_table_header ${CMAKE_CURRENT_SOURCE_DIR}/screen_table.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zarox_screen_table_header})

file(STRINGS ${zarox_screen_table_header} zarox_screen_lines REGEX "^ +Scr[A-Za-z]+ = [0-9]+,")
set(ZAROX_SCREEN_IDS "")
foreach(line ${zarox_screen_lines})
  string(REGEX REPLACE "^ +(Scr[A-Za-z]+) = .*" "\\1" screen_id "${line}")
  list(APPEND ZAROX_SCREEN_IDS ${screen_id})
endforeach()
if(NOT ZAROX_SCREEN_IDS)
  message(FATAL_ERROR "No screen ids (\"    ScrName = N,\") found in ${zarox_screen_table_header}")
endif()

set(ZAROX_SCREEN_ART_FILES "")
set(zarox_ansi2img_arguments "")
foreach(screen_id ${ZAROX_SCREEN_IDS})
  string(REGEX REPLACE "^Scr" "" art_name ${screen_id})
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" art_name ${art_name})
  string(TOLOWER ${art_name} art_name)
  set(art_file ${ZAROX_ART_DIR}/${art_name}.ans)
  if(NOT EXISTS ${art_file})
    message(FATAL_ERROR "Screen art ${art_file} is missing: every screen of ScreenId "
                        "(${screen_id} here) must be drawn before the program builds")
  endif()
  list(APPEND ZAROX_SCREEN_ART_FILES ${art_file})
  list(APPEND zarox_ansi2img_arguments ${screen_id}=${art_file})
endforeach()
file(GLOB zarox_art_present ${ZAROX_ART_DIR}/*.ans)
foreach(art_file ${zarox_art_present})
  if(NOT art_file IN_LIST ZAROX_SCREEN_ART_FILES)
    message(FATAL_ERROR "Screen art ${art_file} is no screen of the program: give it its id "
                        "in ScreenId (src/screens/screen_table.h) or take it out of the folder")
  endif()
endforeach()

# A file removed from the art folder re-runs the configuration, which then names it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZAROX_ART_DIR})

add_custom_command(
  OUTPUT ${ZAROX_SCREEN_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND zarox-ansi2img --output ${ZAROX_SCREEN_TABLE} ${zarox_ansi2img_arguments}
  DEPENDS zarox-ansi2img ${ZAROX_SCREEN_ART_FILES}
  COMMENT "Converting the screen art into the image table"
  VERBATIM)
set(ZAROX_GENERATED_SOURCES ${ZAROX_SCREEN_TABLE})

# PNG previews of all the screens in <build>/previews (cmake --build . -t screen-previews).
if(TARGET zarox-preview)
  set(zarox_previews "")
  foreach(art_file ${ZAROX_SCREEN_ART_FILES})
    get_filename_component(art_name ${art_file} NAME_WE)
    set(preview ${CMAKE_BINARY_DIR}/previews/${art_name}.png)
    add_custom_command(
      OUTPUT ${preview}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/previews
      COMMAND zarox-preview ${art_file} ${preview}
      DEPENDS zarox-preview ${art_file}
      VERBATIM)
    list(APPEND zarox_previews ${preview})
  endforeach()
  add_custom_target(screen-previews DEPENDS ${zarox_previews})
endif()

# The image table: the eleven screens, converted from their ANSI art (src/screens/art) by
# zarox-ansi2img into one generated source. Editing an .ans file rebuilds the table.

set(ZAROX_ART_DIR ${CMAKE_SOURCE_DIR}/src/screens/art)
set(ZAROX_SCREEN_TABLE ${CMAKE_BINARY_DIR}/generated/screen_images.cpp)

# Image id and art file, in table order (src/screens/screen_table.h).
set(ZAROX_SCREEN_ART
  ScrMainMenu main_menu
  ScrRoster roster
  ScrAppAsset app_asset
  ScrAppPersonal app_personal
  ScrAppDone app_done
  ScrAppDistro app_distro
  ScrAppCoder app_coder
  ScrAppIntro app_intro
  ScrAppArtist app_artist
  ScrAbout about
  ScrMusic music)

set(ZAROX_SCREEN_ART_FILES "")
set(zarox_ansi2img_arguments "")
list(LENGTH ZAROX_SCREEN_ART zarox_art_length)
math(EXPR zarox_art_last "${zarox_art_length} - 1")
foreach(index RANGE 0 ${zarox_art_last} 2)
  math(EXPR name_index "${index} + 1")
  list(GET ZAROX_SCREEN_ART ${index} screen_id)
  list(GET ZAROX_SCREEN_ART ${name_index} art_name)
  set(art_file ${ZAROX_ART_DIR}/${art_name}.ans)
  if(NOT EXISTS ${art_file})
    message(FATAL_ERROR "Screen art ${art_file} is missing: every one of the eleven "
                        "screens (${screen_id} here) must be drawn before the program builds")
  endif()
  list(APPEND ZAROX_SCREEN_ART_FILES ${art_file})
  list(APPEND zarox_ansi2img_arguments ${screen_id}=${art_file})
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

# PNG previews of all eleven screens in <build>/previews (cmake --build . -t screen-previews).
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

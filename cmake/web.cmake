# The browser build (emcmake cmake, Debian's emscripten): the program's layers as the terminal
# program has them, with the browser platform and audio output in place of the terminal's and
# SDL's, compiled to WebAssembly into a folder of static files, <build>/site.
# scripts/build-web.sh prepares what it needs and runs it:
#   ZAROX_WEB_DEPS        libbinio and AdPlug compiled for WebAssembly (include/, lib/)
#   ZAROX_VGA_ATLAS_TOOL  the native zarox-vga-atlas, which draws the font through libansilove
#   ZAROX_TRANSLIT_TOOL   the native zarox-web-translit, the terminal's transliteration as a table
# The build-time tools that need no library (the art converter, the tune compiler) are
# compiled with emscripten too and run under node on the host's files.

set(ZAROX_WEB_DEPS "" CACHE PATH "libbinio and AdPlug compiled for WebAssembly")
set(ZAROX_VGA_ATLAS_TOOL "" CACHE FILEPATH "the native zarox-vga-atlas")
set(ZAROX_TRANSLIT_TOOL "" CACHE FILEPATH "the native zarox-web-translit")
foreach(library adplug binio)
  if(NOT EXISTS "${ZAROX_WEB_DEPS}/lib/lib${library}.a")
    message(FATAL_ERROR "ZAROX_WEB_DEPS must hold libbinio and AdPlug for WebAssembly "
                        "(scripts/build-web.sh builds them)")
  endif()
endforeach()
if(NOT EXISTS "${ZAROX_VGA_ATLAS_TOOL}" OR NOT EXISTS "${ZAROX_TRANSLIT_TOOL}")
  message(FATAL_ERROR "ZAROX_VGA_ATLAS_TOOL and ZAROX_TRANSLIT_TOOL must name the native "
                      "zarox-vga-atlas and zarox-web-translit (scripts/build-web.sh builds them)")
endif()

# -O2 (not Release's -O3): as fast here, and smaller.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-O2")
# The program's two abnormal ends unwind as an exception.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# What the layers link, for WebAssembly: AdPlug and libbinio from ZAROX_WEB_DEPS; SDL, libsoxr
# and threads are not used here (SDL's output is left out below, the page has one thread, and
# the resampler is built without libsoxr, see below).
add_library(PkgConfig::ADPLUG INTERFACE IMPORTED)
target_include_directories(PkgConfig::ADPLUG SYSTEM INTERFACE
  ${ZAROX_WEB_DEPS}/include ${ZAROX_WEB_DEPS}/include/libbinio)
target_link_libraries(PkgConfig::ADPLUG INTERFACE
  ${ZAROX_WEB_DEPS}/lib/libadplug.a ${ZAROX_WEB_DEPS}/lib/libbinio.a)
add_library(PkgConfig::SOXR INTERFACE IMPORTED)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
add_library(Threads::Threads INTERFACE IMPORTED)
file(STRINGS ${ZAROX_WEB_DEPS}/lib/pkgconfig/libbinio.pc BINIO_VERSION REGEX "^Version:")
string(REGEX REPLACE "^Version: *" "" BINIO_VERSION "${BINIO_VERSION}")

add_subdirectory(tools/ansi2img)
add_subdirectory(tools/tunec)
foreach(tool zarox-ansi2img zarox-tunec)
  target_link_options(${tool} PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
    -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node)
endforeach()
add_subdirectory(tunes)
add_subdirectory(src)
# The layers' header checks are the native build's; here they would only cost build time.
get_property(zarox_layers GLOBAL PROPERTY ZAROX_LAYER_TARGETS)
foreach(layer ${zarox_layers})
  if(TARGET ${layer}_headers)
    set_target_properties(${layer}_headers PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endforeach()

# The terminal's and SDL's backends and the terminal's main give way to the browser's.
foreach(target zarox_console zarox_music)
  get_target_property(zarox_layer_sources ${target} SOURCES)
  list(FILTER zarox_layer_sources EXCLUDE REGEX "(^|/)(terminal_|sdl_)[^/]*\\.cpp$")
  set_target_properties(${target} PROPERTIES SOURCES "${zarox_layer_sources}")
endforeach()

set(ZAROX_VGA_FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/vga_font.cpp)
add_custom_command(
  OUTPUT ${ZAROX_VGA_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${ZAROX_VGA_ATLAS_TOOL} ${ZAROX_VGA_FONT_SOURCE}
  DEPENDS ${ZAROX_VGA_ATLAS_TOOL}
  COMMENT "Drawing the VGA font atlas"
  VERBATIM)
set(ZAROX_TRANSLIT_SOURCE ${CMAKE_BINARY_DIR}/generated/typed_transliterations.cpp)
add_custom_command(
  OUTPUT ${ZAROX_TRANSLIT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${ZAROX_TRANSLIT_TOOL} ${ZAROX_TRANSLIT_SOURCE}
  DEPENDS ${ZAROX_TRANSLIT_TOOL}
  COMMENT "Writing the transliteration table of typed text"
  VERBATIM)
# The console layer's folder sees these rules only through a target of this one.
add_custom_target(zarox-web-tables DEPENDS ${ZAROX_VGA_FONT_SOURCE} ${ZAROX_TRANSLIT_SOURCE})
add_dependencies(zarox_console zarox-web-tables)
target_sources(zarox_console PRIVATE ${CMAKE_SOURCE_DIR}/src/console/browser_platform.cpp
  ${ZAROX_VGA_FONT_SOURCE} ${ZAROX_TRANSLIT_SOURCE})
target_sources(zarox_music PRIVATE ${CMAKE_SOURCE_DIR}/src/music/browser_audio_output.cpp)
# The page plays at the chip's own rate and the browser converts it to the device's, so the
# tune player's resampler only ever passes samples through: it is built with that path alone,
# without libsoxr (whose casted function pointers would need emscripten's emulation of them,
# which makes every indirect call dearer, the chip's included).
target_compile_definitions(zarox_music PRIVATE ZAROX_RESAMPLER_WITHOUT_SOXR)
set_target_properties(zarox PROPERTIES SOURCES ${CMAKE_SOURCE_DIR}/src/shell/browser_main.cpp)

set(ZAROX_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
# The facts the page shares with the program, written for it from their one place: the tune
# files to fetch (tunes/CMakeLists.txt) and the chip's rate, the program's output rate here
# (kOplRateHz, src/music/opl_chip.h).
file(STRINGS ${CMAKE_SOURCE_DIR}/src/music/opl_chip.h zarox_chip_rate
  REGEX "^inline constexpr int kOplRateHz = [0-9]+;")
string(REGEX REPLACE "^.* = ([0-9]+).*$" "\\1" zarox_chip_rate "${zarox_chip_rate}")
if(NOT zarox_chip_rate MATCHES "^[0-9]+$")
  message(FATAL_ERROR "kOplRateHz not found in src/music/opl_chip.h")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/music/opl_chip.h)
list(JOIN ZAROX_TUNE_MODULES "', '" zarox_page_tunes)
set(ZAROX_PAGE_FACTS ${CMAKE_BINARY_DIR}/generated/zarox_facts.js)
file(CONFIGURE OUTPUT ${ZAROX_PAGE_FACTS} CONTENT
"// Generated by the build from tunes/CMakeLists.txt and src/music/opl_chip.h.
var zaroxFacts = { tunes: ['${zarox_page_tunes}'], chipRateHz: ${zarox_chip_rate} };
")
target_link_options(zarox PRIVATE
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['zarox_wait_key']" -sASYNCIFY_STACK_SIZE=65536
  # The chip never waits, and is called only from the page's audio pump: left as it is, not
  # made ready to suspend (its indirect calls would make it so).
  "-sASYNCIFY_REMOVE=['OPL3_*','CNemuopl::*']"
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  "-sEXPORTED_FUNCTIONS=['_main','_zarox_audio_render']"
  --js-library ${ZAROX_WEB_DIR}/zarox_library.js
  # SHELL: keeps the second --pre-js, which CMake would drop as a repeated option.
  "SHELL:--pre-js ${ZAROX_PAGE_FACTS}" "SHELL:--pre-js ${ZAROX_WEB_DIR}/zarox_page.js")
set_property(TARGET zarox APPEND PROPERTY LINK_DEPENDS
  ${ZAROX_WEB_DIR}/zarox_library.js ${ZAROX_PAGE_FACTS} ${ZAROX_WEB_DIR}/zarox_page.js)

# The site: the page, its scripts, the module and the tunes, nothing else.
set(ZAROX_SITE_DIR ${CMAKE_BINARY_DIR}/site)
add_custom_target(zarox-site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAROX_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${ZAROX_WEB_DIR}/index.html $<TARGET_FILE_DIR:zarox>/zarox.js $<TARGET_FILE_DIR:zarox>/zarox.wasm
    ${ZAROX_TUNE_FILES} ${ZAROX_SITE_DIR}
  DEPENDS zarox zarox-tunes ${ZAROX_WEB_DIR}/index.html
  COMMENT "Gathering the page into ${ZAROX_SITE_DIR}"
  VERBATIM)

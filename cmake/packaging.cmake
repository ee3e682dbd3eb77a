# Installing, as Debian lays out games (cmake --install), and the Debian package made from
# that (cpack -G DEB, or cpack alone):
#
#   games/zarox                        the program
#   share/games/zarox/zrx-info.da1..4  its tunes (tunes/CMakeLists.txt), found from the program's
#                                      own path
#   share/man/man6/zarox.6.gz          its manual page
#   share/doc/zarox/                   copyright and changelog, as Debian wants them

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian compresses manual pages and changelogs with gzip -9n (no name, no time stamp), so that
# the package is the same from one build to the next.
set(ZAROX_GZIPPED "")
foreach(source docs/zarox.6 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/${source} ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND ZAROX_GZIPPED ${output})
endforeach()
add_custom_target(zarox-docs ALL DEPENDS ${ZAROX_GZIPPED})

install(TARGETS zarox RUNTIME DESTINATION games)
install(FILES ${ZAROX_TUNE_FILES} DESTINATION share/games/zarox)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zarox.6.gz DESTINATION share/man/man6)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION share/doc/zarox)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarox '98 developers <maintainers@users.noreply.c-seed-834d209b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "information and membership program of the art group Zarox, '98")
# The long description under the summary, one paragraph (CPack indents it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "An 80x25 screen of code page 437 text in the 16 PC colours,
in a terminal, driven by the keyboard alone: the group's newsletter,
a membership application saved as a text file, a scrolling member
list, and four HSC-Tracker tunes played on an emulated OPL2 FM chip
behind every screen.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies worked out from the program's own libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# Every C++ source file in the tree is named in a source list: a file added to a folder but to
# no list stops the configuration, instead of lying there unbuilt. The lists themselves are
# written out; this only reads the folders to find files missing from them. A file counts as
# listed when its name (with or without .cpp) is a word of a CMakeLists.txt in its folder or a
# folder above it, or of a file in cmake/ (so targets built only in some configurations, or
# only when their packages are there, count too).
function(zarox_check_sources_listed)
  file(GLOB_RECURSE present RELATIVE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.cpp
    ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/tools/*.cpp)
  file(GLOB cmake_files ${CMAKE_SOURCE_DIR}/cmake/*.cmake)
  set(shared_text "")
  foreach(cmake_file ${cmake_files})
    file(READ ${cmake_file} text)
    string(APPEND shared_text "\n${text}")
  endforeach()
  set(unlisted "")
  foreach(file ${present})
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(dir ${file} DIRECTORY)
    set(lists_text "${shared_text}")
    while(TRUE)
      if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
        file(READ ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt text)
        string(APPEND lists_text "\n${text}")
      endif()
      if(dir STREQUAL "")
        break()
      endif()
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    if(NOT lists_text MATCHES "(^|[^A-Za-z0-9_])${name}(\\.cpp)?([^A-Za-z0-9_.]|\\.cpp|$)")
      list(APPEND unlisted ${file})
    endif()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " unlisted_lines)
    message(FATAL_ERROR "These sources are in no source list; add each to the list in its "
                        "folder's CMakeLists.txt:\n  ${unlisted_lines}")
  endif()
endfunction()

# cmake -DGROFF=<groff> -DPAGE=<page> -P check_groff.cmake: fails when groff, with every
# warning on, says anything about the mdoc page (groff's exit status does not tell).
execute_process(COMMAND ${GROFF} -ww -mdoc -z ${PAGE}
  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE}:\n${said}")
endif()

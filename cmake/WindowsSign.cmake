# Signs every program and DLL of the staged Windows folder, run by
# cmake/WindowsPackage.cmake after stripping and before the files are listed:
#   cmake -DSTAGE=<staged folder> -DSIGN_CONFIG=<file setting SIGN_ARGV> -P WindowsSign.cmake
# SIGN_ARGV is the SIGN_COMMAND cache variable split into words; each file is
# given to it as its last argument and signed in place. A command that fails
# stops the build: an unsigned file must not ship among signed ones.

if(NOT IS_DIRECTORY "${STAGE}" OR NOT EXISTS "${SIGN_CONFIG}")
  message(FATAL_ERROR "usage: cmake -DSTAGE=<folder> -DSIGN_CONFIG=<file> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
include("${SIGN_CONFIG}")
if(NOT SIGN_ARGV)
  message(FATAL_ERROR "${SIGN_CONFIG} sets no SIGN_ARGV")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false "${STAGE}/*")
list(FILTER files INCLUDE REGEX "\\.([eE][xX][eE]|[dD][lL][lL])$")
list(SORT files)
foreach(file IN LISTS files)
  execute_process(COMMAND ${SIGN_ARGV} "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Signing ${file} failed (${status}): ${SIGN_ARGV}")
  endif()
endforeach()
list(LENGTH files count)
message(STATUS "Signed ${count} programs and DLLs in ${STAGE}")

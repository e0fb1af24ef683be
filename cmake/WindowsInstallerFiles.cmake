# Lists the staged Windows folder for the installer, run by
# cmake/WindowsPackage.cmake once the folder is stripped and signed, so that
# the sizes are those of the files shipped:
#   cmake -DSTAGE=<staged folder> -DOUT=<file.nsh> -P WindowsInstallerFiles.cmake
# It writes NSIS macros naming every staged file (to install it, and to call a
# macro of the installer's on each: to check, record or delete it), every
# program among them and every folder, and the files' total size for the Apps
# entry. The uninstaller goes through exactly this list and no pattern.

if(NOT IS_DIRECTORY "${STAGE}" OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DSTAGE=<folder> -DOUT=<file.nsh> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
if(NOT files)
  message(FATAL_ERROR "${STAGE} holds no files")
endif()
# The top folder's files first, then each subfolder's together.
list(SORT files)
set(top_files ${files})
list(FILTER top_files EXCLUDE REGEX "/")
list(FILTER files INCLUDE REGEX "/")
list(PREPEND files ${top_files})

# NSIS reads $ as the start of a variable.
function(nsis_quote out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(install "")
set(each_file "")
set(each_program "")
set(each_folder "")
set(folders "")
set(bytes 0)
set(out_path "")
foreach(file IN LISTS files)
  file(SIZE "${STAGE}/${file}" size)
  math(EXPR bytes "${bytes} + ${size}")
  get_filename_component(folder "${file}" DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  string(REPLACE "/" "\\" windows_folder "${folder}")
  if(install STREQUAL "" OR NOT folder STREQUAL out_path)
    set(out_path "${folder}")
    if(folder STREQUAL "")
      string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "  SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
    endif()
  endif()
  nsis_quote(source "${STAGE}/${file}")
  string(APPEND install "  File ${source}\n")
  nsis_quote(name "${windows_file}")
  string(APPEND each_file "  !insertmacro \${MACRO} ${name}\n")
  if(folder STREQUAL "" AND file MATCHES "\\.[eE][xX][eE]$")
    string(APPEND each_program "  !insertmacro \${MACRO} ${name}\n")
  endif()
  # Every folder on the way, so that nested ones are removed too.
  while(NOT folder STREQUAL "")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
# Deepest first: a folder's name sorts after its parent's.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  nsis_quote(name "${windows_folder}")
  string(APPEND each_folder "  !insertmacro \${MACRO} ${name}\n")
endforeach()
math(EXPR kib "(${bytes} + 1023) / 1024")

file(WRITE "${OUT}"
  "; Made from ${STAGE} by ${CMAKE_CURRENT_LIST_FILE}.\n"
  "!define STAGED_SIZE_KB ${kib}\n"
  "!macro RESCUE_INSTALL_FILES\n${install}!macroend\n"
  "; Each staged file's path in the install folder, in the order installed.\n"
  "!macro RESCUE_FOR_EACH_FILE MACRO\n${each_file}!macroend\n"
  "; The programs among them (the top folder's .exe files).\n"
  "!macro RESCUE_FOR_EACH_PROGRAM MACRO\n${each_program}!macroend\n"
  "; The subfolders, deepest first.\n"
  "!macro RESCUE_FOR_EACH_FOLDER MACRO\n${each_folder}!macroend\n")

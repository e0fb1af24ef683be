# Building for Windows. Natively (Qt's installer, MSVC or MinGW) nothing here is
# needed beyond what CMake finds itself; cross-building on Linux, this finds Qt
# for mingw-w64 and runs the programs and tests under wine.

enable_language(RC)

if(MINGW)
  # Address-space randomisation, high-entropy (64-bit) addresses and
  # data-execution prevention: binutils 2.36 and later set them by default,
  # older ones do not. MSVC's linker sets them by default. tests/packaging
  # checks every shipped file for them.
  add_link_options(LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
endif()

set(RESCUE_QT_MINGW_NAME qt-6.4.2-mingw-w64-x86_64)
set(RESCUE_QT_MINGW_DIR ${CMAKE_SOURCE_DIR}/build/${RESCUE_QT_MINGW_NAME}
    CACHE PATH "Where Qt for mingw-w64 is unpacked when cross-building")
set(RESCUE_QT_MINGW_ARCHIVE ${CMAKE_SOURCE_DIR}/../shared/toolchains/${RESCUE_QT_MINGW_NAME}.tar.xz
    CACHE FILEPATH "The Qt for mingw-w64 archive unpacked into RESCUE_QT_MINGW_DIR when that is missing")

if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${RESCUE_QT_MINGW_DIR}/lib/cmake/Qt6 AND EXISTS ${RESCUE_QT_MINGW_ARCHIVE})
    message(STATUS "Unpacking ${RESCUE_QT_MINGW_ARCHIVE}")
    get_filename_component(_parent ${RESCUE_QT_MINGW_DIR} DIRECTORY)
    file(ARCHIVE_EXTRACT INPUT ${RESCUE_QT_MINGW_ARCHIVE} DESTINATION ${_parent})
  endif()
  if(EXISTS ${RESCUE_QT_MINGW_DIR}/lib/cmake/Qt6)
    list(APPEND CMAKE_PREFIX_PATH ${RESCUE_QT_MINGW_DIR})
    list(APPEND CMAKE_FIND_ROOT_PATH ${RESCUE_QT_MINGW_DIR})
  endif()
  find_package(Qt6 6.2 QUIET COMPONENTS Core)
  if(NOT Qt6_FOUND)
    message(FATAL_ERROR
      "No Qt 6 for mingw-w64 found. Put ${RESCUE_QT_MINGW_NAME}.tar.xz in ../shared/toolchains/ "
      "(docs/windows.md says how to build it), or point CMake at a Qt of your own with "
      "-DCMAKE_PREFIX_PATH=<the folder holding lib/cmake/Qt6>.")
  endif()
  get_filename_component(RESCUE_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)

  # What a program needs beside it at run time, besides Qt's own DLLs.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                  OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                  OUTPUT_VARIABLE _libwinpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(RESCUE_MINGW_RUNTIME_DLLS ${_libstdcxx} ${_libgcc} ${_libwinpthread})
  foreach(_dll ${RESCUE_MINGW_RUNTIME_DLLS})
    if(NOT IS_ABSOLUTE ${_dll} OR NOT EXISTS ${_dll})
      message(FATAL_ERROR "The mingw-w64 runtime DLL ${_dll} was not found")
    endif()
  endforeach()

  # Where cmake/WindowsPackage.cmake makes the distribution; tests/packaging
  # checks it there.
  set(RESCUE_WIN_NAME RescueClient-${PROJECT_VERSION}-win64)
  set(RESCUE_WIN_STAGE_PARENT ${CMAKE_BINARY_DIR}/windows-dist)
  set(RESCUE_WIN_STAGE ${RESCUE_WIN_STAGE_PARENT}/${RESCUE_WIN_NAME})
  set(RESCUE_WIN_ZIP ${CMAKE_BINARY_DIR}/${RESCUE_WIN_NAME}.zip)
  set(RESCUE_WIN_SETUP ${CMAKE_BINARY_DIR}/${RESCUE_WIN_NAME}-setup.exe)
  # The same distribution made again with a stand-in signing command that
  # records what it is given (tests/packaging/sign_stand_in.sh), for the test
  # of the signing step; never shipped.
  set(RESCUE_WIN_SIGNCHECK_DIR ${CMAKE_BINARY_DIR}/windows-signing-check)
  set(RESCUE_WIN_SIGNCHECK_STAGE ${RESCUE_WIN_SIGNCHECK_DIR}/${RESCUE_WIN_NAME})
  set(RESCUE_WIN_SIGNCHECK_SETUP ${RESCUE_WIN_SIGNCHECK_DIR}/${RESCUE_WIN_NAME}-setup.exe)
  set(RESCUE_WIN_SIGNCHECK_LOG ${RESCUE_WIN_SIGNCHECK_DIR}/signed.log)

  # The programs run under wine with a prefix of their own in the build folder,
  # Qt's DLLs and the runtime found through WINEPATH, no debug chatter.
  find_program(RESCUE_WINE wine)
  set(_winepath "")
  foreach(_dir ${RESCUE_QT_PREFIX}/bin ${_libstdcxx} ${_libwinpthread})
    if(NOT IS_DIRECTORY ${_dir})
      get_filename_component(_dir ${_dir} DIRECTORY)
    endif()
    get_filename_component(_dir ${_dir} REALPATH)
    string(REPLACE "/" "\\" _dir "Z:${_dir}")
    string(APPEND _winepath "${_dir};")
  endforeach()
  set(RESCUE_WINE_PATH ${_winepath})
  set(RESCUE_WINE_PLUGIN_PATH "Z:${RESCUE_QT_PREFIX}/plugins")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(RESCUE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
  endif()
endif()

# Who the programs, the installer and the Apps entry name as their maker.
set(RESCUE_PUBLISHER "Rescue Client developers")
set(RESCUE_COPYRIGHT "Copyright 2026 ${RESCUE_PUBLISHER}")

# A program's Windows dress: its icon (the dialog's only), the manifest and the
# version resource, compiled by the resource compiler into the executable.
function(rescue_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  set(RESCUE_RC_NAME ${target})
  set(RESCUE_RC_DESCRIPTION ${description})
  set(RESCUE_RC_MANIFEST ${CMAKE_BINARY_DIR}/resources/${target}.manifest)
  set(RESCUE_RC_ICON "")
  if(arg_ICON)
    # 128 is the icon's resource number, IDR_MAINFRAME.
    set(RESCUE_RC_ICON "128 ICON \"${arg_ICON}\"")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/resources/win/program.manifest.in ${RESCUE_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/resources/win/program.rc.in ${CMAKE_BINARY_DIR}/resources/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  # The resource script is the one place the manifest is embedded, with every
  # toolchain. MinGW's linker adds none of its own; MSVC's would (CMake asks it
  # to by default), and two manifest resources of the same number fail the link.
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()

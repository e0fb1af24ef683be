# The Windows distribution, made on Linux from the cross build:
#   windows-stage      the folder both are made from, in windows-dist/
#   windows-zip        RescueClient-VERSION-win64.zip, a portable folder
#   windows-installer  RescueClient-VERSION-win64-setup.exe (NSIS)
#   windows-package    both
# The folder holds the three programs, the Qt DLLs they link, the platform
# plugins (windows for the desktop, offscreen for headless runs), the style,
# Qt's catalogs of its own texts, the mingw-w64 runtime and the README. Qt finds its plugins in the
# program's own folder, so no qt.conf is needed.

# RESCUE_WIN_NAME, RESCUE_WIN_STAGE, RESCUE_WIN_SETUP...: cmake/Windows.cmake.
set(RESCUE_WIN_PROGRAMS)
foreach(program rescue-client rescue-send rescue-peer)
  if(TARGET ${program})
    list(APPEND RESCUE_WIN_PROGRAMS ${program})
  endif()
endforeach()

set(RESCUE_WIN_QT_DLLS)
foreach(module Core Gui Widgets Network)
  list(APPEND RESCUE_WIN_QT_DLLS ${RESCUE_QT_PREFIX}/bin/Qt6${module}.dll)
endforeach()
set(RESCUE_WIN_QT_PLUGINS platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
    imageformats/qico.dll)

set(stage_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RESCUE_WIN_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RESCUE_WIN_STAGE})
foreach(program ${RESCUE_WIN_PROGRAMS})
  list(APPEND stage_commands
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${RESCUE_WIN_STAGE}/
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${RESCUE_WIN_STAGE}/$<TARGET_FILE_NAME:${program}>)
endforeach()
list(APPEND stage_commands
  COMMAND ${CMAKE_COMMAND} -E copy ${RESCUE_WIN_QT_DLLS} ${RESCUE_MINGW_RUNTIME_DLLS} ${RESCUE_WIN_STAGE}/)
foreach(plugin ${RESCUE_WIN_QT_PLUGINS})
  get_filename_component(folder ${plugin} DIRECTORY)
  list(APPEND stage_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RESCUE_WIN_STAGE}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${RESCUE_QT_PREFIX}/plugins/${plugin} ${RESCUE_WIN_STAGE}/${folder}/)
endforeach()
# Qt's own texts (Yes, No, the file dialog) in the languages the programs
# speak: the mingw Qt carries no catalogs, so Debian's of the same Qt version
# (qt6-translations-l10n) go into translations/, where kit/Translation.cpp
# looks beside the program. The programs' own catalogs are built into them.
set(RESCUE_WIN_QT_CATALOG_DIR /usr/share/qt6/translations
    CACHE PATH "Debian's Qt catalogs (qt6-translations-l10n), of the same Qt version as the mingw Qt")
set(RESCUE_WIN_QT_CATALOGS)
foreach(language ${RESCUE_LANGUAGES})
  set(catalog ${RESCUE_WIN_QT_CATALOG_DIR}/qtbase_${language}.qm)
  if(NOT EXISTS ${catalog})
    message(FATAL_ERROR "${catalog} is missing: install qt6-translations-l10n (scripts/install-deps.sh)")
  endif()
  list(APPEND RESCUE_WIN_QT_CATALOGS ${catalog})
endforeach()
list(APPEND stage_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RESCUE_WIN_STAGE}/translations
  COMMAND ${CMAKE_COMMAND} -E copy ${RESCUE_WIN_QT_CATALOGS} ${RESCUE_WIN_STAGE}/translations/)
# The same beside the programs and tests of the build folder, so that what runs
# there under wine finds them as the shipped programs do.
add_custom_target(windows-qt-catalogs ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${RESCUE_WIN_QT_CATALOGS} ${CMAKE_BINARY_DIR}/translations/
  COMMENT "Qt's catalogs beside the programs"
  VERBATIM)

# The README in Windows line ends, readable in Notepad.
configure_file(${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/windows-readme/README.txt NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/docs/windows.md ${CMAKE_BINARY_DIR}/windows-readme/WINDOWS.txt NEWLINE_STYLE CRLF)
list(APPEND stage_commands
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/windows-readme/README.txt
          ${CMAKE_BINARY_DIR}/windows-readme/WINDOWS.txt ${RESCUE_WIN_STAGE}/)

# The staged folder, and the installer's list of exactly those files.
set(RESCUE_WIN_STAGE_STAMP ${RESCUE_WIN_STAGE_PARENT}/${RESCUE_WIN_NAME}.staged)
set(RESCUE_WIN_INSTALLER_FILES ${CMAKE_BINARY_DIR}/installer-files.nsh)
add_custom_command(OUTPUT ${RESCUE_WIN_STAGE_STAMP}
  BYPRODUCTS ${RESCUE_WIN_INSTALLER_FILES}
  ${stage_commands}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${RESCUE_WIN_STAGE} -DOUT=${RESCUE_WIN_INSTALLER_FILES}
          -P ${CMAKE_SOURCE_DIR}/cmake/WindowsInstallerFiles.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${RESCUE_WIN_STAGE_STAMP}
  DEPENDS ${RESCUE_WIN_PROGRAMS} ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/windows.md
          ${CMAKE_SOURCE_DIR}/cmake/WindowsInstallerFiles.cmake ${RESCUE_WIN_QT_CATALOGS}
  COMMENT "Staging ${RESCUE_WIN_NAME}"
  VERBATIM)
add_custom_target(windows-stage DEPENDS ${RESCUE_WIN_STAGE_STAMP})

add_custom_command(OUTPUT ${RESCUE_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${RESCUE_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${RESCUE_WIN_STAGE_PARENT}
          ${CMAKE_COMMAND} -E tar cf ${RESCUE_WIN_ZIP} --format=zip ${RESCUE_WIN_NAME}
  DEPENDS ${RESCUE_WIN_STAGE_STAMP}
  COMMENT "Making ${RESCUE_WIN_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${RESCUE_WIN_ZIP})

# The Apps entry names this publisher; the programs' mutex name is read from
# the kit's header, so that the installer looks for the very name they hold.
set(RESCUE_PUBLISHER "Rescue Client developers")
file(STRINGS ${CMAKE_SOURCE_DIR}/kit/ProgramMutex.h _mutex_line REGEX "KIT_PROGRAM_MUTEX_NAME\\[\\] = L\"")
if(NOT _mutex_line MATCHES "L\"([^\"]+)\"")
  message(FATAL_ERROR "No KIT_PROGRAM_MUTEX_NAME found in kit/ProgramMutex.h")
endif()
set(RESCUE_PROGRAM_MUTEX ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kit/ProgramMutex.h)

find_program(RESCUE_MAKENSIS makensis)
if(RESCUE_MAKENSIS)
  configure_file(${CMAKE_SOURCE_DIR}/resources/win/installer.nsi.in ${CMAKE_BINARY_DIR}/installer.nsi @ONLY)
  add_custom_command(OUTPUT ${RESCUE_WIN_SETUP}
    COMMAND ${RESCUE_MAKENSIS} -V2 -NOCD ${CMAKE_BINARY_DIR}/installer.nsi
    DEPENDS ${RESCUE_WIN_STAGE_STAMP} ${CMAKE_BINARY_DIR}/installer.nsi
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making ${RESCUE_WIN_NAME}-setup.exe"
    VERBATIM)
  add_custom_target(windows-installer DEPENDS ${RESCUE_WIN_SETUP})
else()
  add_custom_target(windows-installer
    COMMAND ${CMAKE_COMMAND} -E echo "makensis was not found: install NSIS (Debian: apt-get install nsis)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_target(windows-package DEPENDS windows-zip windows-installer)

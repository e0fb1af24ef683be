# The Windows distribution, made on Linux from the cross build:
#   windows-stage      the folder both are made from, in windows-dist/
#   windows-zip        RescueClient-VERSION-win64.zip, a portable folder
#   windows-installer  RescueClient-VERSION-win64-setup.exe (NSIS)
#   windows-package    both
#   windows-signing-check-installer
#                      the same, signed by a stand-in, for tests/packaging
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

# A command that signs the file named by its last argument in place, run on
# every shipped program and DLL, on the uninstaller and on the installer
# (docs/windows.md, "Signing a release"). Empty: nothing is signed.
set(SIGN_COMMAND "" CACHE STRING
    "Signs the file given as its last argument in place (e.g. a wrapper of osslsigncode or signtool); empty: no signing")

find_program(RESCUE_MAKENSIS makensis)

# rescue_windows_distribution(STAGE <folder> SETUP <setup.exe> SIGN <command> TARGET <name>)
# Stages the folder and makes the installer from it, in the one order that
# signing needs: copy and strip, sign, then list the files with their sizes
# (the installer records and the Apps entry's size), then pack. A signature
# changes a file's size, so nothing may be measured before it.
function(rescue_windows_distribution)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;SETUP;SIGN;TARGET" "")
  set(stage ${arg_STAGE})
  get_filename_component(stage_parent ${stage} DIRECTORY)
  set(stamp ${stage}.staged)
  set(files_nsh ${stage_parent}/installer-files.nsh)
  separate_arguments(sign_argv NATIVE_COMMAND "${arg_SIGN}")

  set(stage_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage})
  foreach(program ${RESCUE_WIN_PROGRAMS})
    list(APPEND stage_commands
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${stage}/
      COMMAND ${CMAKE_STRIP} --strip-unneeded ${stage}/$<TARGET_FILE_NAME:${program}>)
  endforeach()
  list(APPEND stage_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${RESCUE_WIN_QT_DLLS} ${RESCUE_MINGW_RUNTIME_DLLS} ${stage}/)
  # The mingw-w64 runtime comes with its debug sections (libstdc++-6.dll is 24 MB
  # with them, 2 MB without): every shipped DLL is stripped as the programs are,
  # and tests/packaging checks that none keeps a .debug_* section.
  foreach(dll ${RESCUE_WIN_QT_DLLS} ${RESCUE_MINGW_RUNTIME_DLLS})
    get_filename_component(dll_name ${dll} NAME)
    list(APPEND stage_commands COMMAND ${CMAKE_STRIP} --strip-unneeded ${stage}/${dll_name})
  endforeach()
  foreach(plugin ${RESCUE_WIN_QT_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    list(APPEND stage_commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder}
      COMMAND ${CMAKE_COMMAND} -E copy ${RESCUE_QT_PREFIX}/plugins/${plugin} ${stage}/${folder}/
      COMMAND ${CMAKE_STRIP} --strip-unneeded ${stage}/${plugin})
  endforeach()
  list(APPEND stage_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/translations
    COMMAND ${CMAKE_COMMAND} -E copy ${RESCUE_WIN_QT_CATALOGS} ${stage}/translations/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/windows-readme/README.txt
            ${CMAKE_BINARY_DIR}/windows-readme/WINDOWS.txt ${stage}/)
  # Every .exe and .dll staged, whoever put it there, once it is stripped.
  set(sign_config ${stage_parent}/sign-command.cmake)
  set(sign_lines "")
  set(sign_depends "")
  if(sign_argv)
    set(quoted "")
    foreach(word IN LISTS sign_argv)
      string(APPEND quoted " [==[${word}]==]")
    endforeach()
    # Rewritten only when the command changes, which then stages again.
    file(CONFIGURE OUTPUT ${sign_config} CONTENT "set(SIGN_ARGV${quoted})\n" @ONLY)
    set(sign_depends ${sign_config})
    list(APPEND stage_commands
      COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DSIGN_CONFIG=${sign_config}
              -P ${CMAKE_SOURCE_DIR}/cmake/WindowsSign.cmake)
    # makensis runs them through the shell, with the file last; $ is NSIS's.
    string(REPLACE "$" "$$" nsis_command "${arg_SIGN}")
    set(sign_lines "!uninstfinalize '${nsis_command} \"%1\"' = 0\n!finalize '${nsis_command} \"%1\"' = 0")
  endif()
  list(APPEND stage_commands
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DOUT=${files_nsh}
            -P ${CMAKE_SOURCE_DIR}/cmake/WindowsInstallerFiles.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp})
  get_filename_component(stage_name ${stage} NAME)
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${files_nsh}
    ${stage_commands}
    DEPENDS ${RESCUE_WIN_PROGRAMS} ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/windows.md
            ${CMAKE_SOURCE_DIR}/cmake/WindowsInstallerFiles.cmake ${CMAKE_SOURCE_DIR}/cmake/WindowsSign.cmake
            ${RESCUE_WIN_QT_CATALOGS} ${sign_depends}
    COMMENT "Staging ${stage_name} in ${stage_parent}"
    VERBATIM)
  add_custom_target(${arg_TARGET}-stage DEPENDS ${stamp})

  if(RESCUE_MAKENSIS)
    set(RESCUE_WIN_INSTALLER_FILES ${files_nsh})
    set(RESCUE_WIN_SETUP ${arg_SETUP})
    set(RESCUE_WIN_SIGN_NSIS "${sign_lines}")
    set(nsi ${stage_parent}/installer.nsi)
    configure_file(${CMAKE_SOURCE_DIR}/resources/win/installer.nsi.in ${nsi} @ONLY)
    add_custom_command(OUTPUT ${arg_SETUP}
      COMMAND ${RESCUE_MAKENSIS} -V2 -NOCD ${nsi}
      DEPENDS ${stamp} ${nsi}
      WORKING_DIRECTORY ${stage_parent}
      COMMENT "Making ${stage_name}-setup.exe in ${stage_parent}"
      VERBATIM)
    add_custom_target(${arg_TARGET}-installer DEPENDS ${arg_SETUP})
  else()
    add_custom_target(${arg_TARGET}-installer
      COMMAND ${CMAKE_COMMAND} -E echo "makensis was not found: install NSIS (Debian: apt-get install nsis)"
      COMMAND ${CMAKE_COMMAND} -E false)
  endif()
endfunction()

rescue_windows_distribution(STAGE ${RESCUE_WIN_STAGE} SETUP ${RESCUE_WIN_SETUP} SIGN "${SIGN_COMMAND}"
                            TARGET windows)
if(RESCUE_BUILD_TESTS)
  rescue_windows_distribution(STAGE ${RESCUE_WIN_SIGNCHECK_STAGE} SETUP ${RESCUE_WIN_SIGNCHECK_SETUP}
    SIGN "bash ${CMAKE_SOURCE_DIR}/tests/packaging/sign_stand_in.sh ${RESCUE_WIN_SIGNCHECK_LOG}"
    TARGET windows-signing-check)
endif()

add_custom_command(OUTPUT ${RESCUE_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${RESCUE_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${RESCUE_WIN_STAGE_PARENT}
          ${CMAKE_COMMAND} -E tar cf ${RESCUE_WIN_ZIP} --format=zip ${RESCUE_WIN_NAME}
  DEPENDS ${RESCUE_WIN_STAGE}.staged
  COMMENT "Making ${RESCUE_WIN_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${RESCUE_WIN_ZIP})

add_custom_target(windows-package DEPENDS windows-zip windows-installer)

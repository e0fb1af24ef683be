# The Debian package: `make package` at the top, or `cpack` in a build folder.
# Its version is the project's, like every --version.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Rescue Client developers <rescue-client@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rescue a Zentro MCU waiting in rescue mode")
set(CPACK_PACKAGE_DESCRIPTION
  "Rescue Client restores the system of a Zentro MCU that waits in rescue mode by\n"
  "sending it a packet file over its TCP rescue service. The package holds the\n"
  "dialog program rescue-client, the terminal tool rescue-send for scripts and\n"
  "several MCUs at once, and rescue-peer, a simulated MCU for trying them out.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from what the binaries link; the dialog also needs
# a Qt platform plugin, which is loaded at run time and so linked by nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET rescue-client)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# The programs' own catalogs are built into them; Qt's texts (Yes, No, the file
# dialog) in the same language come from Debian's catalogs, without which they
# stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

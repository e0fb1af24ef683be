# What `cmake --install` and the Debian package put on a system besides the
# dialog program, whose binary, desktop entry and icons app/ installs itself.

include(GNUInstallDirs)

set(RESCUE_MAN_PAGES)
foreach(tool rescue-send rescue-peer)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND RESCUE_MAN_PAGES ${tool}.1)
  endif()
endforeach()
if(TARGET rescue-client)
  list(APPEND RESCUE_MAN_PAGES rescue-client.1)
endif()

# Debian ships manual pages and changelogs compressed, without a time stamp in
# the gzip header so that the package builds the same twice.
set(RESCUE_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(RESCUE_DIST_FILES)
function(rescue_gzip_file source name)
  set(out ${RESCUE_DIST_DIR}/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RESCUE_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${out}
    COMMAND gzip -9 -n -f ${out}
    DEPENDS ${source}
    VERBATIM)
  set(RESCUE_DIST_FILES ${RESCUE_DIST_FILES} ${out}.gz PARENT_SCOPE)
endfunction()

foreach(page ${RESCUE_MAN_PAGES})
  rescue_gzip_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${page})
endforeach()
# The date of the configure run, or of SOURCE_DATE_EPOCH when that is set.
string(TIMESTAMP RESCUE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
rescue_gzip_file(${CMAKE_BINARY_DIR}/debian/changelog changelog)
add_custom_target(rescue-dist-files ALL DEPENDS ${RESCUE_DIST_FILES})

list(TRANSFORM RESCUE_MAN_PAGES PREPEND ${RESCUE_DIST_DIR}/)
list(TRANSFORM RESCUE_MAN_PAGES APPEND .gz)
install(FILES ${RESCUE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The metadata describes the dialog program and names its desktop entry.
if(TARGET rescue-client)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/org.example.RescueClient.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${RESCUE_DIST_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})

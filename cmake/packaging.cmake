# What `cmake --install` puts under the prefix: the program and its web-process extension, its
# manual page, its desktop entry
# named by the application identifier (the desktop ties windows, notifications and launcher
# badges to it by that id) and the icons in the hicolor sizes they fit. The Debian package is
# assembled from this tree by packaging/debian/make_deb.sh.
include(GNUInstallDirs)

install(TARGETS kwenlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The web-process extension, in the one place the program looks for it: relative to the
# program, <prefix>/bin/../lib/kwenlo/web-extensions (a private folder of the package).
install(TARGETS kwenlo_web_extension LIBRARY DESTINATION ${KWENLO_WEB_EXTENSIONS_SUBDIR})

set(_packaging ${CMAKE_SOURCE_DIR}/packaging/debian)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
configure_file(${_packaging}/desktop-entry.in ${_generated}/${KWENLO_IDENTIFIER}.desktop @ONLY)
install(FILES ${_generated}/${KWENLO_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${_packaging}/kwenlo.1.in ${_generated}/kwenlo.1 @ONLY)
install(FILES ${_generated}/kwenlo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The bundle's icon files: 32 and 128 pixels, and the 256-pixel image that is the 128 size at
# scale 2 and serves the plain 256 size too.
set(_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(pair "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:128x128@2"
             "128x128@2x.png:256x256")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION ${_hicolor}/${size}/apps
          RENAME ${KWENLO_IDENTIFIER}.png)
endforeach()

# Values the packaging script reads: the package's control file and its name and version.
configure_file(${_packaging}/control.in ${_generated}/debian/control @ONLY)
configure_file(${_packaging}/package.env.in ${_generated}/package.env @ONLY)

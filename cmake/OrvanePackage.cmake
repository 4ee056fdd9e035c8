# Installation layout and the Debian package (cmake --build build --target package).
include(GNUInstallDirs)

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS orvane vorel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${_pkg}/orvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${_pkg}/com.vorel.Orvane.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/com.vorel.Orvane.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.vorel.Orvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${_pkg}/icons/orvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
  install(FILES ${_pkg}/icons/orvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME orvane.png)
endforeach()

# Debian wants manual pages compressed, without a time stamp in the gzip header.
set(_man_src ${CMAKE_SOURCE_DIR}/src/utils/orvane.1)
set(_man_gz ${CMAKE_BINARY_DIR}/packaging/orvane.1.gz)
add_custom_command(OUTPUT ${_man_gz}
  COMMAND gzip -9 -n -c ${_man_src} > ${_man_gz}
  DEPENDS ${_man_src} VERBATIM)
add_custom_target(orvane_man ALL DEPENDS ${_man_gz})
install(FILES ${_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR VOREL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@vorel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console for VOREL wireless-microphone receivers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "console for VOREL wireless-microphone receivers
 Orvane connects to VOREL wireless-microphone receivers through a USB-to-serial
 adapter or a serial device server. It finds every radio channel on the shared
 bus, shows its live RF, audio and battery state, changes every setting,
 arranges receivers into racks saved as files, and turns one receiver into a
 measuring instrument: spectrum sweep, RF level recording, free-channel
 analysis and TV channel plans.
 .
 The package also holds vorel-sim, a simulated bus of receivers to try the
 console without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt, QCoro and the C++ runtime come from dpkg-shlibdeps; libserialport is
# loaded at run time, so no linked library names it and it is listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt SQL loads its SQLite driver as a plug-in, which no linked library names either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libserialport0, libqt6sql6-sqlite")
# Glyphs the console draws that the bundled font lacks (the full-width
# ampersand, the menu mark) come from these on Linux.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-droid-fallback, fonts-symbola")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY orvane)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

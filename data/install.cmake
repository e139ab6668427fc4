# What `cmake --install` puts below the prefix besides the wizard (installed
# next to its own target): the command-line installer, the desktop entry and
# the icons, in the usual places, so that a desktop lists the wizard in its
# menu (share/applications) with its icon (share/icons/hicolor).
include(GNUInstallDirs)
install(TARGETS tavrinkit-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/tavrinkit.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# One PNG per hicolor size, drawn by data/make_icon.py from the mark the
# window header shows.
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/tavrinkit-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tavrinkit.png)
endforeach()

# What `cmake --install` puts below the prefix besides the wizard (installed
# next to its own target): the command-line installer, the desktop entry and
# the icon, in the usual places, so that a desktop lists the wizard in its
# menu (share/applications) with its icon (share/icons/hicolor).
include(GNUInstallDirs)
install(TARGETS tavrinkit-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/tavrinkit.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/tavrinkit.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

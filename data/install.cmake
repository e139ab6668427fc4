# Where `cmake --install` puts the programs, the desktop entry and the icon:
# the usual places below the prefix, so that a desktop finds the wizard in
# its menu (share/applications) with its icon (share/icons/hicolor).
include(GNUInstallDirs)
install(TARGETS tavrinkit tavrinkit-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/tavrinkit.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/tavrinkit.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

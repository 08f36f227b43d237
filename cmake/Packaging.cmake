# The Debian package installs what `cmake --install` does, under the same
# prefix, so the help file is where the binary was built to look for it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelnax)
set(CPACK_PACKAGE_CONTACT ${PELNAX_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patches ZANTORE save files to unlock the CG mode")
set(CPACK_PACKAGE_DESCRIPTION "pelnax patches a save file (*.ztv) of the game ZANTORE so that its CG mode
can be used, after copying the file to a backup beside it (NAME.BAK).
Its interface is Japanese.
.
The package also holds its file components, TZukFileDump and
TZukBackUpFile, as a C++ library for other programs, with their headers,
a CMake package (PelnaxComponents) and a pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The scripts take the package's file name from what CPack says it made.
set(CPACK_PELNAX_PACKAGE_LIST ${PROJECT_BINARY_DIR}/packages.txt)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/list-packages.cmake)
set(CPACK_PELNAX_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip-static-libraries.cmake)
# A tool that edits a game's files but plays none: a utility, in /usr/bin,
# which is on every user's PATH (/usr/games is not on root's).
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The designed Japanese faces are substituted by IPA Gothic.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-ipafont-gothic)
# Qt's own buttons ("はい", "いいえ") come from its Japanese translation; a
# Wayland desktop without Xwayland needs Qt's Wayland platform.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
include(CPack)

# The Debian packages, from the install rules' components: pelnax (Runtime:
# the program, its help, its desktop files, its manual) and pelnax-dev
# (Development: the file components for other programs, which need nothing of
# the user interface). Both install what `cmake --install` does, under the
# same prefix, so the help file is where the binary was built to look for it.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_PACKAGE_NAME pelnax)
set(CPACK_PACKAGE_CONTACT ${PELNAX_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The scripts take the packages' file names from what CPack says it made.
set(CPACK_PELNAX_PACKAGE_LIST ${PROJECT_BINARY_DIR}/packages.txt)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/list-packages.cmake)
set(CPACK_PELNAX_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip-static-libraries.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME pelnax)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "patches ZANTORE save files to unlock the CG mode
pelnax patches a save file (*.ztv) of the game ZANTORE so that its CG mode
can be used, after copying the file to a backup beside it (NAME.BAK).
Its interface is Japanese.")
# A tool that edits a game's files but plays none: a utility, in /usr/bin,
# which is on every user's PATH (/usr/games is not on root's).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The designed Japanese faces are substituted by IPA Gothic.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS fonts-ipafont-gothic)
# Qt's own buttons ("はい", "いいえ") come from its Japanese translation; a
# Wayland desktop without Xwayland needs Qt's Wayland platform.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME pelnax-dev)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "ZANTORE save file components of pelnax (development files)
TZukFileDump and TZukBackUpFile, the file components of pelnax, load a save
file (*.ztv) of the game ZANTORE, patch it and write it back safely, after a
backup beside it. They need only the C++ standard library.
.
This package holds them as static libraries, with their headers, a CMake
package (PelnaxComponents) and a pkg-config file (pelnax-components).")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Static libraries and headers: nothing to run, so nothing to depend on.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
include(CPack)

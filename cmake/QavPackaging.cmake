# Installation layout and the Debian package of the Linux launcher.
#
# `cmake --install` puts the launcher in bin and its desktop entry, icons,
# AppStream data, manual page, copyright and changelog below share; CPack
# turns the same tree into qav-web-launcher_<version>_<arch>.deb.
include(GNUInstallDirs)

set(QAV_VENDOR "QAV Community")
set(QAV_MAINTAINER "QAV Community <maintainers@qav.example>" CACHE STRING
  "The package maintainer, as 'Name <address>' (packagers set a real address)")
# The release of PROJECT_VERSION, for the AppStream release, the manual page
# and the changelog; moved on together with the version.
set(QAV_RELEASE_DATE "2026-12-16")
# The changelog wants the same day as RFC 2822 ("Wed, 16 Dec 2026 12:00:00
# +0000"); it is made from the date above, so the two cannot disagree.
if(NOT QAV_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-0?([1-9][0-9]?)-([0-9][0-9])$")
  message(FATAL_ERROR "QAV_RELEASE_DATE '${QAV_RELEASE_DATE}' is not YYYY-MM-DD")
endif()
set(QAV_RELEASE_YEAR "${CMAKE_MATCH_1}")
set(qav_day "${CMAKE_MATCH_3}")
math(EXPR qav_month_index "${CMAKE_MATCH_2} - 1")
if(qav_month_index GREATER 11)
  message(FATAL_ERROR "QAV_RELEASE_DATE '${QAV_RELEASE_DATE}' has no such month")
endif()
string(REGEX REPLACE "^0" "" qav_day_number "${qav_day}")
# The day of the week by Sakamoto's method (0 is Sunday): January and
# February count as months of the year before.
set(qav_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
list(GET qav_offsets ${qav_month_index} qav_offset)
set(qav_year "${QAV_RELEASE_YEAR}")
if(qav_month_index LESS 2)
  math(EXPR qav_year "${qav_year} - 1")
endif()
math(EXPR qav_weekday "(${qav_year} + ${qav_year} / 4 - ${qav_year} / 100 + ${qav_year} / 400 \
+ ${qav_offset} + ${qav_day_number}) % 7")
set(qav_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(qav_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET qav_weekdays ${qav_weekday} qav_weekday)
list(GET qav_months ${qav_month_index} qav_month)
set(QAV_RELEASE_DATE_RFC2822
  "${qav_weekday}, ${qav_day} ${qav_month} ${QAV_RELEASE_YEAR} 12:00:00 +0000")

set(QAV_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/linux")
set(QAV_GENERATED "${CMAKE_BINARY_DIR}/packaging")
configure_file("${QAV_PACKAGING_DIR}/org.qav.WebLauncher.metainfo.xml.in"
  "${QAV_GENERATED}/org.qav.WebLauncher.metainfo.xml" @ONLY)
configure_file("${QAV_PACKAGING_DIR}/qav-web-launcher.1.in"
  "${QAV_GENERATED}/qav-web-launcher.1" @ONLY)
configure_file("${QAV_PACKAGING_DIR}/copyright.in" "${QAV_GENERATED}/copyright" @ONLY)
configure_file("${QAV_PACKAGING_DIR}/changelog.in" "${QAV_GENERATED}/changelog" @ONLY)
# The portable archive's guide, and its version for packaging/linux/build-portable.
configure_file("${QAV_PACKAGING_DIR}/README.txt.in" "${QAV_GENERATED}/README.txt" @ONLY)
file(CONFIGURE OUTPUT "${QAV_GENERATED}/version.txt" CONTENT "${PROJECT_VERSION}\n")

# Debian wants both compressed with gzip -9n (no name or time stamp inside,
# so the package builds the same twice).
find_program(QAV_GZIP gzip REQUIRED)
set(QAV_COMPRESSED)
foreach(name qav-web-launcher.1 changelog)
  add_custom_command(
    OUTPUT "${QAV_GENERATED}/${name}.gz"
    COMMAND "${QAV_GZIP}" -9nf -k "${QAV_GENERATED}/${name}"
    DEPENDS "${QAV_GENERATED}/${name}"
    VERBATIM)
  list(APPEND QAV_COMPRESSED "${QAV_GENERATED}/${name}.gz")
endforeach()
add_custom_target(qav_package_files ALL DEPENDS ${QAV_COMPRESSED})

set(QAV_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/qav-web-launcher")
install(TARGETS qav-web-launcher RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${QAV_PACKAGING_DIR}/org.qav.WebLauncher.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(DIRECTORY "${QAV_ICON_THEME_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${QAV_GENERATED}/org.qav.WebLauncher.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${QAV_GENERATED}/qav-web-launcher.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${QAV_GENERATED}/copyright" "${QAV_GENERATED}/changelog.gz"
  DESTINATION "${QAV_DOC_DIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qav-web-launcher)
set(CPACK_PACKAGE_VENDOR "${QAV_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QAV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start the QAV game client from qav:// links")
# Lines of the long description, each shorter than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "QAV Web Launcher connects the QAV web site to the game client on this"
  "machine. It handles qav:// links for the current user: a link clicked in"
  "the browser starts the game client with matching arguments in the"
  "client's own folder."
  ""
  "The launcher keeps track of that one client until it exits and reports"
  "every outcome in its status line and in a queue of alerts in its window."
  "Only one copy runs per desktop session; a later start hands its link to"
  "the running copy over the session bus.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": the launcher starts a game but is none, and Debian keeps the
# programs of that section in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qav.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop and icon caches are refreshed by the triggers of
# desktop-file-utils and hicolor-icon-theme: no maintainer scripts.
include(CPack)

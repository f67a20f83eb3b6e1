# What a desktop needs besides the executable (menu entry, icons, AppStream data, manual
# page), and the Debian package that carries them all:
#   cmake --build build --target package   ->   build/velleaf_<version>_<arch>.deb

set(_host "${PROJECT_SOURCE_DIR}/host")
set(_app_id org.velleaf.Velleaf)
set(_gen "${CMAKE_BINARY_DIR}/desktop")

# The PNG icons are drawn from the one SVG at build time, so the sizes never drift apart.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_icon_sizes 32 48 64 128 256)
set(_outputs)
foreach(_size IN LISTS _icon_sizes)
  set(_png "${_gen}/icons/${_size}x${_size}/${_app_id}.png")
  add_custom_command(
    OUTPUT "${_png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_gen}/icons/${_size}x${_size}"
    COMMAND "${RSVG_CONVERT}" --width ${_size} --height ${_size} --output "${_png}"
            "${_host}/icons/${_app_id}.svg"
    DEPENDS "${_host}/icons/${_app_id}.svg"
    VERBATIM)
  list(APPEND _outputs "${_png}")
  install(FILES "${_png}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()

# Debian keeps manual pages gzip-compressed; -n leaves out the time stamp so the bytes
# depend on the text alone.
configure_file("${_host}/velleaf.1.in" "${_gen}/velleaf.1" @ONLY)
add_custom_command(
  OUTPUT "${_gen}/velleaf.1.gz"
  COMMAND gzip -9 -n -f -k "${_gen}/velleaf.1"
  DEPENDS "${_gen}/velleaf.1"
  VERBATIM)
list(APPEND _outputs "${_gen}/velleaf.1.gz")

add_custom_target(velleaf_desktop_data ALL DEPENDS ${_outputs})

install(FILES "${_host}/${_app_id}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_host}/${_app_id}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_host}/icons/${_app_id}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${_gen}/velleaf.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# Debian's place for the licence terms of what the package holds.
install(FILES "${_host}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velleaf)
set(CPACK_PACKAGE_VENDOR "Velleaf developers")
set(CPACK_PACKAGE_CONTACT "Velleaf developers <developers@velleaf.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "quiet desktop PDF reader")
# In lines under 80 characters, as a Debian control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Velleaf shows one PDF document at a time on a paper-coloured stage, one page"
  "or a two-page spread fitted to the window. Pages turn with a slide or a paper"
  "curl; a portrait mode turns the whole interface for a laptop stood on its"
  "side; part zoom enlarges a third of a page; bookmarks, the outline, a"
  "go-to-page box and recent files help navigation. Every document reopens"
  "where you left it. The interface is in Simplified Chinese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velleaf.org/")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The libraries come from what the executable links (dpkg-shlibdeps); the font is the one
# thing it needs that no link shows: without a CJK font the Chinese interface draws boxes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-zenhei | fonts-wqy-microhei")
include(CPack)

# The package holds the shell; a core-only build (the sanitizer run) has nothing to pack.
if(BUILD_TESTING AND VELLEAF_SHELL)
  add_test(NAME package_deb
    COMMAND "${_host}/tests/package_test.sh" "${CMAKE_BINARY_DIR}" "${PROJECT_VERSION}")
  set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
endif()

# The GTK/WebKitGTK shell: the product `velleaf` and `velleaf-testhost`, the same host plus
# a hook that runs a test's page script. Both land at the root of the build directory.

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(_resources_xml "${CMAKE_CURRENT_SOURCE_DIR}/velleaf.gresource.xml")
set(_resources_c "${CMAKE_CURRENT_BINARY_DIR}/velleaf_resources.c")
add_custom_command(
  OUTPUT "${_resources_c}"
  COMMAND "${GLIB_COMPILE_RESOURCES}" --sourcedir "${CMAKE_CURRENT_SOURCE_DIR}"
          --generate-source --manual-register --c-name velleaf --target "${_resources_c}"
          "${_resources_xml}"
  DEPENDS "${_resources_xml}" icons/org.velleaf.Velleaf.png src/bridge.js
  VERBATIM)

add_library(velleaf_shell STATIC
  src/app.cpp
  src/bounded_stream.cpp
  src/bridge.cpp
  src/closing.cpp
  src/dialog.cpp
  src/early_view.cpp
  src/file_watch.cpp
  src/first_view.cpp
  src/navigation_policy.cpp
  src/print.cpp
  src/schemes.cpp
  src/single_instance.cpp
  src/user_activation.cpp
  src/window.cpp
  src/window_dnd.cpp
  "${_resources_c}")
target_include_directories(velleaf_shell PUBLIC src)
target_compile_options(velleaf_shell PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELLEAF_WARNINGS}>)
target_link_libraries(velleaf_shell PUBLIC velleaf_pages velleaf_core PkgConfig::GTK)

# The first view's page renderer: a process of its own, beside the host in the build and in
# the package's private folder once installed.
add_executable(velleaf-render src/render/main.cpp src/render/page_like_text.cpp)
# Its own cairo_show_glyphs and cairo_ft_font_face_create_for_ft_face stand in for cairo's
# when poppler calls them (page_like_text.cpp); exported so that they are found first.
target_link_options(velleaf-render PRIVATE
  "LINKER:--export-dynamic-symbol=cairo_show_glyphs"
  "LINKER:--export-dynamic-symbol=cairo_ft_font_face_create_for_ft_face")
target_compile_options(velleaf-render PRIVATE ${VELLEAF_WARNINGS})
target_link_libraries(velleaf-render PRIVATE velleaf_core PkgConfig::RENDER)
set_target_properties(velleaf-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
install(TARGETS velleaf-render RUNTIME DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/velleaf")
target_compile_definitions(velleaf_shell PRIVATE
  VELLEAF_LIBEXECDIR="${CMAKE_INSTALL_FULL_LIBEXECDIR}/velleaf")

function(velleaf_add_host name hook_source)
  add_executable(${name} src/main.cpp ${hook_source})
  add_dependencies(${name} velleaf-render)
  target_compile_options(${name} PRIVATE ${VELLEAF_WARNINGS})
  target_link_libraries(${name} PRIVATE velleaf_shell)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endfunction()

velleaf_add_host(velleaf src/test_hook_none.cpp)
velleaf_add_host(velleaf-testhost src/test_hook.cpp)

# The desktop entry, icons, metainfo and manual page are installed by package.cmake.
install(TARGETS velleaf RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

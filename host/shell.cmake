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
  src/navigation_policy.cpp
  src/schemes.cpp
  src/single_instance.cpp
  src/user_activation.cpp
  src/window.cpp
  src/window_dnd.cpp
  "${_resources_c}")
target_include_directories(velleaf_shell PUBLIC src)
target_compile_options(velleaf_shell PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELLEAF_WARNINGS}>)
target_link_libraries(velleaf_shell PUBLIC velleaf_pages velleaf_core PkgConfig::GTK)

function(velleaf_add_host name hook_source)
  add_executable(${name} src/main.cpp ${hook_source})
  target_compile_options(${name} PRIVATE ${VELLEAF_WARNINGS})
  target_link_libraries(${name} PRIVATE velleaf_shell)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endfunction()

velleaf_add_host(velleaf src/test_hook_none.cpp)
velleaf_add_host(velleaf-testhost src/test_hook.cpp)

# The desktop entry, icons, metainfo and manual page are installed by package.cmake.
install(TARGETS velleaf RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

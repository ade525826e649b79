# The installed program and its Debian package (cpack -G DEB). Only the
# component "program" is installed and packed: the program, its data, the
# menu entry, the icons, the AppStream metadata and the user service; the
# stand-in, the tests, the benchmarks and the build tools are never installed.
#
# The program finds its data relative to itself, as <bin>/../share/halvorn-dns
# (kDataDirFromExe in src/platform/AppHome.h), so the layout below is fixed
# rather than taken from GNUInstallDirs.

set(HALVORN_APP_ID example.qelvio.HalvornDNS)
set(HALVORN_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(HALVORN_STAGE_DIR ${CMAKE_BINARY_DIR}/packaging)

# The version the program reports is the one the package carries.
target_compile_definitions(halvorn_shell PRIVATE HALVORN_VERSION="${PROJECT_VERSION}")

# The empty store every new user starts from, made from the shipped schema.
# It is made afresh whenever the schema changes (the tool never overwrites).
add_custom_command(OUTPUT ${HALVORN_STAGE_DIR}/data.mdb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVORN_STAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${HALVORN_STAGE_DIR}/data.mdb
  COMMAND $<TARGET_FILE:halvorn-mkstore> ${CMAKE_SOURCE_DIR}/resources/reclist.sql ${HALVORN_STAGE_DIR}/data.mdb
  DEPENDS halvorn-mkstore ${CMAKE_SOURCE_DIR}/resources/reclist.sql
  VERBATIM)

# The icon at the sizes of the hicolor theme, rendered from the program's SVG.
add_executable(halvorn-render-icon ${HALVORN_PACKAGING_DIR}/render_icon.cpp)
target_link_libraries(halvorn-render-icon PRIVATE Qt6::Svg Qt6::Gui)
set(HALVORN_ICON_SIZES 16 32 48 64 128 256)
set(icon_pngs)
foreach(size ${HALVORN_ICON_SIZES})
  list(APPEND icon_pngs ${HALVORN_STAGE_DIR}/icons/${size}x${size}/apps/halvorn-dns.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND halvorn-render-icon ${CMAKE_SOURCE_DIR}/resources/icons/app.svg ${HALVORN_STAGE_DIR}/icons halvorn-dns
          ${HALVORN_ICON_SIZES}
  DEPENDS halvorn-render-icon ${CMAKE_SOURCE_DIR}/resources/icons/app.svg
  VERBATIM)
add_custom_target(halvorn_package_files ALL DEPENDS ${HALVORN_STAGE_DIR}/data.mdb ${icon_pngs})

install(TARGETS halvorn-dns RUNTIME DESTINATION bin COMPONENT program)
# The embedded browser, loaded by the program at its first web page.
install(TARGETS halvorn-webview LIBRARY DESTINATION lib/halvorn-dns COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/resources/Config.ini ${CMAKE_SOURCE_DIR}/resources/reclist.sql
              ${HALVORN_STAGE_DIR}/data.mdb
        DESTINATION share/halvorn-dns COMPONENT program)
install(FILES ${HALVORN_PACKAGING_DIR}/halvorn-dns.desktop DESTINATION share/applications COMPONENT program)
install(FILES ${HALVORN_PACKAGING_DIR}/${HALVORN_APP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT program)
# The updater with no window as a user service; its ExecStart names the
# program where the package puts it.
install(FILES ${HALVORN_PACKAGING_DIR}/halvorn-dns.service DESTINATION lib/systemd/user COMPONENT program)
install(DIRECTORY ${HALVORN_STAGE_DIR}/icons/ DESTINATION share/icons/hicolor COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME halvorn-dns.svg COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorn-dns)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvorn")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Qelvio DNS service, with a dynamic-address updater")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halvorn DNS developers <dev@qelvio.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Sign in with a Qelvio account to manage its domains and their records.\n"
  "Records marked to follow this machine's public IPv4 address are rewritten\n"
  "when it changes; the address is checked every five minutes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window texts are Chinese. A remembered password goes to the desktop's
# keyring through libsecret when it is there, else it is sealed in Config.ini.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei, libsecret-1-0")
include(CPack)

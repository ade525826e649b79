# The installed program and its Debian package (cpack -G DEB). Only the
# component "program" is installed and packed: the program, its data, the
# menu entry, the icons, the AppStream metadata, the user service, the manual
# page, the copyright and the changelog; the stand-in, the tests, the
# benchmarks and the build tools are never installed. The package is meant to
# pass `lintian -E -I --pedantic` with no tag at all (tests/package checks).
#
# The program finds its data relative to itself, as <bin>/../share/halvorn-dns
# (kDataDirFromExe in src/platform/AppHome.h), so the layout below is fixed
# rather than taken from GNUInstallDirs.

set(HALVORN_APP_ID example.qelvio.halvorndns)
set(HALVORN_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(HALVORN_STAGE_DIR ${CMAKE_BINARY_DIR}/packaging)

# The version the program reports is the one the package carries.
target_compile_definitions(halvorn_launcher PRIVATE HALVORN_VERSION="${PROJECT_VERSION}")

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
# The manual page, from its scdoc source; it and the changelog are
# compressed as Debian wants them: at the highest level, with no name or time
# in the gzip header.
find_program(SCDOC scdoc)
find_program(GZIP gzip REQUIRED)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc makes the manual page: run scripts/install-deps.sh (scripts/packages.txt lists it)")
endif()
# The page is dated by the newest changelog entry, not by the build.
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${HALVORN_PACKAGING_DIR}/changelog -STimestamp
                OUTPUT_VARIABLE HALVORN_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HALVORN_PACKAGING_DIR}/changelog)
add_custom_command(OUTPUT ${HALVORN_STAGE_DIR}/halvorn-dns.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVORN_STAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${HALVORN_RELEASE_TIME}
          sh -c "'${SCDOC}' <'${HALVORN_PACKAGING_DIR}/halvorn-dns.1.scd' >'${HALVORN_STAGE_DIR}/halvorn-dns.1'"
  COMMAND ${GZIP} -9nf ${HALVORN_STAGE_DIR}/halvorn-dns.1
  DEPENDS ${HALVORN_PACKAGING_DIR}/halvorn-dns.1.scd ${HALVORN_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_command(OUTPUT ${HALVORN_STAGE_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVORN_STAGE_DIR}
  COMMAND sh -c "'${GZIP}' -9nc <'${HALVORN_PACKAGING_DIR}/changelog' >'${HALVORN_STAGE_DIR}/changelog.gz'"
  DEPENDS ${HALVORN_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(halvorn_package_files ALL
  DEPENDS ${HALVORN_STAGE_DIR}/data.mdb ${icon_pngs} ${HALVORN_STAGE_DIR}/halvorn-dns.1.gz
          ${HALVORN_STAGE_DIR}/changelog.gz)

# halvorn-dns opens libcurl, libxml2, libsodium, SQLite and libsystemd (sd-bus)
# at their first use
# and reads SVG through Qt's image plugin, so its own binary names none of
# them. This probe links them, ships with the program, and so carries the
# package's dependencies on them through dpkg-shlibdeps (run, it lists their
# versions).
add_executable(halvorn-dns-libs ${HALVORN_PACKAGING_DIR}/libs_probe.cpp)
target_link_libraries(halvorn-dns-libs PRIVATE CURL::libcurl LibXml2::LibXml2 PkgConfig::SODIUM SQLite::SQLite3
                      PkgConfig::LIBSYSTEMD Qt6::Svg Qt6::Gui)

install(TARGETS halvorn-dns RUNTIME DESTINATION bin COMPONENT program)
# The window, loaded by the program when it starts with its window.
install(TARGETS halvorn-window LIBRARY DESTINATION lib/halvorn-dns COMPONENT program)
# The embedded browser, loaded by the program at its first web page.
install(TARGETS halvorn-webview LIBRARY DESTINATION lib/halvorn-dns COMPONENT program)
install(TARGETS halvorn-dns-libs RUNTIME DESTINATION libexec/halvorn-dns COMPONENT program)
# Stripped as Debian's dh_strip does it: no symbols, and no .comment or .note
# section, which only say which compiler made the file.
foreach(installed bin/halvorn-dns libexec/halvorn-dns/halvorn-dns-libs lib/halvorn-dns/halvorn-webview.so
                  lib/halvorn-dns/halvorn-window.so)
  if(installed MATCHES "[.]so$")
    set(strip_args --strip-unneeded)
  else()
    set(strip_args --strip-all)
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" ${strip_args} --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT program)
endforeach()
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
install(FILES ${HALVORN_STAGE_DIR}/halvorn-dns.1.gz DESTINATION share/man/man1 COMPONENT program)
# A native package's changelog is changelog.gz; the copyright file is the
# LICENSE in Debian's machine-readable form.
install(FILES ${HALVORN_PACKAGING_DIR}/copyright ${HALVORN_STAGE_DIR}/changelog.gz
        DESTINATION share/doc/halvorn-dns COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorn-dns)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvorn")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Qelvio DNS service, with a dynamic-address updater")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped by the install rules above.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halvorn DNS developers <dev@qelvio.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Sign in with a Qelvio account to manage its domains and their records.\n"
  "Records marked to follow this machine's public IPv4 address are rewritten\n"
  "when it changes; the address is checked every five minutes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Nothing to do at installation or removal. Left alone, CPack writes a
# postinst and a postrm that run ldconfig, since it takes the private modules
# in /usr/lib/halvorn-dns for libraries of the linker's path; naming the two
# scripts here, with no file behind either, keeps it from writing them (CPack
# then warns that it adds no such file to the control archive).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${HALVORN_STAGE_DIR}/no-maintainer-scripts/postinst
    ${HALVORN_STAGE_DIR}/no-maintainer-scripts/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window texts are Chinese. A remembered password goes to the desktop's
# keyring through libsecret when it is there, else it is sealed in Config.ini.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei, libsecret-1-0")
include(CPack)

# Two packages from one build (scripts/package):
#   cpack -G DEB  ->  tessivane-server_<version>_<arch>.deb: the maker's tool, the hardened
#                     systemd unit for `serve`, log.php and the nginx configuration;
#   cpack -G TGZ  ->  Tessivane-<version>-linux-<arch>.tar.gz: the updater laid out for a
#                     product's installer (executable, example Tessivane.ini, README).
set(_deploy ${PROJECT_SOURCE_DIR}/tools/server/deploy)

if(TARGET tessivane-server)
    install(TARGETS tessivane-server RUNTIME DESTINATION bin COMPONENT server)
    install(FILES ${_deploy}/systemd/tessivane-server.service
            DESTINATION lib/systemd/system COMPONENT server)
    install(FILES ${_deploy}/debian/tessivane-server.default
            DESTINATION /etc/default RENAME tessivane-server COMPONENT server)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/server/log.php
            DESTINATION share/tessivane-server COMPONENT server)
    install(DIRECTORY ${_deploy}/nginx/ DESTINATION share/tessivane-server/nginx
            COMPONENT server)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/deploy.md
            DESTINATION share/doc/tessivane-server COMPONENT server)
endif()

if(TARGET Tessivane)
    install(TARGETS Tessivane RUNTIME DESTINATION . COMPONENT updater)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/updater/Tessivane.ini.example
            DESTINATION . COMPONENT updater)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/updater/README.txt
                   ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION . COMPONENT updater)
endif()

set(CPACK_PACKAGE_NAME tessivane)
set(CPACK_PACKAGE_VENDOR "Tessivane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessivane maintainers <maintainers@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessivane updater and its update server")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

# The server as a Debian package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tessivane-server)
set(CPACK_DEBIAN_SERVER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "nginx, php-fpm")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "tessivane-server publishes module releases and the updater's own signed release into an
update tree and serves it over HTTP, receiving the updaters' reports. The package holds a
hardened systemd unit for `tessivane-server serve`, log.php for PHP hosts and an nginx
configuration for serving the tree from ordinary web servers.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${_deploy}/debian/postinst ${_deploy}/debian/prerm ${_deploy}/debian/postrm
    ${_deploy}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The updater as a tarball with one top folder.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_TESSIVANE_TARBALL "Tessivane-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_ARCHIVE_UPDATER_FILE_NAME ${CPACK_TESSIVANE_TARBALL})

# Which component goes with which generator is decided when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingGenerator.cmake)
include(CPack)

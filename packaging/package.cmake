# Installation layout and the Debian package (`scripts/package`). The version is the project's
# own; the desktop entry and the software-centre record are generated from it.
set(HV_APP_ID com.example.halvora)
configure_file(${CMAKE_SOURCE_DIR}/packaging/halvora.desktop.in ${CMAKE_BINARY_DIR}/packaging/halvora.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/halvora.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${HV_APP_ID}.metainfo.xml @ONLY)

install(TARGETS halvora RUNTIME DESTINATION bin)
install(FILES ${CMAKE_BINARY_DIR}/packaging/halvora.desktop DESTINATION share/applications)
install(DIRECTORY packaging/icons/ DESTINATION share/icons)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${HV_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# scripts/package builds first; packaging itself never rebuilds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${HV_BRAND}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "栎桥 Halvora - business management for small sign and billboard firms")
set(CPACK_PACKAGE_DESCRIPTION "Customers, orders with priced bills of materials, payments and receivables, a material
catalogue, monthly books and salaries, spreadsheet exports, backups, local accounts and an
operation log, all in Chinese. Runs offline; the data stays in one local SQLite file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HV_DEVELOPER} <support@halvora.example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION office)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CMAKE_PROJECT_HOMEPAGE_URL})
# Library dependencies come from dpkg-shlibdeps; the Chinese screens need a CJK font besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
include(CPack)

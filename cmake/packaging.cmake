# Debian packages, built by CPack from the install rules (`cpack -G DEB` in the build tree;
# scripts/package.sh does it all):
#
#   zel-tools  zelctl, zel-sim, zel-stc and the string tables; no Qt
#   zel        the desktop tool, its window icon, desktop entry, AppStream data and icons;
#              depends on zel-tools of the same version for the string tables it reads
#
# Both install into the one program folder; each file belongs to exactly one package, and
# dpkg lets two packages share a folder. Their library dependencies come from dpkg-shlibdeps.
set(ZEL_PACKAGE_MAINTAINER "ZEL maintainers <zel@tarvolin.example>" CACHE STRING
    "Maintainer field of the Debian packages")

set(zel_packages tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zel-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "Command-line tools for ZEL energy analysers
zelctl reads and configures a ZEL One or ZEL Three energy analyser from a
shell, over RS-485 (Modbus RTU), RTU frames in TCP or UDP, or Modbus TCP,
with JSON output and a frame trace. zel-sim simulates both models on all
four links, with faults to inject. zel-stc builds and dumps the string
tables the ZEL tools take their texts from.")
if(ZEL_BUILD_GUI)
    list(APPEND zel_packages desktop)
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME zel)
    set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
        "Configuration tool for ZEL energy analysers
The ZEL configuration tool reads a ZEL One or ZEL Three energy analyser over
RS-485 (Modbus RTU), RTU frames in TCP or UDP, or Modbus TCP, shows its
identification, RS-485 settings and electrical parameters, and writes new
settings back. This package holds the desktop tool; the command-line tools are
in zel-tools.")
    set(CPACK_COMPONENT_DESKTOP_DEPENDS tools)
    # The windows' SVG icons are drawn by Qt's SVG plugins, which no library link reveals.
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS libqt6svg6)
    # Message-box buttons in the language of the texts; a native window under Wayland.
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
endif()

# Each package carries its copyright and its changelog in its own documentation folder.
execute_process(COMMAND date -u -R -d "${ZEL_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE zel_release_date_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(zel_changelogs)
foreach(component ${zel_packages})
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(docs ${CMAKE_BINARY_DIR}/debian/${package})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${docs}/changelog @ONLY)
    add_custom_command(
        OUTPUT ${docs}/changelog.gz
        COMMAND gzip -9nkf ${docs}/changelog
        DEPENDS ${docs}/changelog
        COMMENT "Changelog of ${package}"
        VERBATIM)
    list(APPEND zel_changelogs ${docs}/changelog.gz)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${docs}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
add_custom_target(zel_changelogs ALL DEPENDS ${zel_changelogs})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/zel-tools.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zel-tools COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zel)
set(CPACK_PACKAGE_VENDOR Tarvolin)
set(CPACK_PACKAGE_CONTACT ${ZEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${ZEL_HOMEPAGE_URL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${zel_packages})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# What `cmake --install` and the packages carry. Components: runtime (the program, its man
# page and example configuration) and dev (the engine's libraries, headers, CMake package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LUMCLIENT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/scanclient)

install(TARGETS lumclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# One export set: scanclient's private link to socket still has to resolve in a consumer
# ($<LINK_ONLY:scanclient::socket>), so all three travel together.
install(TARGETS qztools socket scanclient
    EXPORT scanclientTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumclient COMPONENT dev)
install(EXPORT scanclientTargets
    NAMESPACE scanclient::
    DESTINATION ${LUMCLIENT_PACKAGE_DIR}
    COMPONENT dev)
configure_file(${PROJECT_SOURCE_DIR}/cmake/scanclientConfig.cmake.in
    ${PROJECT_BINARY_DIR}/scanclientConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/scanclientConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/scanclientConfig.cmake
    ${PROJECT_BINARY_DIR}/scanclientConfigVersion.cmake
    DESTINATION ${LUMCLIENT_PACKAGE_DIR}
    COMPONENT dev)

# The man page, compressed as Debian policy wants it when gzip is there.
set(LUMCLIENT_MANPAGE_SOURCE ${PROJECT_SOURCE_DIR}/doc/lumclient.1)
find_program(LUMCLIENT_GZIP gzip)
mark_as_advanced(LUMCLIENT_GZIP)
if(LUMCLIENT_GZIP)
    set(LUMCLIENT_MANPAGE ${PROJECT_BINARY_DIR}/doc/lumclient.1.gz)
    add_custom_command(OUTPUT ${LUMCLIENT_MANPAGE}
        COMMAND ${CMAKE_COMMAND} -E copy ${LUMCLIENT_MANPAGE_SOURCE} ${PROJECT_BINARY_DIR}/doc/lumclient.1
        # -n: no name or time stamp inside, so the package is reproducible.
        COMMAND ${LUMCLIENT_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/doc/lumclient.1
        DEPENDS ${LUMCLIENT_MANPAGE_SOURCE}
        COMMENT "Compressing the man page"
        VERBATIM)
    add_custom_target(lumclient_manpage ALL DEPENDS ${LUMCLIENT_MANPAGE})
else()
    set(LUMCLIENT_MANPAGE ${LUMCLIENT_MANPAGE_SOURCE})
endif()
install(FILES ${LUMCLIENT_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

set(LUMCLIENT_EXAMPLE_CONFIG ${PROJECT_SOURCE_DIR}/doc/qzav.ini)
install(FILES ${LUMCLIENT_EXAMPLE_CONFIG}
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT runtime)

# The configuration goes to /etc for the /usr prefix (the .deb, a system install), as
# GNUInstallDirs does, else below the prefix. Decided at install time, so that
# `cmake --install --prefix DIR` keeps everything inside DIR.
string(CONFIGURE [[
set(_lum_sysconfdir "@CMAKE_INSTALL_SYSCONFDIR@")
if(NOT IS_ABSOLUTE "${_lum_sysconfdir}")
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(_lum_sysconfdir "/${_lum_sysconfdir}")
    else()
        set(_lum_sysconfdir "${CMAKE_INSTALL_PREFIX}/${_lum_sysconfdir}")
    endif()
endif()
file(INSTALL DESTINATION "${_lum_sysconfdir}/orvex" TYPE FILE FILES "@LUMCLIENT_EXAMPLE_CONFIG@")
]] LUMCLIENT_INSTALL_CONFIG_CODE @ONLY)
install(CODE "${LUMCLIENT_INSTALL_CONFIG_CODE}" COMPONENT runtime)

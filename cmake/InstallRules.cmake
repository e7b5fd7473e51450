# What `cmake --install` and the packages carry. Components: runtime (the program, its man
# page, example configuration and scheduled scans) and dev (the engine's libraries, headers,
# CMake package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LUMCLIENT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/scanclient)
# The components and the Debian packages made of them, pair by pair.
set(LUMCLIENT_COMPONENTS runtime dev)
set(LUMCLIENT_PACKAGES lumclient lumclient-dev)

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

# Documentation is compressed as Debian policy wants it when gzip is there; -n: no name or
# time stamp inside, so the packages are reproducible.
find_program(LUMCLIENT_GZIP gzip)
mark_as_advanced(LUMCLIENT_GZIP)
# Sets output_var to what to install of source: NAME.gz made at build time, or source itself.
function(lum_compressed source name output_var)
    if(NOT LUMCLIENT_GZIP)
        set(${output_var} ${source} PARENT_SCOPE)
        return()
    endif()
    set(plain ${PROJECT_BINARY_DIR}/doc/${name})
    add_custom_command(OUTPUT ${plain}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
        COMMAND ${LUMCLIENT_GZIP} -9 -n -f ${plain}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
    add_custom_target(lum_compress_${name} ALL DEPENDS ${plain}.gz)
    set(${output_var} ${plain}.gz PARENT_SCOPE)
endfunction()

set(LUMCLIENT_MANPAGE_SOURCE ${PROJECT_SOURCE_DIR}/doc/lumclient.1)
lum_compressed(${LUMCLIENT_MANPAGE_SOURCE} lumclient.1 LUMCLIENT_MANPAGE)
install(FILES ${LUMCLIENT_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

set(LUMCLIENT_EXAMPLE_CONFIG ${PROJECT_SOURCE_DIR}/doc/qzav.ini)
set(LUMCLIENT_LOGROTATE ${PROJECT_SOURCE_DIR}/dist/logrotate)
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
file(INSTALL DESTINATION "${_lum_sysconfdir}/logrotate.d" TYPE FILE RENAME lumclient
    FILES "@LUMCLIENT_LOGROTATE@")
]] LUMCLIENT_INSTALL_CONFIG_CODE @ONLY)
install(CODE "${LUMCLIENT_INSTALL_CONFIG_CODE}" COMPONENT runtime)

# Scheduled scans: the job wrapper, the systemd units that run it, an example job. The
# wrapper names the program and the service names the wrapper by their installed paths, so
# they are configured at install time, for the prefix actually installed to.
set(LUMCLIENT_JOB_DIR ${CMAKE_INSTALL_LIBEXECDIR}/lumclient)
set(LUMCLIENT_UNIT_DIR lib/systemd/system)
set(LUMCLIENT_JOB_SERVICE lumclient-scan@.service)
set(LUMCLIENT_JOB_TIMER lumclient-scan@.timer)
string(CONFIGURE [[
set(LUMCLIENT_PROGRAM "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/lumclient")
set(LUMCLIENT_JOB "${CMAKE_INSTALL_PREFIX}/@LUMCLIENT_JOB_DIR@/lumclient-job")
configure_file("@PROJECT_SOURCE_DIR@/dist/lumclient-job.in"
    "@PROJECT_BINARY_DIR@/dist/lumclient-job" @ONLY)
configure_file("@PROJECT_SOURCE_DIR@/dist/@LUMCLIENT_JOB_SERVICE@.in"
    "@PROJECT_BINARY_DIR@/dist/@LUMCLIENT_JOB_SERVICE@" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/@LUMCLIENT_JOB_DIR@" TYPE PROGRAM
    FILES "@PROJECT_BINARY_DIR@/dist/lumclient-job")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/@LUMCLIENT_UNIT_DIR@" TYPE FILE
    FILES "@PROJECT_BINARY_DIR@/dist/@LUMCLIENT_JOB_SERVICE@"
          "@PROJECT_SOURCE_DIR@/dist/@LUMCLIENT_JOB_TIMER@")
]] LUMCLIENT_INSTALL_JOB_CODE @ONLY)
install(CODE "${LUMCLIENT_INSTALL_JOB_CODE}" COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/doc/nightly.job
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT runtime)

# Every Debian package carries its terms and its history under its own name. The project
# is its own upstream (a native package): the history is changelog, not changelog.Debian.
set(LUMCLIENT_MAINTAINER "lumclient developers <lumclient@lumclient.invalid>" CACHE STRING
    "Maintainer of the Debian packages and signer of their changelog: NAME <ADDRESS>")
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog
    @ONLY)
lum_compressed(${PROJECT_BINARY_DIR}/debian/changelog changelog LUMCLIENT_CHANGELOG)
foreach(component package IN ZIP_LISTS LUMCLIENT_COMPONENTS LUMCLIENT_PACKAGES)
    install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${LUMCLIENT_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT ${component})
endforeach()

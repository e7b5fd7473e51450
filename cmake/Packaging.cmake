# Debian packages: lumclient (runtime) and lumclient-dev (the engine for other programs).
# Build them with `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumclient)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUMCLIENT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Only these two: anything installed without a component stays out of the packages.
set(CPACK_COMPONENTS_ALL ${LUMCLIENT_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMCLIENT_MAINTAINER}")

# A description as Debian policy has it: the synopsis, then the extended lines. CPack puts
# the space before each of those, and no package-wide summary is set, which it would put
# before the synopsis again.
list(GET LUMCLIENT_PACKAGES 0 CPACK_DEBIAN_RUNTIME_PACKAGE_NAME)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "command-line client of the lumserver scan server
This program expands a path pattern, sends one scan request per file to a
lumserver over a Unix-domain socket or TCP, and reports the clean, failed and
infected files, with an optional summary and XML report. It can move or copy
infected files into a quarantine folder and keep several files in flight.")

# The configuration and the log rotation must survive upgrades and local edits: conffiles.
if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
    set(LUMCLIENT_DEB_SYSCONFDIR "${CMAKE_INSTALL_SYSCONFDIR}")
else()
    set(LUMCLIENT_DEB_SYSCONFDIR "/${CMAKE_INSTALL_SYSCONFDIR}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles
    "${LUMCLIENT_DEB_SYSCONFDIR}/orvex/qzav.ini\n"
    "${LUMCLIENT_DEB_SYSCONFDIR}/logrotate.d/lumclient\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# dpkg-shlibdeps (dpkg-dev) derives the Poco, libstdc++ and libc packages from the binary;
# without it, what it derives on Debian 12.
find_program(LUMCLIENT_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(LUMCLIENT_DPKG_SHLIBDEPS)
if(LUMCLIENT_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
        "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libpocofoundation80 (>= 1.11.0), libpocojson80 (>= 1.11.0), libpocoutil80 (>= 1.11.0), libpocoxml80 (>= 1.11.0), libstdc++6 (>= 11)")
endif()

list(GET LUMCLIENT_PACKAGES 1 CPACK_DEBIAN_DEV_PACKAGE_NAME)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The package config finds Poco through find_dependency.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libpoco-dev (>= 1.11.0)")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "scan engine of lumclient, for other programs
Static libraries, headers and the CMake package scanclient of the engine that
lumclient drives: find_package(scanclient) and link scanclient::scanclient to
scan files through a lumserver from another program.")

include(CPack)

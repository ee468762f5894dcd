# Where `cmake --install` puts the program, its manual pages, the documentation
# and the examples, and how CPack makes a Debian package of the same files.
# Debian keeps documentation under the package name, in lower case.
set(CMAKE_INSTALL_DOCDIR "share/doc/velkor" CACHE PATH "Documentation directory")
include(GNUInstallDirs)

install(TARGETS velkor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/velkor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/man/velkor.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md docs/configuration.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/velkor.cfg.sample
              examples/cron/velkor.crontab
              examples/systemd/velkor.service
              examples/systemd/velkor.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES examples/logrotate/velkor
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        RENAME velkor.logrotate)
install(DIRECTORY examples/node DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velkor")
set(CPACK_PACKAGE_VENDOR "Velkor developers")
set(CPACK_PACKAGE_CONTACT "Velkor developers <velkor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netmail processor for FTN (FidoNet Technology Network) nodes")
set(CPACK_PACKAGE_DESCRIPTION
    "Velkor scans netmail in *.MSG, Squish, JAM and packet bases, tests every message against
the masks of its rules and runs their actions: routing into a Binkley-style outbound,
polls, copy, move, rewrite, split, recode, delete, templates, external programs,
file-attach handling, nodelist tests and outbound unpacking.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

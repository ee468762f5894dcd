# Where `cmake --install` puts the program, its manual pages, the documentation
# and the examples, and how CPack makes a Debian package of the same files.
# Debian keeps documentation under the package name, in lower case.
set(CMAKE_INSTALL_DOCDIR "share/doc/velkor" CACHE PATH "Documentation directory")
include(GNUInstallDirs)

# Who answers for the Debian package: its Maintainer field, the changelog's
# signature and the copyright file's contact. Whoever builds packages for
# others sets their own name and address.
set(VELKOR_MAINTAINER "Velkor developers <velkor@velkor.example.org>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(velkor_deb_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(packaging/deb/changelog.in ${velkor_deb_dir}/changelog @ONLY)
configure_file(packaging/deb/copyright.in ${velkor_deb_dir}/copyright @ONLY)

# Manual pages and the changelog are installed compressed, as Debian wants
# them (gzip -n: no name or time stamp, so the package is reproducible).
set(velkor_gz_dir ${PROJECT_BINARY_DIR}/compressed)
function(velkor_gzip source output)
  add_custom_command(
    OUTPUT ${velkor_gz_dir}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velkor_gz_dir}
    COMMAND gzip -9 -n -c ${source} > ${velkor_gz_dir}/${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
velkor_gzip(${PROJECT_SOURCE_DIR}/docs/man/velkor.1 velkor.1.gz)
velkor_gzip(${PROJECT_SOURCE_DIR}/docs/man/velkor.cfg.5 velkor.cfg.5.gz)
velkor_gzip(${velkor_deb_dir}/changelog changelog.gz)
add_custom_target(velkor_compressed_docs ALL
  DEPENDS ${velkor_gz_dir}/velkor.1.gz ${velkor_gz_dir}/velkor.cfg.5.gz
          ${velkor_gz_dir}/changelog.gz)

install(TARGETS velkor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${velkor_gz_dir}/velkor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${velkor_gz_dir}/velkor.cfg.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# The installed README speaks of the installed files only; the project's
# README is about building and testing from the sources.
install(FILES packaging/README.installed.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md)
install(FILES docs/configuration.md ${velkor_deb_dir}/copyright ${velkor_gz_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/velkor.cfg.sample
              examples/cron/velkor.crontab
              examples/systemd/velkor.service
              examples/systemd/velkor.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES examples/logrotate/velkor
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        RENAME velkor.logrotate)
install(DIRECTORY examples/node DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The files the sample names under /etc/velkor: the include of the links,
# the templates and the character map of its rules.
set(velkor_etc_files
    examples/etc/velkor/links.cfg
    examples/etc/velkor/traffic.tpl
    examples/etc/velkor/pong.tpl
    examples/etc/velkor/unlisted.tpl
    examples/etc/velkor/list.tpl
    examples/etc/velkor/request.tpl
    examples/etc/velkor/koi2alt.map)
install(FILES ${velkor_etc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/etc/velkor)

# The system's own files, outside the prefix: only in the Debian package
# (component "system", left out of a plain `cmake --install`).
# The configuration is the commented sample with the paths of a Debian node:
# the mailer's spool /var/spool/ftn/outb and inb, state in /var/lib/velkor.
file(READ ${PROJECT_SOURCE_DIR}/examples/velkor.cfg.sample velkor_cfg)
foreach(pair
    "/var/spool/ftn/outbound|/var/spool/ftn/outb"
    "/var/spool/ftn/inbound|/var/spool/ftn/inb"
    "StateDir: \"/var/spool/ftn\" |StateDir: \"/var/lib/velkor\""
    "/var/spool/ftn/velkor.ts|/var/lib/velkor/velkor.ts"
    "/var/spool/ftn/velkor.sem|/var/lib/velkor/velkor.sem"
    "/var/lib/ftn/velkor.ndl|/var/lib/velkor/velkor.ndl")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" velkor_cfg "${velkor_cfg}")
endforeach()
string(REPLACE "\\ Copy it to /etc/velkor/velkor.cfg, change the addresses and the paths, then"
               "\\ Installed as /etc/velkor/velkor.cfg: change the addresses and the rules, then"
               velkor_cfg "${velkor_cfg}")
string(REPLACE "/etc/velkor (an include, templates, a map) are in etc/velkor beside it."
               "/etc/velkor (an include, templates, a map) are installed with it."
               velkor_cfg "${velkor_cfg}")
file(WRITE ${PROJECT_BINARY_DIR}/system/velkor.cfg "${velkor_cfg}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/examples/velkor.cfg.sample)

install(FILES ${PROJECT_BINARY_DIR}/system/velkor.cfg ${velkor_etc_files}
        DESTINATION /etc/velkor COMPONENT system EXCLUDE_FROM_ALL)
install(FILES examples/logrotate/velkor DESTINATION /etc/logrotate.d
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES examples/systemd/velkor.service examples/systemd/velkor.timer
        DESTINATION /lib/systemd/system COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velkor")
set(CPACK_PACKAGE_VENDOR "Velkor developers")
set(CPACK_PACKAGE_CONTACT "${VELKOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netmail processor for FTN (FidoNet Technology Network) nodes")
set(CPACK_PACKAGE_DESCRIPTION
    "Velkor scans netmail in *.MSG, Squish, JAM and packet bases, tests every
message against the masks of its rules and runs their actions: routing into
a Binkley-style outbound, polls, copy, move, rewrite, split, recode, delete,
templates, external programs, file-attach handling, nodelist tests and
outbound unpacking.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
    ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_STRIP_FILES ON)
# One package of every component, the system files with the rest.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified system)
include(CPack)

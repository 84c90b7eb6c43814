# What `cmake --install` puts under the prefix, and so into the package:
#   bin/                  notos, nodus, mkboard, msgview, modembridge, ktx
#   share/man/man1/       a manual page for each program (gzipped)
#   share/orin-fido/demo/ the demonstration: the two boards' descriptions and
#                         the script that makes and runs them
#   share/orin-fido/examples/systemd/, .../logrotate/
#                         example units and a log rotation snippet
#   share/doc/orin-fido/  the README
# A board directory is never written: mkboard makes one where the SysOp says.
# nodus finds notos and ktx beside itself, so they share bin/.
include(GNUInstallDirs)

set(ORIN_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/orin-fido)

install(TARGETS notos nodus mkboard msgview modembridge ktx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian keeps them (gzip -n: no name or time
# stamp, so that the same page makes the same bytes).
set(ORIN_MAN_PAGES notos nodus mkboard msgview modembridge ktx)
set(ORIN_MAN_GZ)
foreach(page ${ORIN_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.1)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${gz}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}.1"
    VERBATIM)
  list(APPEND ORIN_MAN_GZ ${gz})
endforeach()
add_custom_target(manpages ALL DEPENDS ${ORIN_MAN_GZ})
install(FILES ${ORIN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/demo/board.toml ${CMAKE_SOURCE_DIR}/demo/hub.toml
        DESTINATION ${ORIN_SHARE_DIR}/demo)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/demo.sh DESTINATION ${ORIN_SHARE_DIR}/demo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/systemd ${CMAKE_SOURCE_DIR}/examples/logrotate
        DESTINATION ${ORIN_SHARE_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orin-fido)

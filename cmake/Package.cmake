# The Debian package, made by CPack from the install rules:
#   cpack -G DEB --config build/CPackConfig.cmake -B OUTPUT_DIR
# or `ninja -C build package` (into the build directory) makes
# orin-fido_<version>_<arch>.deb, installed under /usr. Its version is the
# programs' own (suite/version.h). The libraries it links come from
# dpkg-shlibdeps; the programs it starts are named here: the archivers the
# tosser maps the DOS archivers to and lrzsz for the transfer program.
file(STRINGS ${CMAKE_SOURCE_DIR}/suite/version.h ORIN_VERSION_LINE REGEX "kProgramVersion = \"[^\"]+\"")
string(REGEX REPLACE ".*kProgramVersion = \"([^\"]+)\".*" "\\1" ORIN_VERSION "${ORIN_VERSION_LINE}")

set(CPACK_PACKAGE_NAME orin-fido)
set(CPACK_PACKAGE_VERSION ${ORIN_VERSION})
set(CPACK_PACKAGE_VENDOR "ORIN")
set(CPACK_PACKAGE_CONTACT "ORIN FidoNet gateway maintainers <fido@orin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet tosser and mailer for the ORIN bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION
    "The FidoNet gateway of ORIN, a multi-line bulletin-board system: notos
tosses incoming mail bundles and packets into the board's queue files and
packs the board's outgoing messages into packets and bundles; nodus calls
and answers other FidoNet systems (EMSI, ZModem through lrzsz with the
transfer program ktx) and answers file requests. With the board maker
mkboard, the message viewer msgview, the modem bridge modembridge, a
demonstration of two boards exchanging mail, and example systemd units.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, zip, unzip, arj, arc, lhasa, nomarch")
# The demonstration hands its binkp connections to nodus through socat.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "socat")

include(CPack)

# Installation and the Debian package. `cmake --install <build> --prefix P` gives:
#   P/bin/verbator, P/bin/voxsplit, P/bin/lib/libvocalith_asr_c.so.1 (found through voxsplit's run path
#   "$ORIGIN/lib"), P/share/vocalith/*.vocalith (speech library settings), P/share/doc/halvora/*.md and
#   P/share/halvora/schemas/ (the protocol reference and its JSON Schemas).
# `cpack --config <build>/CPackConfig.cmake -G DEB` packs the same tree under /usr, with its dependencies
# computed by dpkg-shlibdeps. Tests and benchmarks install nothing.
include(GNUInstallDirs)

install(FILES README.md docs/architecture.md docs/speech-library.md docs/verbator.md docs/voxsplit.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY schemas/ DESTINATION ${CMAKE_INSTALL_DATADIR}/halvora/schemas)

set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VENDOR "halvora")
set(CPACK_PACKAGE_CONTACT "halvora developers <halvora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translation and diarization workers driven through JSON lines")
set(CPACK_PACKAGE_DESCRIPTION
    "verbator translates groups of text with CTranslate2-format models; voxsplit diarizes a WAV file into speaker\
 turns. A host application starts them as child processes and talks to them in JSON lines on their standard\
 streams.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY halvora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Debian package (scripts/package): the two programs, the desktop file, the icons, the manual
# pages, the shell completion, the sample, the copyright file and the changelog. Run-time
# dependencies come from the binaries themselves (dpkg-shlibdeps).
set(TAMZU_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tamzu)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${TAMZU_DOCDIR})
set(TAMZU_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${TAMZU_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${TAMZU_CHANGELOG}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(tamzu-changelog ALL DEPENDS ${TAMZU_CHANGELOG})
install(FILES ${TAMZU_CHANGELOG} DESTINATION ${TAMZU_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamzu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tamzu Project <tamzu@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "doubles the sample rate of PCM wave files")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tamzu_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the window needs to be read, which no binary links: a font with Japanese glyphs (any of the
# three whose faces the window asks for) and Qt's translations, for its own dialogs' Japanese. The
# libraries' dependencies are added to these (libsndfile1 among them, which both programs link for
# the containers other than wave).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic, qt6-translations-l10n, libqt6multimedia6")
# The window on a Wayland desktop; without it the window needs X11 (Xwayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The extended description; CPack puts the summary above it and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tamzu turns a PCM wave file recorded at 22050 Hz into one at 44100 Hz: it
inserts a zero after every sample and runs the doubled signal through a
fixed 100-slot FIR low-pass filter with a gain of 2, clipping the result.
It reads RIFF/WAVE and RF64 files of 8- to 32-bit integers, 32- and
64-bit floats, mu-law and A-law, with any channel count.

The package holds two programs: tamzu, a desktop window with a Japanese
user interface that shows the input, zero-inserted and output signals and
prints them, and tamzu-convert, the same conversion on the command line,
streaming files of any length.")
include(CPack)

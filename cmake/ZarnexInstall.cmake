# Installing and packaging. Included from the top CMakeLists.txt once the programs are
# defined. `cmake --install` lays out (under the prefix, /usr for the package):
#   bin/zarnex, bin/zarnex-cli, bin/zarnex-boxsim   links to the programs in libexec/zarnex
#   libexec/zarnex/                                 the programs, zarnex-cli's snapshot
#                                                   module and a link to the string table,
#                                                   which they read beside themselves
#   share/zarnex/language.json                      the string table
#   share/applications, share/metainfo              desktop entry and AppStream metainfo
#   share/lintian/overrides/zarnex                  what lintian is told to leave
#   share/icons/hicolor/*/apps                      the icon (PNG sizes and scalable SVG)
#   share/man/man1                                  the man pages
#   share/doc/zarnex                                copyright and changelog
# `./run package` makes the Debian package from the same rules (CPack).
include(GNUInstallDirs)

if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/ui/desktop AND EXISTS ${PROJECT_SOURCE_DIR}/ui/desktop/CMakeLists.txt)
  add_subdirectory(${PROJECT_SOURCE_DIR}/ui/desktop ${PROJECT_BINARY_DIR}/ui/desktop)
endif()
# Sanitizer and fuzz builds are for tests only: they install nothing, and their programs
# are not run to draw the icon or to write the man pages.
if(NOT ZARNEX_SANITIZE STREQUAL "" OR ZARNEX_FUZZ)
  return()
endif()
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

set(ZARNEX_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zarnex)
set(ZARNEX_DATA_DIR ${CMAKE_INSTALL_DATADIR}/zarnex)

# Relative links, made in the build tree and installed as links.
set(links ${PROJECT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links}/bin ${links}/programs)
file(RELATIVE_PATH program_from_bin /usr/${CMAKE_INSTALL_BINDIR} /usr/${ZARNEX_PROGRAM_DIR})
file(RELATIVE_PATH data_from_programs /usr/${ZARNEX_PROGRAM_DIR} /usr/${ZARNEX_DATA_DIR})
file(CREATE_LINK ${data_from_programs}/language.json ${links}/programs/language.json SYMBOLIC)

foreach(prog zarnex zarnex-cli zarnex-boxsim)
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${ZARNEX_PROGRAM_DIR})
    file(CREATE_LINK ${program_from_bin}/${prog} ${links}/bin/${prog} SYMBOLIC)
    install(FILES ${links}/bin/${prog} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# zarnex-cli's snapshot decoder, which it loads from beside itself.
if(TARGET zarnex-cli-snapshot)
  install(TARGETS zarnex-cli-snapshot LIBRARY DESTINATION ${ZARNEX_PROGRAM_DIR})
endif()
# No compiler notes (.comment: every object's, the C runtime's too, kept by the linker)
# in the programs and the module as installed; after the strip of the package build.
find_program(ZARNEX_OBJCOPY NAMES objcopy)
if(ZARNEX_OBJCOPY)
  set(elf_files "")
  foreach(target zarnex zarnex-cli zarnex-boxsim zarnex-cli-snapshot)
    if(TARGET ${target})
      list(APPEND elf_files "$<TARGET_FILE_NAME:${target}>")
    endif()
  endforeach()
  install(CODE "
    foreach(name ${elf_files})
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZARNEX_PROGRAM_DIR}/\${name}\")
      execute_process(COMMAND \"${ZARNEX_OBJCOPY}\" --remove-section=.comment \"\${file}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"objcopy could not take the .comment section out of \${file}\")
      endif()
    endforeach()")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/resources/language.json DESTINATION ${ZARNEX_DATA_DIR})
install(FILES ${links}/programs/language.json DESTINATION ${ZARNEX_PROGRAM_DIR})

install(FILES ${PROJECT_BINARY_DIR}/packaging/${ZARNEX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${ZARNEX_COMPONENT_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ZARNEX_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
if(ZARNEX_MAN_PAGES)
  install(FILES ${ZARNEX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package's documents: the copyright file and the changelog, compressed.
set(doc_dir ${PROJECT_BINARY_DIR}/packaging/doc)
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_dir}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(zarnex_package_docs ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarnex)
# What lintian is told to leave: the box's own log lines and the HTTP server's reason
# text, which are kept word for word.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zarnex)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zarnex developers")
set(CPACK_PACKAGE_CONTACT "The Zarnex developers <dev@zarnex.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and remote control for a network TV tuner box")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zarnex logs in to a TV tuner box on the local network or through its cloud\n relay, plays the box's live picture in a window and steers the box: channels,\n AV inputs, the infrared remote and the box's recording schedule. zarnex-cli\n runs the same session without a window for scripts and any HLS player;\n zarnex-boxsim simulates a box on loopback.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zarnex.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the shared libraries (Qt's X11 platform plugin comes with its GUI library): the
# GStreamer elements the movie plays the live playlist with (HLS and TS demuxing, H.264
# and AAC). Recommended: Qt's Wayland plugin (without it Qt runs through XWayland), the
# keyring for the passwords, PulseAudio's sink and the CJK fonts of the interface.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gnome-keyring, gstreamer1.0-pulseaudio, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)

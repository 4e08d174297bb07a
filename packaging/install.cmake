# What `cmake --install` puts on the user's system, and the Debian package
# made from it (CPack DEB: `cpack -G DEB` in the build directory).
#
#   libexec/lumetra/        the programs' own directory: vorlent, Lumetra,
#                           cryvelt-tool, the stand-ins they run, the libraries
#                           the engine loads (the metafile player among them),
#                           the help page and the engine's default settings
#                           (config.ini)
#   bin/                    vorlent, Lumetra and cryvelt-tool as relative links
#                           into it (the programs find their companions from
#                           their real path, /proc/self/exe)
#   lib/<multiarch>/        libcryvelt.so.1 with its pkg-config file and CMake
#                           package; include/cryvelt.h
#   share/                  menu entry, icons, AppStream data, manual pages,
#                           copyright and changelog
#
# Test, benchmark and fuzz programs are never installed.
include(GNUInstallDirs)

# Debian keeps libraries in the multiarch folder, under /usr/local as under
# /usr (both are in the loader's and pkg-config's search paths).
set(LUMETRA_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(LUMETRA_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(LUMETRA_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/lumetra)
set(LUMETRA_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LUMETRA_STAGING_DIR ${CMAKE_BINARY_DIR}/packaging)

# The programs' own directory.
foreach(program vorlent Lumetra cryvelt-tool OCREng _convert pdfconvert kernel)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${LUMETRA_PROGRAM_DIR})
  endif()
endforeach()
foreach(library ImgDll correct MyDll metafile_player kerneltiff)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${LUMETRA_PROGRAM_DIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/desktop/help.htm ${LUMETRA_PACKAGING_DIR}/config.ini
        DESTINATION ${LUMETRA_PROGRAM_DIR})
# Lumetra loads libcryvelt.so.1 from the library folder of the same prefix,
# wherever that prefix is (under /usr the loader finds it anyway).
if(TARGET Lumetra)
  file(RELATIVE_PATH libdir_from_programs /prefix/${LUMETRA_PROGRAM_DIR} /prefix/${LUMETRA_LIBDIR})
  set_target_properties(Lumetra PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_programs}")
endif()

# bin/ holds relative links, so that the installed tree can be moved as one.
file(RELATIVE_PATH program_dir_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${LUMETRA_PROGRAM_DIR})
foreach(program vorlent Lumetra cryvelt-tool)
  file(MAKE_DIRECTORY ${LUMETRA_STAGING_DIR}/bin)
  file(CREATE_LINK ${program_dir_from_bin}/${program} ${LUMETRA_STAGING_DIR}/bin/${program} SYMBOLIC)
  install(FILES ${LUMETRA_STAGING_DIR}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The encryption library for other programs: header, pkg-config file and the
# CMake package cryvelt::cryvelt.
include(CMakePackageConfigHelpers)
install(TARGETS cryvelt EXPORT cryvelt-targets
        LIBRARY DESTINATION ${LUMETRA_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/crypt/cryvelt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT cryvelt-targets NAMESPACE cryvelt:: DESTINATION ${LUMETRA_LIBDIR}/cmake/cryvelt)
write_basic_package_version_file(${LUMETRA_STAGING_DIR}/cryvelt-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${LUMETRA_PACKAGING_DIR}/cryvelt-config.cmake ${LUMETRA_STAGING_DIR}/cryvelt-config-version.cmake
        DESTINATION ${LUMETRA_LIBDIR}/cmake/cryvelt)
# The prefix is found from the file's own place, so that the same file serves
# /usr, /usr/local and an unpacked tree.
file(RELATIVE_PATH prefix_from_pkgconfig /prefix/${LUMETRA_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" prefix_from_pkgconfig "${prefix_from_pkgconfig}")
configure_file(${LUMETRA_PACKAGING_DIR}/cryvelt.pc.in ${LUMETRA_STAGING_DIR}/cryvelt.pc @ONLY)
install(FILES ${LUMETRA_STAGING_DIR}/cryvelt.pc DESTINATION ${LUMETRA_LIBDIR}/pkgconfig)

# Desktop integration.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/lumetra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LUMETRA_PACKAGING_DIR}/org.example.lumetra.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32)
  install(FILES ${LUMETRA_PACKAGING_DIR}/icons/lumetra-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME lumetra.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/desktop/icons/lumetra.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${LUMETRA_PACKAGING_DIR}/icons/lumetra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the documents Debian asks for, compressed as Debian wants
# them (gzip -9, no name or time stamp, so that builds are reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_files)
set(LUMETRA_RELEASE_DATE "Tue, 15 Dec 2026 12:00:00 +0000")
configure_file(${LUMETRA_PACKAGING_DIR}/changelog.in ${LUMETRA_STAGING_DIR}/changelog @ONLY)
foreach(source ${LUMETRA_PACKAGING_DIR}/man/vorlent.1 ${LUMETRA_PACKAGING_DIR}/man/cryvelt-tool.1
               ${LUMETRA_PACKAGING_DIR}/man/Lumetra.1 ${LUMETRA_PACKAGING_DIR}/man/lumetra-cluster.1
               ${LUMETRA_STAGING_DIR}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${LUMETRA_STAGING_DIR}/${name}.gz
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${LUMETRA_STAGING_DIR}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_files ${LUMETRA_STAGING_DIR}/${name}.gz)
endforeach()
add_custom_target(lumetra_compressed_docs ALL DEPENDS ${compressed_files})
install(FILES ${LUMETRA_STAGING_DIR}/vorlent.1.gz ${LUMETRA_STAGING_DIR}/cryvelt-tool.1.gz
              ${LUMETRA_STAGING_DIR}/Lumetra.1.gz ${LUMETRA_STAGING_DIR}/lumetra-cluster.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The cluster tool, a script that runs the installed engine from PATH.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/lumetra-cluster DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${LUMETRA_PACKAGING_DIR}/copyright ${LUMETRA_STAGING_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${LUMETRA_PACKAGING_DIR}/package.cmake)

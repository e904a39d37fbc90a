# Install rules and packages: a .deb for Debian (cpack -G DEB in a Linux
# build) and a .zip for Windows (cpack -G ZIP in the MinGW build).
# tools/dev.sh packages builds both.
include(GNUInstallDirs)

set(demo_files ${PROJECT_SOURCE_DIR}/demo/EX.BMP ${PROJECT_SOURCE_DIR}/demo/EDIT.BMP
               ${PROJECT_SOURCE_DIR}/demo/length.txt ${PROJECT_SOURCE_DIR}/demo/vmr.lvl)
set(doc_files ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/headless-script.md
              ${PROJECT_SOURCE_DIR}/docs/sdl-backend.md ${PROJECT_SOURCE_DIR}/docs/editor.png
              ${PROJECT_SOURCE_DIR}/docs/demo-level.png)

# The build tree holds the demo where an installed kit has it, beside the
# programs' folders, so that level-tool new finds it the same way in both.
foreach(file ${demo_files})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${CMAKE_BINARY_DIR}/share/quillmoor/demo/${name} COPYONLY)
endforeach()

set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Quillmoor")
set(CPACK_PACKAGE_CONTACT "Quillmoor developers <quillmoor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Level-making kit for a TI-89 / TI-92 Plus tile game: editor, converter, level tool")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One folder, as a Windows user unpacks it: the programs beside SDL2.dll and
  # beside the demo level, so that starting editor.exe there edits the demo.
  install(TARGETS editor converter level-tool RUNTIME DESTINATION .)
  install(FILES $<TARGET_FILE:SDL2::SDL2> DESTINATION .)
  install(FILES ${demo_files} DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/README-Windows.txt DESTINATION . RENAME README.txt)
  install(FILES ${doc_files} DESTINATION docs)
  # Licences of what is inside the programs and beside them: SDL2, libpng and
  # zlib, the compiler's runtime (GCC's runtime exception) and MinGW-w64's
  # C runtime and threads.
  set(licenses "")
  foreach(library SDL2 libpng)
    file(GLOB found ${CMAKE_PREFIX_PATH}/share/licenses/${library}/*)
    foreach(file ${found})
      install(FILES ${file} DESTINATION licenses RENAME ${library}.txt)
    endforeach()
  endforeach()
  foreach(pair "zlib=libz-mingw-w64" "gcc-runtime=gcc-mingw-w64-base" "mingw-w64-runtime=mingw-w64-x86-64-dev")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 package)
    if(EXISTS /usr/share/doc/${package}/copyright)
      install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name}.txt)
    endif()
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  # Under their own names: /usr/bin/editor is Debian's default text editor.
  install(PROGRAMS $<TARGET_FILE:editor> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-editor)
  install(PROGRAMS $<TARGET_FILE:converter> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-converter)
  install(PROGRAMS $<TARGET_FILE:level-tool> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-level-tool)
  install(FILES ${demo_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmoor/demo)
  install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmoor)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  # dpkg-shlibdeps works out the libraries' packages: SDL2's runtime, libpng.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# Install rules and packages: a .deb for Debian (cpack -G DEB in a Linux
# build) and a .zip for Windows (cpack -G ZIP in the MinGW build).
# tools/dev.sh packages builds both.
include(GNUInstallDirs)

set(demo_files ${PROJECT_SOURCE_DIR}/demo/EX.BMP ${PROJECT_SOURCE_DIR}/demo/EDIT.BMP
               ${PROJECT_SOURCE_DIR}/demo/length.txt ${PROJECT_SOURCE_DIR}/demo/vmr.lvl)
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)

# The user's guide, one source for both packages, written in the names the
# package gives the programs: the zip's README.txt (CR LF line ends, as
# Notepad of old needs) and the .deb's README. The developer's documents
# (README.md, docs/) stay in the repository.
if(WIN32)
  set(users_guide ${packaging_dir}/README.txt)
  set(users_guide_how windows ${users_guide} --crlf)
else()
  set(users_guide ${packaging_dir}/README)
  set(users_guide_how linux ${users_guide})
endif()
add_custom_command(OUTPUT ${users_guide}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/users_guide.py ${PROJECT_SOURCE_DIR}/docs/users-guide.txt
          ${users_guide_how}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/users_guide.py ${PROJECT_SOURCE_DIR}/docs/users-guide.txt VERBATIM)
add_custom_target(users_guide ALL DEPENDS ${users_guide})

# The build tree holds the demo where an installed kit has it, beside the
# programs' folders, so that level-tool new finds it the same way in both.
foreach(file ${demo_files})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${CMAKE_BINARY_DIR}/share/quillmoor/demo/${name} COPYONLY)
endforeach()

set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Quillmoor")
# The project has no mail address: .invalid is the name kept for that.
set(CPACK_PACKAGE_CONTACT "Quillmoor developers <quillmoor@quillmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "level-making kit for a TI-89 / TI-92 Plus calculator tile game")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Texts for Windows users: CR LF line ends, as Notepad of old needs.
  function(quillmoor_windows_text input output)
    file(READ ${input} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${output} "${text}")
  endfunction()
  function(quillmoor_windows_text_of text output)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${output} "${text}")
  endfunction()

  # One folder, as a Windows user unpacks it: the programs beside SDL2.dll and
  # beside the demo level, so that starting editor.exe there edits the demo.
  install(TARGETS editor converter level-tool RUNTIME DESTINATION .)
  install(FILES $<TARGET_FILE:SDL2::SDL2> DESTINATION .)
  install(FILES ${demo_files} DESTINATION .)
  quillmoor_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${packaging_dir}/LICENSE.txt)
  install(FILES ${users_guide} ${packaging_dir}/LICENSE.txt DESTINATION .)
  # Licences of what is inside the programs and beside them, as plain texts:
  # SDL2, libpng, Leptonica and expat from their sources, zlib as its header
  # states it, the compiler's runtime (GPL 3 with GCC's runtime library
  # exception) and MinGW-w64's C runtime and threads as Debian collects them.
  foreach(library SDL2 libpng Leptonica expat)
    file(GLOB found ${CMAKE_PREFIX_PATH}/share/licenses/${library}/*)
    foreach(file ${found})
      quillmoor_windows_text(${file} ${packaging_dir}/licenses/${library}.txt)
    endforeach()
  endforeach()
  set(zlib_header /usr/x86_64-w64-mingw32/include/zlib.h)
  if(EXISTS ${zlib_header})
    file(READ ${zlib_header} header)
    string(REGEX MATCH "Copyright \\(C\\) [0-9-]+ Jean-loup Gailly and Mark Adler.*madler@[a-z.]+" zlib "${header}")
    string(REGEX REPLACE "\n  " "\n" zlib "${zlib}")
    quillmoor_windows_text_of("${zlib}\n" ${packaging_dir}/licenses/zlib.txt)
  endif()
  set(gcc_copyright /usr/share/doc/gcc-mingw-w64-base/copyright)
  if(EXISTS ${gcc_copyright} AND EXISTS /usr/share/common-licenses/GPL-3)
    file(READ ${gcc_copyright} copyright)
    string(REGEX MATCH "GCC RUNTIME LIBRARY EXCEPTION.*requirements of the license of GCC\\." exception "${copyright}")
    file(READ /usr/share/common-licenses/GPL-3 gpl)
    quillmoor_windows_text_of("${exception}\n\n\n${gpl}" ${packaging_dir}/licenses/gcc-runtime.txt)
  endif()
  if(EXISTS /usr/share/doc/mingw-w64-x86-64-dev/copyright)
    quillmoor_windows_text(/usr/share/doc/mingw-w64-x86-64-dev/copyright
                           ${packaging_dir}/licenses/mingw-w64-runtime.txt)
  endif()
  install(DIRECTORY ${packaging_dir}/licenses DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)

  # The installer, beside the zip: the same programs, texts and licences in
  # the installed layout (cmake/installer_stage.cmake), with quillmoor.exe for
  # the Start menu, made by Debian's makensis from cmake/installer.nsi.
  find_program(QUILLMOOR_MAKENSIS makensis)
  if(QUILLMOOR_MAKENSIS)
    file(GLOB license_files ${packaging_dir}/licenses/*)
    file(GENERATE OUTPUT ${packaging_dir}/installer_files.cmake CONTENT
"set(programs $<TARGET_FILE:editor> $<TARGET_FILE:converter> $<TARGET_FILE:level-tool> $<TARGET_FILE:quillmoor>)
set(libraries $<TARGET_FILE:SDL2::SDL2>)
set(demo_files ${demo_files})
set(texts ${users_guide} ${packaging_dir}/LICENSE.txt)
set(license_files ${license_files})
set(strip ${CMAKE_STRIP})
")
    set(installer ${CPACK_OUTPUT_FILE_PREFIX}/quillmoor-${PROJECT_VERSION}-win64-setup.exe)
    add_custom_target(installer
      COMMAND ${CMAKE_COMMAND} -DLIST=${packaging_dir}/installer_files.cmake -DSTAGE=${packaging_dir}/installer/kit
              -P ${PROJECT_SOURCE_DIR}/cmake/installer_stage.cmake
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CPACK_OUTPUT_FILE_PREFIX}
      COMMAND ${QUILLMOOR_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${packaging_dir}/installer/kit
              -DICON=${CMAKE_BINARY_DIR}/app/quillmoor.ico -DOUTFILE=${installer} ${PROJECT_SOURCE_DIR}/cmake/installer.nsi
      DEPENDS editor converter level-tool quillmoor users_guide ${PROJECT_SOURCE_DIR}/cmake/installer.nsi
              ${PROJECT_SOURCE_DIR}/cmake/installer_stage.cmake
      COMMENT "Building ${installer}" VERBATIM)
  endif()
else()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmoor)
  # Under their own names: /usr/bin/editor is Debian's name for the default
  # text editor.
  install(PROGRAMS $<TARGET_FILE:editor> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-editor)
  install(PROGRAMS $<TARGET_FILE:converter> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-converter)
  install(PROGRAMS $<TARGET_FILE:level-tool> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-level-tool)
  # What quillmoor-level-tool picture and sheet run: the level tool with the
  # picture libraries, which its other commands never load.
  install(PROGRAMS $<TARGET_FILE:level-tool-pictures> DESTINATION ${QUILLMOOR_KIT_PROGRAMS_DIR})
  # The one program that links the GPL link libraries; quillmoor-level-tool
  # send runs it from beside itself.
  install(PROGRAMS $<TARGET_FILE:send> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor-send)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/app/desktop/quillmoor.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillmoor)
  # Renamed programs are not stripped by CPack itself; a package's are, as
  # Debian strips them (cmake --install --strip does the same).
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program ${CMAKE_INSTALL_BINDIR}/quillmoor-editor ${CMAKE_INSTALL_BINDIR}/quillmoor-converter
                      ${CMAKE_INSTALL_BINDIR}/quillmoor-level-tool ${CMAKE_INSTALL_BINDIR}/quillmoor-send
                      ${QUILLMOOR_KIT_PROGRAMS_DIR}/level-tool-pictures)
        execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\")
      endforeach()
    endif()")
  install(FILES ${demo_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmoor/demo)
  install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/quillmoor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/quillmoor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The level file's type (*.lvl), which the desktop entry opens, with the
  # kit's icon for it; dpkg's triggers update the desktop's databases.
  install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/quillmoor.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/quillmoor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes RENAME application-x-quillmoor-level.svg)

  # Manual pages and the changelog compressed as Debian keeps them: gzip -9n
  # leaves out the name and the time, so a package is the same on every build.
  set(pages ${PROJECT_SOURCE_DIR}/app/quillmoor-editor.1 ${PROJECT_SOURCE_DIR}/app/desktop/quillmoor.1
            ${PROJECT_SOURCE_DIR}/converter/quillmoor-converter.1 ${PROJECT_SOURCE_DIR}/level_tool/quillmoor-level-tool.1
            ${PROJECT_SOURCE_DIR}/level_tool/send/quillmoor-send.1)
  set(compressed "")
  foreach(page ${pages} ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
    get_filename_component(name ${page} NAME)
    add_custom_command(OUTPUT ${packaging_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
      COMMAND sh -c "gzip -9n -c '${page}' >'${packaging_dir}/${name}.gz'"
      DEPENDS ${page} VERBATIM)
    list(APPEND compressed ${packaging_dir}/${name}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    install(FILES ${packaging_dir}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${packaging_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${users_guide}
          DESTINATION ${doc_dir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Tools that draw a game's levels: the game itself runs on the calculator.
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # CPack puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Quillmoor is the level-making kit of a small tile game whose levels are
played on a TI-89 or TI-92 Plus graphing calculator.
.
quillmoor starts the level editor in a level folder of your own, filled from
the demo level on the first run; the desktop entry runs it. quillmoor-editor
is a full-screen 640 x 480, 256-colour tile editor with a tile picker, safe
saves and a recovery copy after a crash. quillmoor-converter packs a level
into abcd.89s for the calculator. quillmoor-level-tool draws a level as a PNG
picture, summarises and compares level files, makes a folder for a new
level, makes a tile sheet from a drawing, unpacks a level from its abcd.89s,
and sends abcd.89s to the calculator through quillmoor-send, which links the
GPL calculator link libraries.")
  # dpkg-shlibdeps works out the libraries' packages: SDL2's runtime, libpng,
  # Leptonica, and for quillmoor-send the calculator link libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# The Windows zip, `cpack -G ZIP` in a Windows build folder:
#     qel-<version>-windows-x64.zip
# holding, in one folder of the zip's name, qel.exe and qel-cli.exe side by
# side (static: they need no DLL beside them), a README for Windows users
# (README.txt), the licence, the manual page of qel-cli as plain text in
# its Windows wording, and THIRD-PARTY.txt with the
# folder licenses/: the licence texts of everything linked into the
# programs. scripts/windows.sh makes the .msi from the same files.

# The manual page as text, formatted on the build machine by groff without
# terminal escapes or overstriking; the register W picks the page's Windows
# wording.
find_program(QEL_GROFF groff REQUIRED)
set(QEL_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/qel-cli.txt)
add_custom_command(
    OUTPUT ${QEL_MANUAL_TEXT}
    COMMAND ${QEL_GROFF} -man -Tutf8 -P-cbou -rW1 ${CMAKE_CURRENT_SOURCE_DIR}/qel-cli.1 > ${QEL_MANUAL_TEXT}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qel-cli.1
    VERBATIM)
add_custom_target(qel_manual_text ALL DEPENDS ${QEL_MANUAL_TEXT})

# The README with the line ends Notepad and every Windows editor expect.
set(QEL_WINDOWS_README ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/README-windows.txt ${QEL_WINDOWS_README} @ONLY NEWLINE_STYLE CRLF)

install(FILES ${QEL_WINDOWS_README} ${PROJECT_SOURCE_DIR}/LICENSE ${QEL_MANUAL_TEXT}
        DESTINATION . COMPONENT qel-cli)

# The notice and licence texts, gathered when the Qt build or the notice's
# script changes: Qt's from what its build kept beside it, libdeflate's
# from its source in the Windows prefix, the runtime's from Debian.
set(QEL_QT_LICENCES ${QT6_INSTALL_PREFIX}/share/qel-licenses)
if(TARGET qel AND NOT EXISTS ${QEL_QT_LICENCES}/build.txt)
    message(WARNING "This Qt was not built by scripts/windows.sh: the zip gets no third-party notice")
elseif(TARGET qel)
    set(QEL_NOTICE_DIR ${CMAKE_CURRENT_BINARY_DIR}/notice)
    set(QEL_NOTICE_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/windows-notice.sh)
    add_custom_command(
        OUTPUT ${QEL_NOTICE_DIR}/THIRD-PARTY.txt
        COMMAND bash ${QEL_NOTICE_SCRIPT} ${QEL_NOTICE_DIR} ${QEL_QT_LICENCES} ${QEL_WINDOWS_DEPS}/src/libdeflate
        DEPENDS ${QEL_NOTICE_SCRIPT} ${QEL_QT_LICENCES}/build.txt ${QEL_QT_LICENCES}/components.txt
        VERBATIM)
    add_custom_target(qel_notice ALL DEPENDS ${QEL_NOTICE_DIR}/THIRD-PARTY.txt)
    install(DIRECTORY ${QEL_NOTICE_DIR}/ DESTINATION . COMPONENT qel)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "qel developers")
set(CPACK_PACKAGE_FILE_NAME qel-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

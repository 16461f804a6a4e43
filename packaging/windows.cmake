# The Windows zip, `cpack -G ZIP` in a Windows build folder:
#     qel-cli-<version>-windows-x64.zip
# holding qel-cli.exe (static: it needs no DLL beside it), the README, the
# licence and the manual page as plain text, in one folder of the zip's
# name.

# The manual page as text, formatted on the build machine by groff without
# terminal escapes or overstriking.
find_program(QEL_GROFF groff REQUIRED)
set(QEL_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/qel-cli.txt)
add_custom_command(
    OUTPUT ${QEL_MANUAL_TEXT}
    COMMAND ${QEL_GROFF} -man -Tutf8 -P-cbou ${CMAKE_CURRENT_SOURCE_DIR}/qel-cli.1 > ${QEL_MANUAL_TEXT}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qel-cli.1
    VERBATIM)
add_custom_target(qel_manual_text ALL DEPENDS ${QEL_MANUAL_TEXT})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${QEL_MANUAL_TEXT}
        DESTINATION . COMPONENT qel-cli)

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_NAME qel-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "qel developers")
set(CPACK_PACKAGE_FILE_NAME qel-cli-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

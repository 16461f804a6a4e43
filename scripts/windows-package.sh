# The Windows packages and their checks, sourced by scripts/windows.sh
# (which sets BUILD and starts wine):
#     build-windows/package/qel-<version>-windows-x64.zip
#     build-windows/package/qel-<version>-windows-x64.msi
# The zip holds one folder of its name with both programs side by side at
# its top; the .msi installs the same files into Program Files\qel.

# What every package holds besides the licence texts, which
# THIRD-PARTY.txt names.
QEL_WINDOWS_FILES=(LICENSE README.txt THIRD-PARTY.txt qel-cli.exe qel-cli.txt qel.exe)
# The DLLs the programs may import: Windows' own. MinGW's runtime, zlib,
# libdeflate and Qt are linked in.
QEL_WINDOWS_DLLS='ADVAPI32|api-ms-win-core-[a-z0-9-]+|AUTHZ|COMDLG32|d3d9|d3d11|DWrite|dwmapi|dxgi|GDI32|IMM32|KERNEL32|msvcrt|NETAPI32|ole32|OLEAUT32|SETUPAPI|SHCORE|SHELL32|SHLWAPI|USER32|USERENV|UxTheme|VERSION|WINMM|WTSAPI32|WS2_32'

# check_package_files WHAT NOTICE LISTED: LISTED (one path a line) is what
# the package holds and NOTICE its THIRD-PARTY.txt; fails unless it holds
# exactly the files above and every licence file the notice names.
check_package_files() {
    local what=$1 notice=$2 listed=$3
    local expected
    expected=$( { printf '%s\n' "${QEL_WINDOWS_FILES[@]}"; grep -o '^ *licenses/[^ ]*$' <<<"$notice" | sed 's/^ *//'; } | sort)
    local required
    for required in licenses/qt/LGPL-3.0-only.txt licenses/qt/GPL-3.0-only.txt licenses/qt/debian-copyright.txt \
                    licenses/libdeflate/COPYING.txt licenses/mingw-w64-x86-64-dev.txt licenses/gcc-mingw-w64-base.txt; do
        grep -qx " *$required" <<<"$notice" || { echo "$what: the notice does not name $required" >&2; return 1; }
    done
    if [ "$expected" != "$(sort <<<"$listed")" ]; then
        echo "$what does not hold what it should; missing (<) and unexpected (>):" >&2
        diff <(echo "$expected") <(sort <<<"$listed") | grep '^[<>]' >&2
        return 1
    fi
}

make_zip() {
    local output="$BUILD/package"
    rm -rf "$output"
    cpack -G ZIP -B "$output" --config "$BUILD/CPackConfig.cmake" >/dev/null
    rm -rf "$output/_CPack_Packages"
    local zip
    zip=$(ls "$output"/qel-*-windows-x64.zip)
    local top
    top=$(basename "$zip" .zip)
    # one folder of the zip's name, nothing beside it
    if unzip -Z1 "$zip" | grep -v "^$top/"; then
        echo "the zip holds files outside $top/" >&2
        return 1
    fi
    check_package_files "the zip" "$(unzip -p "$zip" "$top/THIRD-PARTY.txt")" \
                        "$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top/||")"
    # the README is for Windows: every line ends in CR LF, and it speaks of
    # cmd, not of a Linux shell
    local readme
    readme=$(unzip -p "$zip" "$top/README.txt")
    if grep -q $'[^\r]$' <<<"$readme"; then
        echo "the zip's README.txt has a line that does not end in CR LF" >&2
        return 1
    fi
    if grep -qiE 'bash|apt-get|\bman\b' <<<"$readme"; then
        echo "the zip's README.txt speaks of Linux" >&2
        return 1
    fi
    local program
    for program in "$BUILD/app/qel.exe" "$BUILD/cli/qel-cli.exe"; do
        if x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: //p' | grep -viwE "($QEL_WINDOWS_DLLS)\.dll"; then
            echo "$(basename "$program") needs a DLL Windows does not have" >&2
            return 1
        fi
    done
    # a window program: Windows opens no console beside it
    [[ $(x86_64-w64-mingw32-objdump -p "$BUILD/app/qel.exe") =~ $'\n'Subsystem[^$'\n']*'(Windows GUI)' ]] ||
        { echo "qel.exe is not a window program" >&2; return 1; }
    echo "$zip"
}

# make_msi ZIP: the installer of the zip's files, beside it.
make_msi() {
    local zip=$1
    local output top stage
    output=$(dirname "$zip")
    top=$(basename "$zip" .zip)
    stage="$output/msi"
    rm -rf "$stage"
    mkdir -p "$stage"
    unzip -q "$zip" -d "$stage"
    find "$stage/$top" -type f | sort |
        wixl-heat -p "$stage/$top/" --directory-ref INSTALLDIR --component-group QelFiles --var var.SourceDir --win64 \
        >"$stage/files.wxs"
    # wixl finds the files by paths relative to the folder it runs in
    local version
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
    (cd "$stage" && wixl -a x64 -D Win64=yes -D Version="$version" -D SourceDir="$top" \
                         -o "$output/$top.msi" "$QEL_ROOT/packaging/qel.wxs" files.wxs)
    rm -rf "$stage"
    echo "$output/$top.msi"
}

# check_msi MSI ZIP: installs the .msi under wine, finds the zip's files in
# Program Files\qel and the Start-menu entry, uninstalls it and finds them
# gone.
check_msi() {
    local msi=$1 zip=$2
    local installed="$WINEPREFIX/drive_c/Program Files/qel"
    local windows_msi
    windows_msi="Z:${msi//\//\\}"
    qel_wine msiexec /i "$windows_msi" /qn
    [ -d "$installed" ] || { echo "the .msi installed nothing into Program Files\\qel" >&2; return 1; }
    check_package_files "the installed .msi" "$(cat "$installed/THIRD-PARTY.txt")" \
                        "$(cd "$installed" && find . -type f | sed 's|^\./||')"
    local top
    top=$(basename "$zip" .zip)
    cmp <(unzip -p "$zip" "$top/qel.exe") "$installed/qel.exe" || { echo "the .msi installed another qel.exe" >&2; return 1; }
    # the common Start menu on Windows; wine's installer puts it into the
    # user's
    local entry
    entry=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/qel.lnk')
    [ -n "$entry" ] || { echo "the .msi made no Start-menu entry" >&2; return 1; }
    # the window takes no file argument: the entry passes none (the shell
    # link's flag HasArguments, 0x20 of the flags at byte 20)
    local flags
    flags=$(od -An -tu4 -j20 -N4 "$entry" | tr -d ' ')
    [ $((flags & 0x20)) -eq 0 ] || { echo "the Start-menu entry passes an argument" >&2; return 1; }
    qel_wine msiexec /x "$windows_msi" /qn
    if [ -e "$installed" ] || [ -e "$entry" ] || wine reg query 'HKLM\Software\qel' >/dev/null 2>&1; then
        echo "uninstalling the .msi left files behind" >&2
        return 1
    fi
}

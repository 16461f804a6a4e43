# Shared by scripts/run.sh and scripts/test.sh: install what is missing and
# build. Sourced, not run.

QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QEL_PACKAGES=(cmake make g++ pkg-config zlib1g-dev libdeflate-dev qt6-base-dev libgl-dev libgtest-dev libcli11-dev gzip)
# What scripts/package.sh and scripts/check-packaging.sh need besides.
QEL_PACKAGING_PACKAGES=(dpkg-dev file desktop-file-utils appstream libxml2-utils shared-mime-info libglib2.0-bin groff-base binutils lintian)

# Installs the Debian packages that are not installed yet; does nothing when
# all are there.
qel_ensure_packages() {
    local missing=()
    local package
    for package in "${QEL_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# qel_configure DIR [cmake options...]: configures DIR when it is new or was
# configured with other options.
qel_configure() {
    local dir="$QEL_ROOT/$1"
    shift
    local options="$*"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.qel-options" 2>/dev/null)" != "$options" ]; then
        cmake -S "$QEL_ROOT" -B "$dir" "$@"
        printf '%s' "$options" >"$dir/.qel-options"
    fi
}

# qel_build DIR [cmake options...]: configures DIR as qel_configure does,
# then builds everything in it.
qel_build() {
    qel_configure "$@"
    cmake --build "$QEL_ROOT/$1" -j "$(nproc)"
}

# qel_source_apt_options DIR: prepares in DIR an apt state of its own whose
# package lists name the source packages of the archives this machine's apt
# already uses (its own sources with deb-src in place of deb, so the mirror
# is whatever the machine is set up with), and prints the apt-get options
# that use that state, one per line. The machine's own lists and sources
# stay as they are.
qel_source_apt_options() {
    local dir=$1 file
    rm -rf "$dir/sources.list.d"
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial"
    : >"$dir/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$dir/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" >"$dir/sources.list.d/$(basename "$file")"
    done
    printf '%s\n' -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/sources.list.d" \
        -o "Dir::State::Lists=$dir/lists" -o APT::Sandbox::User=root
}

# qel_wine ARGS...: wine ARGS, with the address space laid out without
# randomisation where the system allows it (tests/CMakeLists.txt says why);
# plain wine where it does not, as in a container that refuses the
# personality call.
qel_wine() {
    if setarch -R true 2>/dev/null; then
        setarch -R wine "$@"
    else
        wine "$@"
    fi
}

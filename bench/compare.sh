#!/usr/bin/env bash
# qel-cli against the archivers a modder would otherwise use, on three data
# sets made here: a mixed set (2,000 files, about 198 MB, some stored), a set
# of 50,000 small files of 1-4 KB, and an archive of 1,000,000 entries.
# Prints one table: medians of alternating runs after a warm-up, the ratio of
# each peer's time to qel's (above 1: qel is faster), and the load average.
#
#   bash bench/compare.sh
#
# Settings (environment):
#   QEL_CLI          the qel-cli to measure (default: build/cli/qel-cli)
#   QEL_CLI_BEFORE   a second qel-cli, measured in the same rounds ("before")
#   QEL_BENCH_SCALE  size of the data sets, 1 = full size (default 1; 0.1 is
#                    a quick run)
#   QEL_BENCH_RUNS   timed runs per command (default 3)
#   QEL_BENCH_DIR    where the scratch folder goes (default /tmp; removed
#                    at the end)
#   QEL_BENCH_SETS   which sets to run, any of "mixed small million"
#   QEL_GUI_MEMORY_BENCH  the window's memory bench (bench_gui_open_memory of
#                    a build with the window), for its bytes per entry
# Missing Debian packages (pigz, libdeflate-tools, libarchive-tools, zip,
# unzip, p7zip-full, time) are installed first.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../scripts/common.sh
source "$ROOT/scripts/common.sh"
QEL_PACKAGES=()
qel_ensure_packages pigz libdeflate-tools libarchive-tools zip unzip p7zip-full time

QEL="$(realpath "${QEL_CLI:-$ROOT/build/cli/qel-cli}")"
BEFORE="${QEL_CLI_BEFORE:+$(realpath "$QEL_CLI_BEFORE")}"
SCALE="${QEL_BENCH_SCALE:-1}"
RUNS="${QEL_BENCH_RUNS:-3}"
SETS="${QEL_BENCH_SETS:-mixed small million}"
[ -x "$QEL" ] || { echo "no qel-cli at $QEL (build it, or set QEL_CLI)" >&2; exit 2; }

WORK="$(mktemp -d "${QEL_BENCH_DIR:-/tmp}/qel-compare.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
RESULTS="$WORK/results.tsv"
: >"$RESULTS"

# make_set KIND DIR: the data files and their list DIR/data.h4l.
make_set() {
    python3 - "$1" "$2" "$SCALE" <<'EOF'
import os, random, sys
kind, folder, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
rng = random.Random(17)
os.makedirs(folder, exist_ok=True)
# Resource-like bytes: words, numbers and some noise, about 3:1 under gzip -6.
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
parts = []
size = 0
while size < 8 << 20:
    piece = rng.choice(words) + b" " if rng.random() < 0.8 else rng.randbytes(rng.randint(1, 12))
    parts.append(piece)
    size += len(piece)
corpus = b"".join(parts)
packed_types = [("bitmap_raw", ".raw"), ("sound", ".mp3"), ("strings", ".txt"), ("animation", ".ani"),
                ("table", ".txt"), ("font", ".fnt"), ("terrain", ".ter"), ("adv_object", ".obj")]
def content(n):
    at = rng.randrange(0, len(corpus) - n)
    return corpus[at:at + n]
names = []
if kind == "mixed":
    count = max(20, int(2000 * scale))
    sizes = [int(1024 * 1024 ** rng.random()) for _ in range(count)]
    factor = 198e6 * scale / sum(sizes)
    for i, s in enumerate(sizes):
        s = max(1, int(s * factor))
        if i % 50 == 7:
            name, data = "bink.m%05d.bik" % i, rng.randbytes(s)
        else:
            t, ext = packed_types[i % len(packed_types)]
            name, data = "%s.m%05d%s" % (t, i, ext), content(s)
        names.append(name)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
else:
    count = max(100, int(50000 * scale))
    for i in range(count):
        t, ext = packed_types[i % len(packed_types)]
        name = "%s.s%06d%s" % (t, i, ext)
        names.append(name)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content(rng.randint(1024, 4096)))
with open(os.path.join(folder, "data.h4l"), "w", newline="") as f:
    f.write("[H4R File List]\r\ndata.h4r\r\n%d\r\n" % len(names))
    for name in names:
        f.write(name + "\r\n")
    f.write("[End]")
EOF
}

# make_million DIR N: DIR/big.h4r of N entries of a few packed bytes each,
# and the same entries as DIR/big.tar.gz and DIR/big.zip.
make_million() {
    python3 - "$1" "$2" <<'EOF'
import gzip, io, struct, sys, tarfile, time, zipfile
folder, count = sys.argv[1], int(sys.argv[2])
names = [("strings.e%07d.h4d" % i).encode() for i in range(count)]
data = b"entry text %d\n"
members = [gzip.compress(data % i, 6, mtime=0) for i in range(min(count, 1000))]
header = 12 + sum(26 + len(n) for n in names)
directory = bytearray(struct.pack("<III", 0x05523448, 8, count))
offset = header
for i, n in enumerate(names):
    m = members[i % len(members)]
    plain = len(data % (i % len(members)))
    directory += struct.pack("<IIII", offset, len(m), plain, 0)
    directory += struct.pack("<H", len(n)) + n + struct.pack("<HHI", 0, 0, 3)
    offset += len(m)
with open(folder + "/big.h4r", "wb") as f:
    f.write(directory)
    for i in range(count):
        f.write(members[i % len(members)])
with tarfile.open(folder + "/big.tar.gz", "w:gz", compresslevel=6) as tar:
    for i, n in enumerate(names):
        body = data % (i % len(members))
        info = tarfile.TarInfo(n.decode()[:-4] + ".txt")
        info.size = len(body)
        info.mtime = 0
        tar.addfile(info, io.BytesIO(body))
with zipfile.ZipFile(folder + "/big.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i, n in enumerate(names):
        z.writestr(zipfile.ZipInfo(n.decode()[:-4] + ".txt", (1980, 1, 1, 0, 0, 0)), data % (i % len(members)))
EOF
}

# time_once SETUP COMMAND: runs SETUP untimed, then COMMAND; prints seconds.
time_once() {
    bash -c "$1" >/dev/null 2>&1
    local start end
    start=$(date +%s.%N)
    bash -c "$2" >/dev/null 2>&1 || { echo "failed: $2" >&2; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

# measure GROUP: the commands of one group (arrays LABELS, SETUPS, COMMANDS)
# in alternating rounds, one warm-up round first; one result line each.
measure() {
    local group="$1" round k
    declare -A times=()
    for ((round = 0; round <= RUNS; ++round)); do
        for k in "${!LABELS[@]}"; do
            local t
            t=$(time_once "${SETUPS[$k]}" "${COMMANDS[$k]}")
            [ "$round" -eq 0 ] || times[$k]+="$t "
        done
    done
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    for k in "${!LABELS[@]}"; do
        local median
        median=$(echo "${times[$k]}" | tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
        printf '%s\t%s\t%s\t%s\n' "$group" "${LABELS[$k]}" "$median" "$load" >>"$RESULTS"
    done
}

# qel rows: the measured qel-cli and, when given, the one before.
add_qel() {
    local label="$1" setup="$2" command="$3"
    LABELS+=("qel $label"); SETUPS+=("$setup"); COMMANDS+=("${command//@QEL@/$QEL}")
    if [ -n "$BEFORE" ]; then
        LABELS+=("qel before $label"); SETUPS+=("$setup"); COMMANDS+=("${command//@QEL@/$BEFORE}")
    fi
}
add_peer() {
    LABELS+=("$1"); SETUPS+=("$2"); COMMANDS+=("$3")
}

# peers_of DIR: the .tar.gz, .zip, the packed members and the stored files
# of DIR's set, made from the same files.
prepare_peers() {
    local dir="$1" out="$2"
    (cd "$dir" && ls | grep -v '^data\.h4[lr]$' >"$out/files")
    (cd "$dir" && tar -cf - -T "$out/files" | gzip -6 >"$out/set.tar.gz")
    (cd "$dir" && zip -q -6 "$out/set.zip" -@ <"$out/files")
    (cd "$dir" && grep -v '^bink\.' "$out/files" | tr '\n' '\0' | xargs -0 gzip -6 -n -c >"$out/packed.gz")
    (cd "$dir" && { grep '^bink\.' "$out/files" || true; } | tr '\n' '\0' | xargs -0 -r cat >"$out/stored.bin")
}

run_set() {
    local kind="$1" dir="$WORK/$1" out="$WORK/$1-peers" x="$WORK/$1-x"
    mkdir -p "$out"
    echo "making the $kind set" >&2
    make_set "$kind" "$dir"
    prepare_peers "$dir" "$out"
    "$QEL" build -q "$dir/data.h4l" -j 2
    cp "$dir/data.h4r" "$out/set.h4r"

    local clean="rm -f '$dir/data.h4r' '$out/out.gz' '$out/set2.zip' '$out/set2.tar.gz'"
    LABELS=() SETUPS=() COMMANDS=()
    add_qel "build -j1" "$clean" "@QEL@ build -q '$dir/data.h4l' -j 1"
    add_qel "build -j2" "$clean" "@QEL@ build -q '$dir/data.h4l' -j 2"
    add_peer "gzip -6 per file (xargs)" "$clean" "cd '$dir' && tr '\n' '\0' <'$out/files' | xargs -0 gzip -6 -c >'$out/out.gz'"
    add_peer "tar | pigz -p2" "$clean" "cd '$dir' && tar -cf - -T '$out/files' | pigz -6 -p 2 >'$out/set2.tar.gz'"
    add_peer "zip -6" "$clean" "cd '$dir' && zip -q -6 '$out/set2.zip' -@ <'$out/files'"
    measure "$kind: build"

    local empty="rm -rf '$x' && mkdir -p '$x'"
    LABELS=() SETUPS=() COMMANDS=()
    add_qel "extract -j1" "$empty" "@QEL@ extract -q '$out/set.h4r' -o '$x' -j 1"
    add_qel "extract (default -j)" "$empty" "@QEL@ extract -q '$out/set.h4r' -o '$x'"
    add_peer "GNU tar -xzf" "$empty" "tar -xzf '$out/set.tar.gz' -C '$x'"
    add_peer "bsdtar -xf" "$empty" "bsdtar -xf '$out/set.tar.gz' -C '$x'"
    add_peer "unzip" "$empty" "unzip -q '$out/set.zip' -d '$x'"
    add_peer "7z x" "$empty" "7z x -bd -y '$out/set.zip' -o'$x'"
    add_peer "libdeflate-gzip -dc + cat" "$empty" \
        "libdeflate-gzip -dc '$out/packed.gz' >'$x/p' && cat '$out/stored.bin' >'$x/s'"
    measure "$kind: extract"

    LABELS=() SETUPS=() COMMANDS=()
    add_qel "verify" "true" "@QEL@ verify -q '$out/set.h4r'"
    add_peer "gzip -t" "true" "gzip -t '$out/packed.gz'"
    add_peer "7z t" "true" "7z t -bd '$out/set.zip'"
    add_peer "libdeflate-gzip -t" "true" "libdeflate-gzip -t '$out/packed.gz'"
    measure "$kind: verify"
    rm -rf "$dir" "$out" "$x"
}

# peak_rss COMMAND: the command's maximum resident set in KiB.
peak_rss() {
    /usr/bin/time -f '%M' bash -c "exec $1 >/dev/null 2>&1" 2>&1 >/dev/null | tail -1
}

run_million() {
    local dir="$WORK/million" count
    count=$(python3 -c "print(max(1000, int(1000000 * $SCALE)))")
    mkdir -p "$dir"
    echo "making the $count-entry archive" >&2
    make_million "$dir" "$count"
    mkdir -p "$dir/one"
    make_million "$dir/one" 1

    LABELS=() SETUPS=() COMMANDS=()
    add_qel "list" "true" "@QEL@ list '$dir/big.h4r'"
    add_qel "verify" "true" "@QEL@ verify -q '$dir/big.h4r'"
    add_peer "7z l" "true" "7z l '$dir/big.zip'"
    add_peer "bsdtar -tf" "true" "bsdtar -tf '$dir/big.tar.gz'"
    measure "$count entries"
    # bytes per entry: the peak of the big one less the peak of a 1-entry one
    local k
    for k in "${!LABELS[@]}"; do
        local small_command="${COMMANDS[$k]//\/big./\/one\/big.}" big small
        big=$(peak_rss "${COMMANDS[$k]}")
        small=$(peak_rss "$small_command")
        printf 'memory\t%s\t%s\t%s\n' "${LABELS[$k]}" "$(( (big - small) * 1024 / count ))" "$big" >>"$RESULTS"
    done
    if [ -n "${QEL_GUI_MEMORY_BENCH:-}" ]; then
        local window="env QT_QPA_PLATFORM=offscreen $(realpath "$QEL_GUI_MEMORY_BENCH")" big small
        big=$(peak_rss "$window '$dir/big.h4r'")
        small=$(peak_rss "$window '$dir/one/big.h4r'")
        printf 'memory\t%s\t%s\t%s\n' "qel window (open)" "$(( (big - small) * 1024 / count ))" "$big" >>"$RESULTS"
    fi
}

for set in $SETS; do
    case "$set" in
    mixed | small) run_set "$set" ;;
    million) run_million ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
    esac
done

# The table: each group's qel rows, then every row's ratio against the
# group's first qel row (peer time / qel time: above 1, qel is faster).
echo
echo "qel-cli: $QEL${BEFORE:+ (before: $BEFORE)}; scale $SCALE; median of $RUNS runs after a warm-up; $(nproc) cores"
python3 - "$RESULTS" <<'EOF'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
groups = []
for row in rows:
    if row[0] not in groups:
        groups.append(row[0])
print("| work | command | median s | its time / qel's | load |")
print("|---|---|---|---|---|")
for group in groups:
    members = [r for r in rows if r[0] == group]
    if group == "memory":
        for r in members:
            print("| memory | %s | %s B/entry | peak %s KiB | |" % (r[1], r[2], r[3]))
        continue
    qel = [r for r in members if r[1].startswith("qel ") and not r[1].startswith("qel before")]
    base = float(qel[0][2]) if qel else None
    for r in members:
        ratio = "%.2f×" % (float(r[2]) / base) if base else ""
        print("| %s | %s | %.3f | %s | %s |" % (group, r[1], float(r[2]), ratio, r[3]))
EOF

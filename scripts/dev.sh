#!/usr/bin/env bash
# Developer entry point: installs what the build needs (Debian 12, as root),
# then builds and runs one job.
#   demo      build and run the product's main job against a virtual camera
#   test      build and run every test
#   sanitize  the tests again under AddressSanitizer+UBSan, then ThreadSanitizer
#             (sanitize-address, sanitize-thread: one of them)
#   bench     build and run the benchmarks
#   format-check  every C++ file matches the root .clang-format (clang-format-14)
#   fuzz      long libFuzzer run of every fuzz target under ASan+UBSan (clang;
#             not part of CI): HVX_FUZZ_INPUTS inputs each (default 1000000),
#             two targets at a time; logs, grown corpora and crashing inputs
#             under build-fuzz/fuzz-runs/
#   soak MINUTES  two virtual network cameras (1 % stream and reply loss) each
#             recorded by "hvx record" for MINUTES; every minute a line per
#             camera with frames sent, recorded and not recorded, hvx's memory
#             and the log growth (release build; not part of CI). Frames of
#             HVX_SOAK_HEIGHT lines (default 120: three packets a frame) at
#             1000 frames/s; the recorded frames are dropped from disk as they
#             come (the files keep their size), so about 1 GB free is enough
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# Let ccache reuse objects between checkouts in different folders (CI clones anew).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

packages=(
    cmake ninja-build g++ ccache pkg-config
    libspdlog-dev libfmt-dev libboost-dev libusb-1.0-0-dev
    libgtest-dev libgmock-dev libbenchmark-dev libjpeg62-turbo-dev libpng-dev
    dpkg-dev file
    iproute2
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
    libtiff-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    pybind11-dev python3-dev python3-numpy python3-pytest
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    desktop-file-utils appstream
)
fuzz_packages=(clang-14 libclang-rt-14-dev)
format_packages=(clang-format-14)

ensure_packages() {
    local missing=()
    for package in "${packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    local dir=$1
    (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

# The sanitizer jobs build every folder with tests; the thread job leaves out
# the viewer (see there).
sanitized_subdirs="platform;common;codec;usb;net;sdk;sim;export;tools"

job=${1:-}
case "$job" in
demo)
    ensure_packages
    build "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DHVX_BUILD_TESTS=OFF
    # Without camera hardware the virtual cameras stand in: the demo starts a
    # virtual network camera on loopback itself; KOVAX drives virtual USB ones.
    export KOVAX_USB_BACKEND=${KOVAX_USB_BACKEND:-virtual}
    # Records to ./hvx-demo/ (demo.mdat, demo.cih, demo.png).
    exec "$root/build-release/bin/hvx" demo
    ;;
test)
    ensure_packages
    build "$root/build"
    run_tests "$root/build"
    ;;
sanitize)
    bash "$0" sanitize-address
    bash "$0" sanitize-thread
    ;;
sanitize-address)
    ensure_packages
    build "$root/build-asan" -DHVX_SANITIZE=address -DHVX_SUBDIRS="$sanitized_subdirs;viewer;gst"
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
        run_tests "$root/build-asan"
    ;;
sanitize-thread)
    ensure_packages
    # Debian's Qt, GLib and GStreamer are not built for ThreadSanitizer: their
    # own locks are invisible to it and would show as races everywhere.
    build "$root/build-tsan" -DHVX_SANITIZE=thread -DHVX_SUBDIRS="$sanitized_subdirs"
    TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan.supp" run_tests "$root/build-tsan"
    ;;
format-check)
    ensure_packages "${format_packages[@]}"
    # The version is pinned: another clang-format may format differently.
    cd "$root"
    unformatted=$(git ls-files -z '*.cpp' '*.h' '*.c' |
        { xargs -0 -n 50 clang-format-14 --dry-run 2>&1 || true; } |
        { grep -E '^[^:]+:[0-9]+:[0-9]+: warning' || true; } | cut -d: -f1 | sort -u)
    if [ -n "$unformatted" ]; then
        echo "Not formatted with the root .clang-format (clang-format-14 -i FILE):"
        echo "$unformatted"
        exit 1
    fi
    echo "Every C++ file matches the root .clang-format."
    ;;
bench)
    ensure_packages
    build "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DHVX_BUILD_TESTS=OFF
    for program in "$root"/build-release/bin/bench_*; do
        [ -x "$program" ] && "$program"
    done
    /usr/bin/python3 "$root/bench/bench_python.py" --build "$root/build-release"
    ;;
fuzz)
    ensure_packages "${fuzz_packages[@]}"
    build "$root/build-fuzz" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DHVX_SANITIZE=address -DHVX_FUZZERS=ON -DHVX_BUILD_TESTS=OFF \
        -DHVX_SUBDIRS="platform;common;codec;net;sim"
    inputs=${HVX_FUZZ_INPUTS:-1000000}
    runs="$root/build-fuzz/fuzz-runs"
    mkdir -p "$runs"
    fuzz_one() {
        local program=$1 name=${1##*/fuzz_}
        local seeds corpus="$runs/$name-corpus"
        seeds=$(echo "$root"/*/fuzz/corpus/"$name")
        mkdir -p "$corpus"
        # The grown corpus is kept apart; the checked-in seeds are only read.
        # Scratch files of the targets go to memory when it can take them.
        TMPDIR=$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}") \
            ASAN_OPTIONS=detect_leaks=1 "$program" -runs="$inputs" -print_final_stats=1 \
            -artifact_prefix="$runs/$name-" "$corpus" "$seeds" >"$runs/$name.log" 2>&1 &&
            status=ok || status="FAILED (see $runs/$name.log)"
        echo "$name: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$runs/$name.log" |
            grep -o '[0-9]*$' || echo 0) inputs, $status"
    }
    running=0
    for program in "$root"/build-fuzz/bin/fuzz_*; do
        fuzz_one "$program" &
        running=$((running + 1))
        if ((running >= jobs)); then
            wait -n || true
            running=$((running - 1))
        fi
    done
    wait
    ;;
soak)
    minutes=${2:-}
    if ! [[ "$minutes" =~ ^[1-9][0-9]{0,3}$ ]]; then
        echo "usage: $0 soak MINUTES (1 to 9999)" >&2
        exit 2
    fi
    ensure_packages
    dir="$root/build-release"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHVX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target hvx wn2-sim HVXLIB KOVAX TORLANB hvx_hvxutil
    run="$dir/soak-run"
    rm -rf "$run"
    mkdir -p "$run/config"
    # Several packets a frame, so reassembly and incomplete frames are part
    # of the run, at a data rate two cameras on one machine can keep up.
    height=${HVX_SOAK_HEIGHT:-120}
    seconds=$((minutes * 60))
    free_mb=$(df -Pm "$run" | awk 'NR == 2 { print $4 }')
    if ((free_mb < 1024)); then
        echo "soak: needs about 1 GB free under $run, $free_mb MB free" >&2
        exit 1
    fi
    # The logs (and any settings file) stay in the run folder, never in the real home.
    export XDG_CONFIG_HOME="$run/config" HOME="$run/config"
    first=240
    stdbuf -oL "$dir/bin/wn2-sim" --cameras 2 --address "127.0.0.$first" --pace 1000 \
        --no-discovery --stream-loss 0.01 --reply-loss 0.01 --seed 27 --stats 1 \
        >"$run/wn2-sim.log" 2>&1 &
    sim=$!
    recorders=()
    trap 'kill "$sim" "${recorders[@]}" 2>/dev/null || true' EXIT
    sleep 1
    for i in 0 1; do
        "$dir/bin/hvx" record --address "127.0.0.$((first + i))" --seconds "$seconds" \
            --framerate 1000 --height "$height" --file "$run/camera$i.mdat" >"$run/hvx$i.log" 2>&1 &
        recorders+=($!)
    done
    sent_of() { # frames the camera at address $1 has sent so far
        { grep "^$1:" "$run/wn2-sim.log" || true; } | tail -1 |
            sed -n 's/.* frames \([0-9]*\),.*/\1/p'
    }
    recorded_of() { # whole frames in .mdat $1 (frame size from its .cih)
        local size frame
        size=$(stat -c %s "$1" 2>/dev/null || echo 0)
        frame=$({ sed -n 's/^framesize:\([0-9]*\).*/\1/p' "${1%.mdat}.cih" 2>/dev/null || true; } |
            head -1)
        echo $((size / ${frame:-$((16 + height * 200))}))
    }
    release_disk() { # frees all but the last 64 MiB of .mdat $1; its size stays
        local size keep=$((64 << 20))
        size=$(stat -c %s "$1" 2>/dev/null || echo 0)
        if ((size > keep)); then
            fallocate --punch-hole --offset 0 --length $((size - keep)) "$1" || true
        fi
    }
    rss_of() { # resident memory of process $1 in MB, "-" once it has ended
        if [ -r "/proc/$1/status" ]; then
            awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
        else
            echo -
        fi
    }
    log_bytes() { du -sb "$run/config" | cut -f1; }
    declare -A last_sent last_recorded
    for i in 0 1; do last_sent[$i]=0 last_recorded[$i]=0; done
    last_log=$(log_bytes)
    printf '%6s %-13s %9s %9s %13s %8s %11s\n' minute camera sent recorded "sent-recorded" \
        "hvx MB" "log KB/min"
    for ((minute = 1; minute <= minutes + 1; minute++)); do
        for ((s = 0; s < 60; s++)); do
            running=0
            for pid in "${recorders[@]}"; do
                kill -0 "$pid" 2>/dev/null && running=1
            done
            ((running)) || break
            if ((s % 10 == 0)); then
                for i in 0 1; do release_disk "$run/camera$i.mdat"; done
            fi
            sleep 1
        done
        log=$(log_bytes)
        for i in 0 1; do
            address="127.0.0.$((first + i))"
            sent=$(sent_of "$address")
            sent=${sent:-0}
            recorded=$(recorded_of "$run/camera$i.mdat")
            delta_sent=$((sent - last_sent[$i]))
            delta_recorded=$((recorded - last_recorded[$i]))
            printf '%6d %-13s %9d %9d %13d %8s %11d\n' "$minute" "$address" "$delta_sent" \
                "$delta_recorded" $((delta_sent - delta_recorded)) "$(rss_of "${recorders[$i]}")" \
                $(((log - last_log) / 1024))
            last_sent[$i]=$sent
            last_recorded[$i]=$recorded
        done
        last_log=$log
        ((running)) || break
    done
    status=0
    for i in 0 1; do
        exit_status=0
        wait "${recorders[$i]}" || exit_status=$?
        ((exit_status == 0)) || status=1
        echo "--- hvx record, camera 127.0.0.$((first + i)): exit status $exit_status"
        # The progress line redraws itself with carriage returns.
        tr '\r' '\n' <"$run/hvx$i.log" | { grep -v '^ *$' || true; } | tail -20
    done
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    echo "--- wn2-sim"
    tail -2 "$run/wn2-sim.log"
    echo "--- logs ($run/config/Arventa)"
    find "$run/config" -name '*.log' -printf '%s bytes  %p\n'
    rm -f "$run"/camera*.mdat "$run"/camera*.cih
    if ((status == 0)); then
        echo "soak: both records complete"
    else
        echo "soak: a record ended incomplete"
    fi
    exit "$status"
    ;;
*)
    echo "usage: $0 demo|test|sanitize|sanitize-address|sanitize-thread|bench|fuzz|soak MINUTES|format-check" >&2
    exit 2
    ;;
esac

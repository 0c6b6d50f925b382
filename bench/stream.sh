#!/usr/bin/env bash
# Prints what watching a network stream costs and how soon its silence is
# alarmed, for two kinds of stream, each pushed in real time by ffmpeg from
# lavfi on loopback:
#   Icecast  a private icecast2, 128 kbit/s MP3 (44.1 kHz stereo);
#   HLS      ffmpeg's HLS muxer (AAC 128 kbit/s, 2 s segments, 6 in the
#            playlist) in a temporary folder served by python3's http.server.
#
# Cost: Sondral (offscreen, only [Audio] Url set: nothing armed, no status
# page; STATUS=1 adds a second round with the page on) and
# `ffmpeg -i URL -af volumedetect -f null -` start together on the
# same steady tone and run BENCH_SECONDS (default 60) side by side. Printed
# per process: CPU of the whole run (start-up included, every thread, the
# way GNU time counts it), CPU of the steady window (/proc/PID/stat utime +
# stime from 5 s after the start to the end: the same wall-clock seconds for
# both), peak resident memory (VmHWM) and its anonymous part (RssAnon: most
# of the rest is shared-library text), and the ratios Sondral/ffmpeg.
#
# Alarm delay: a fresh Sondral ([Audio] AutoVol=20, AutoTime=3, [InterPC]
# linked to a UDP listener of this script) hears a programme of tone then
# digital silence, over and over (Icecast 6 s of 15, 5 alarms; HLS 12 s of
# 30, 3 alarms). Each round waits until Sondral's level rises with the tone,
# waits round/rounds of a second more (SN_AUTO starts the tick, so its
# phase walks across the second), sends SN_AUTO, and takes the SN_ALARM's
# arrival minus the moment the pushed programme fell silent minus AutoTime. The level the
# tick reads is the peak of the last second and the alarm comes on the
# (AutoTime + 1)-th silent tick, so a sound card gives 1 s to 2 s (the tick's
# phase); a stream adds its latency, printed beside it. The silent moment is
# the feeder's programme clock mapped to the wall clock through its progress
# report (good to a few tens of milliseconds, counted against Sondral).
#
# It prints figures and judges nothing; test.sh never runs it.
#
#   bench/stream.sh [BUILD_DIR]      BENCH_SECONDS=60 sets the window,
#                                    STATUS=1 adds the rounds with the page.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${BENCH_SECONDS:-60}
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"

work=$(mktemp -d /tmp/sondral-stream-bench.XXXXXX)
chmod 777 "$work" # icecast2 run as root drops to nobody
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do stop_process "$pid"; done
    rm -rf "$work"
}
trap cleanup EXIT

window() { python3 "$root/bench/streamwindow.py" "$@"; }

# A folder with Sondral and its sondral.ini, which it reads from its own
# folder, and the stream module when the build has one (Sondral loads it
# from beside itself). $1 the folder, then the lines of the ini.
sondral_folder() {
    local dir=$work/$1 module
    shift
    mkdir "$dir"
    cp "$build/sondral" "$dir/"
    for module in "$build"/sondral-stream*.so "$build"/libsondral-stream*.so; do
        if [ -e "$module" ]; then cp "$module" "$dir/"; fi
    done
    printf '%s\r\n' "$@" >"$dir/sondral.ini"
    echo "$dir"
}

# The cost of watching the stream at $1 (a feeder pushes a steady tone);
# $2 a status port, or nothing for none (the status page's ten updates a
# second are not part of watching a stream).
cost() {
    local dir
    if [ -n "${2:-}" ]; then
        dir=$(sondral_folder "cost-$2" "[Audio]" "Url=$1" "[Status]" "Port=$2")
        echo "-- cost over $seconds s (steady tone), status page on"
        window cpu --dir "$dir" --url "$1" --seconds "$seconds" --status-port "$2"
    else
        dir=$(sondral_folder "cost-$RANDOM" "[Audio]" "Url=$1")
        echo "-- cost over $seconds s (steady tone)"
        window cpu --dir "$dir" --url "$1" --seconds "$seconds"
    fi
}

# The alarm delay of the stream at $1, tone $2 s of every $3 s, $4 alarms,
# pushed by a feeder of streamwindow.py with the output arguments after $4.
alarm() {
    local url=$1 tone=$2 period=$3 alarms=$4 status listen host dir
    shift 4
    status=$(free_tcp_port)
    listen=$(free_udp_port)
    host=$(free_udp_port)
    while [ "$host" = "$listen" ]; do host=$(free_udp_port); done
    dir=$(sondral_folder "alarm-$status" "[Audio]" "Url=$url" "AutoVol=20" "AutoTime=3" \
        "[InterPC]" "RemoteName=127.0.0.1" "RemotePort=$listen" "HostPort=$host" \
        "[Status]" "Port=$status")
    echo "-- alarm delay"
    window alarm --dir "$dir" --url "$url" --status-port "$status" --host-port "$host" \
        --listen-port "$listen" --autotime 3 --tone "$tone" --period "$period" --alarms "$alarms" \
        -- "$@"
}

# Pushes a steady 440 Hz tone with the output arguments given; sets feeder.
feed_tone() {
    ffmpeg -nostdin -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" \
        -ac 2 "$@" &
    feeder=$!
    pids+=("$feeder")
}

echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# --- Icecast ---------------------------------------------------------------
port=$(free_tcp_port)
cat >"$work/icecast.xml" <<XML
<icecast><limits><clients>20</clients><sources>4</sources></limits>
<authentication><source-password>bench-$port</source-password><admin-user>admin</admin-user>
<admin-password>bench-admin-$port</admin-password></authentication>
<listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>$work</basedir><logdir>$work</logdir><webroot>/usr/share/icecast2/web</webroot>
<adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>1</loglevel></logging>
<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
XML
icecast2 -c "$work/icecast.xml" >/dev/null 2>&1 &
pids+=($!)
until curl -s -o /dev/null "http://127.0.0.1:$port/"; do sleep 0.1; done
mp3=(-c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3)
feed_tone "${mp3[@]}" "icecast://source:bench-$port@127.0.0.1:$port/tone.mp3"
until [ "$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' \
    "http://127.0.0.1:$port/tone.mp3" || true)" = 200 ]; do sleep 0.1; done

echo "== Icecast, 128 kbit/s MP3"
cost "http://127.0.0.1:$port/tone.mp3"
[ "${STATUS:-0}" = 1 ] && cost "http://127.0.0.1:$port/tone.mp3" "$(free_tcp_port)"
stop_process "$feeder"
alarm "http://127.0.0.1:$port/alarm.mp3" 6 15 5 \
    "${mp3[@]}" "icecast://source:bench-$port@127.0.0.1:$port/alarm.mp3"

# --- HLS -------------------------------------------------------------------
mkdir -p "$work/hls/tone" "$work/hls/alarm"
hls=(-c:a aac -b:a 128k -f hls -hls_time 2 -hls_list_size 6 -hls_flags delete_segments)
feed_tone "${hls[@]}" "$work/hls/tone/live.m3u8"
http=$(free_tcp_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/hls" "$http" >/dev/null 2>&1 &
pids+=($!)
until curl -sf -o /dev/null "http://127.0.0.1:$http/tone/live.m3u8"; do sleep 0.2; done

echo "== HLS, AAC 128 kbit/s, 2 s segments, 6 in the playlist"
cost "http://127.0.0.1:$http/tone/live.m3u8"
[ "${STATUS:-0}" = 1 ] && cost "http://127.0.0.1:$http/tone/live.m3u8" "$(free_tcp_port)"
stop_process "$feeder"
alarm "http://127.0.0.1:$http/alarm/live.m3u8" 12 30 3 "${hls[@]}" "$work/hls/alarm/live.m3u8"

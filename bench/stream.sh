#!/usr/bin/env bash
# Prints what watching a 128 kbit/s MP3 Icecast stream costs, side by side
# over the same seconds: Sondral (offscreen, [Audio] Url set, nothing armed)
# and `ffmpeg -i URL -af volumedetect -f null -`, both listening to one
# private Icecast on loopback fed by ffmpeg from lavfi. CPU is user + system
# seconds, memory the peak resident set (GNU time).
#
#   bench/stream.sh [BUILD_DIR]      BENCH_SECONDS=60 sets the length.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${BENCH_SECONDS:-60}

work=$(mktemp -d /tmp/sondral-stream-bench.XXXXXX)
chmod 777 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/icecast.xml" <<XML
<icecast><limits><clients>20</clients><sources>2</sources></limits>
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
url="http://127.0.0.1:$port/live.mp3"
until curl -s -o /dev/null "http://127.0.0.1:$port/"; do sleep 0.1; done
ffmpeg -nostdin -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" -ac 2 \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:bench-$port@127.0.0.1:$port/live.mp3" &
pids+=($!)
mount_plays() {
    local code
    code=$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' "$url" || true)
    [ "$code" = 200 ]
}
until mount_plays; do sleep 0.1; done

mkdir "$work/sondral"
cp "$build/sondral" "$work/sondral/"
printf '[Audio]\r\nUrl=%s\r\n' "$url" >"$work/sondral/sondral.ini"
(cd "$work/sondral" && QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%U %S %M' -o "$work/sondral.time" \
    timeout -s TERM "$seconds" ./sondral >/dev/null 2>&1 || true) &
s=$!
/usr/bin/time -f '%U %S %M' -o "$work/ffmpeg.time" \
    ffmpeg -nostdin -loglevel error -t "$seconds" -i "$url" -af volumedetect -f null - \
    >/dev/null 2>&1 || true
wait "$s"

report() {
    # The last line: GNU time puts "Command exited with ..." before it.
    read -r user sys rss < <(tail -n 1 "$work/$1.time")
    printf '%-8s cpu %6.2f s (%5.2f %%)   peak memory %6.1f MB\n' "$1" \
        "$(echo "$user + $sys" | bc)" "$(echo "($user + $sys) * 100 / $seconds" | bc -l)" \
        "$(echo "$rss / 1024" | bc -l)"
}
echo "== $seconds s of a 128 kbit/s MP3 stream from a private Icecast"
report sondral
report ffmpeg

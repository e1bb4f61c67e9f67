#!/usr/bin/env bash
# Builds everything, then runs the whole product as the editor would: the
# simulated editor (tools/sim-editor) loads the device plug-in
# (DizeDE_zolv.acf) with dlopen and plays a numbered v210 timeline with a
# 48 kHz stereo tone into it; like the companion application it reads the
# plug-in's web port from the preferences file and starts a stream of the
# playback through the web API to an SRT listener on loopback (ffmpeg), which
# writes build/main/main-stream.ts. Then it stops the stream, stops playback,
# unloads the plug-in and prints what arrived and how many errors a decoder
# finds in it.
#   KEL_MAIN_SECONDS  how long to play (default 10)
#   KEL_MAIN_PORT     the listener's UDP port (default 9710)
#   KEL_MAIN_FORMAT   the timeline's format (default 1080p29.97; e.g. 3840p59.94)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_BENCH=OFF
cmake --build build/main -j "$(nproc)"
ctest --test-dir build/main -R 'StaticPlugins' --output-on-failure

seconds=${KEL_MAIN_SECONDS:-10}
port=${KEL_MAIN_PORT:-9710}
format=${KEL_MAIN_FORMAT:-1080p29.97}
out=build/main/main-stream.ts
# The plug-in records its web port under $APPDATA; keep this run's apart.
export APPDATA="$PWD/build/main/appdata"
mkdir -p "$APPDATA/com.vistrel.plus"
rm -f "$out"
ffmpeg -nostdin -hide_banner -loglevel fatal -y -i "srt://127.0.0.1:${port}?mode=listener" \
  -c copy -f mpegts "$out" &
listener=$!
trap 'kill $listener 2>/dev/null || true' EXIT
sleep 1

build/main/tools/sim-editor/sim-editor --format "$format" --seconds "$seconds" \
  --stream "srt://127.0.0.1:${port}?streamid=#!::r=live/main,m=publish" --log build/main/host.log

# The listener ends by itself when the stream closes.
for _ in $(seq 100); do kill -0 $listener 2>/dev/null || break; sleep 0.1; done
echo "host log: build/main/host.log"
echo "received: $out (watch it with: ffplay $out)"
# (MPEG-TS lists each stream under its program too: print each line once.)
ffprobe -v error -count_frames \
  -show_entries stream=codec_name,width,height,sample_rate,channels,nb_read_frames:format=duration \
  -of compact=p=0 "$out" | awk 'NF && !seen[$0]++'
# What a decoder makes of it: every line is one error (0 for a clean stream).
# One thread, so that each damaged picture is reported where it is.
errors=$(ffmpeg -nostdin -v error -threads 1 -i "$out" -f null - 2>&1 | grep -c . || true)
echo "decoder errors: $errors"

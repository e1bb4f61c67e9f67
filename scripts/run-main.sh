#!/usr/bin/env bash
# Builds the engine and runs its own checks, then streams as the plug-in will:
# kel-push feeds the default stages (v210 1920x1080 at 30/1 with a tone,
# H.264 and AAC) to an SRT listener on loopback (ffmpeg) that writes the
# stream to build/main/main-stream.ts, and prints status, streaming condition
# and output bit rate once a second.
#   KEL_MAIN_SECONDS  how long to stream (default 10)
#   KEL_MAIN_PORT     the listener's UDP port (default 9710)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_BENCH=OFF
cmake --build build/main -j "$(nproc)"
ctest --test-dir build/main -R 'StaticPlugins' --output-on-failure

seconds=${KEL_MAIN_SECONDS:-10}
port=${KEL_MAIN_PORT:-9710}
out=build/main/main-stream.ts
rm -f "$out"
ffmpeg -nostdin -hide_banner -loglevel fatal -y -i "srt://127.0.0.1:${port}?mode=listener" \
  -c copy -f mpegts "$out" &
listener=$!
trap 'kill $listener 2>/dev/null || true' EXIT
sleep 1

build/main/tools/kel-push/kel-push --url "srt://127.0.0.1:${port}?streamid=#!::r=live/main,m=publish" \
  --size 1920x1080 --rate 30/1 --seconds "$seconds"

# The listener ends by itself when the stream closes.
for _ in $(seq 100); do kill -0 $listener 2>/dev/null || break; sleep 0.1; done
echo "received: $out"
# (MPEG-TS lists each stream under its program too: print each line once.)
ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels:format=duration \
  -of compact=p=0 "$out" | awk 'NF && !seen[$0]++'

#!/usr/bin/env bash
# The whole plug-in under the simulated editor: CPU per played frame and the
# frames lost at the receiver, streaming the playback over SRT to ffmpeg. The
# simulated editor's own drawing (pictures and tone, timed on the threads
# that make them) is shown apart and left out of the card's figure.
# Runs each format for a minute of streaming (KEL_BENCH_SECONDS) with the
# simulated editor's queue depth (KEL_BENCH_QUEUE, default 4).
#   bash bench/plugin-stream.sh [build-dir] [format...]
set -euo pipefail
build=${1:-build/dev}
shift || true
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(1080p29.97 3840p59.94)
seconds=${KEL_BENCH_SECONDS:-60}
queue=${KEL_BENCH_QUEUE:-4}
editor="$build/tools/sim-editor/sim-editor"
work=$(mktemp -d)
listener=
trap '[ -z "$listener" ] || kill $listener 2>/dev/null; rm -rf "$work"; true' EXIT
export APPDATA="$work/appdata"
mkdir -p "$APPDATA/com.vistrel.plus"

echo "| format | played ticks | streamed ticks | frames received | distinct numbers | lost | underruns | CPU s | drawing CPU s | card CPU ms per played frame |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for format in "${formats[@]}"; do
  port=$((20000 + RANDOM % 20000))
  ffmpeg -nostdin -loglevel fatal -y -i "srt://127.0.0.1:${port}?mode=listener" -c copy -f mpegts "$work/out.ts" &
  listener=$!
  sleep 1
  # Two seconds to settle before the stream starts; the stream runs to the end.
  /usr/bin/time -f "%U %S" -o "$work/time" "$editor" --format "$format" --queue "$queue" \
    --seconds $((seconds + 2)) --stream "srt://127.0.0.1:${port}?streamid=#!::r=live/bench,m=publish" \
    > "$work/editor.out" 2>&1 || { cat "$work/editor.out"; exit 1; }
  for _ in $(seq 100); do kill -0 $listener 2>/dev/null || break; sleep 0.1; done
  kill $listener 2>/dev/null || true
  listener=
  cpu=$(awk '{print $1 + $2}' "$work/time")
  played=$(grep -o 'played [0-9]* ticks' "$work/editor.out" | awk '{print $2}' || true)
  streamed=$(grep -o 'streamed [0-9]* ticks' "$work/editor.out" | awk '{print $2}' || true)
  underruns=$(grep -o '[0-9]* underruns' "$work/editor.out" | awk '{print $1}' || true)
  drawing=$(grep -o 'drawing took [0-9]* ms' "$work/editor.out" | awk '{printf "%.2f", $3 / 1000}' || true)
  received=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
    -of csv=p=0 "$work/out.ts" | head -1)
  # The frame numbers the pictures carry (16 cells in the top strip).
  distinct=$(ffmpeg -nostdin -v error -i "$work/out.ts" -vf "crop=iw:ih/8:0:0,scale=16:1:flags=area,format=gray" \
      -f rawvideo - | od -An -v -tu1 -w16 | \
    awk '{n=0; for (i=1;i<=16;i++) if ($i>128) n+=2^(i-1); print n}' | sort -un | wc -l)
  lost=$((streamed - distinct))
  perframe=$(awk -v c="$cpu" -v d="$drawing" -v p="$played" 'BEGIN {printf "%.2f", 1000 * (c - d) / p}')
  echo "| $format | $played | $streamed | $received | $distinct | $lost | $underruns | $cpu | $drawing | $perframe |"
done

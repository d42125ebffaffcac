#!/usr/bin/env bash
# Drives installed workers as a host would: verbator --fixture answers a handshake and a health frame,
# voxsplit answers a health request and diarizes a generated WAV file with the installed speech library.
#   drive_workers.sh BIN_DIR SETTINGS_FILE
set -euo pipefail
bin=$1
settings=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {
  if [ "$2" != "$3" ]; then
    printf '%s\n  got:      %s\n  expected: %s\n' "$1" "$2" "$3" >&2
    exit 1
  fi
}

replies=$(printf '%s\n' '{"type":"hello","protocolVersion":1}' '{"type":"health"}' '{"type":"shutdown"}' |
  "$bin/verbator" --fixture)
expect "verbator --fixture" "$replies" \
  $'{"type":"hello","protocolVersion":1}\n{"type":"health","protocolVersion":1,"status":"ready"}'

library=$(ldd "$bin/voxsplit" | awk '$1 == "libvocalith_asr_c.so.1" { print $3 }')
expect "voxsplit's speech library" "$(realpath "$library")" "$(realpath "$bin/lib/libvocalith_asr_c.so.1")"

replies=$(echo '{"type":"health","version":2,"backend":"vulkan"}' | "$bin/voxsplit")
expect "voxsplit health" "$replies" \
  $'{"type":"ready","version":2}\n{"type":"health","version":2,"status":"ready","backend":"vulkan"}'

# Two seconds of quiet noise with a loud tone from 0.5 s to 1.5 s: one turn.
python3 - "$work/tone.wav" <<'PYTHON'
import math, random, struct, sys
random.seed(7)
samples = [(0.3 * math.sin(2 * math.pi * 220 * i / 16000) if 8000 <= i < 24000 else 0.0)
           + random.uniform(-0.001, 0.001) for i in range(32000)]
data = struct.pack(f"<{len(samples)}f", *samples)
fmt = struct.pack("<HHIIHH", 3, 1, 16000, 64000, 4, 32)
with open(sys.argv[1], "wb") as wav:
    wav.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    wav.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
PYTHON
request='{"type":"diarize","version":2,"backend":"vulkan","audioPath":"'$work/tone.wav'","modelPath":"'$settings'"}'
result=$(echo "$request" | "$bin/voxsplit" | tail -n 1)
case "$result" in
  '{"type":"result","version":2,"backend":"vulkan","turns":[{"start":0.'*'"speaker":'*'}]}') ;;
  *) expect "voxsplit diarize" "$result" '{"type":"result",...,"turns":[{"start":0.5...}]}' ;;
esac
echo "verbator and voxsplit in $bin answer"

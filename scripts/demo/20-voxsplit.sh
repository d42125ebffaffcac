#!/usr/bin/env bash
# Drives voxsplit, the diarization worker, through its three requests (health, probe and diarize)
# with the vocalith library from the build tree, and shows every frame that it answers with.
# The speech is a 90-second conversation of three synthetic voices made by
# scripts/audio/conversation.py together with its reference turns; the demo turns voxsplit's result
# into RTTM and scores it against the reference (diarization error rate, DER).
#   scripts/demo/20-voxsplit.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: 20-voxsplit.sh BUILD_DIR}" && pwd)
voxsplit="$build/diarization/voxsplit"
settings="$root/vocalith/settings/speech-activity.vocalith"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sends one request line to a fresh voxsplit process and prints both directions.
request() {
  echo "-> $1"
  local status=0
  printf '%s\n' "$1" | "$voxsplit" >"$work/frames" || status=$?
  sed 's/^/<- /' "$work/frames"
  echo "   exit status $status"
  echo
}

echo "voxsplit: $voxsplit"
echo "library:  $(readlink -f "$build/diarization/lib/libvocalith_asr_c.so.1")"
echo

request '{"type":"health","version":2,"backend":"vulkan"}'
request '{"type":"probe","version":2,"backend":"vulkan"}'

"$root/scripts/audio/conversation.py" "$work/conversation" --seed 3 --speakers 3 --seconds 90 --fast
echo "audio: $(soxi -V1 -D "$work/conversation.wav") s, $(soxi -V1 -r "$work/conversation.wav") Hz," \
  "$(soxi -V1 -c "$work/conversation.wav") channel, $(soxi -e "$work/conversation.wav" 2>/dev/null)"
echo "voices: $(awk '{print $8}' "$work/conversation.rttm" | sort -u | tr '\n' ' ')"
request "{\"type\":\"diarize\",\"version\":2,\"backend\":\"vulkan\",\"audioPath\":\"$work/conversation.wav\",\"modelPath\":\"$settings\"}"

"$root/scripts/audio/voxsplit-to-rttm.py" --file-id conversation "$work/frames" >"$work/turns.rttm"
echo "speaking time per speaker slot (voxsplit) and per voice (reference):"
awk '{ time[$8] += $5 } END { for (s in time) printf "   %-14s %6.2f s\n", s, time[s] }' "$work/turns.rttm" | sort
awk '{ time[$8] += $5 } END { for (s in time) printf "   %-14s %6.2f s\n", s, time[s] }' "$work/conversation.rttm" | sort
echo "against the reference:"
echo "   no collar:      $("$root/scripts/audio/der.py" "$work/conversation.rttm" "$work/turns.rttm")"
echo "   0.25 s collar:  $("$root/scripts/audio/der.py" "$work/conversation.rttm" "$work/turns.rttm" --collar 0.25)"
echo

# A refused request: the audio is checked before the library is touched.
sox -n -r 16000 -c 1 -b 16 "$work/pcm16.wav" synth 1 sine 440
request "{\"type\":\"diarize\",\"version\":2,\"backend\":\"vulkan\",\"audioPath\":\"$work/pcm16.wav\",\"modelPath\":\"$settings\"}"

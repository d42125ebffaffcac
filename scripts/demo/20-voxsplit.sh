#!/usr/bin/env bash
# Drives voxsplit, the diarization worker, through its three requests (health, probe and diarize)
# with the vocalith library from the build tree, and shows every frame that it answers with.
# The speech file is a short two-voice conversation made by scripts/audio/make-speech-wav.sh.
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

"$root/scripts/audio/make-speech-wav.sh" "$work/conversation.wav"
echo "audio: $(soxi -D "$work/conversation.wav") s of two voices, $(soxi -r "$work/conversation.wav") Hz," \
  "$(soxi -c "$work/conversation.wav") channel, $(soxi -e "$work/conversation.wav")"
echo "(this library reports speech activity in speaker slot 0; turns are the stretches of speech)"
request "{\"type\":\"diarize\",\"version\":2,\"backend\":\"vulkan\",\"audioPath\":\"$work/conversation.wav\",\"modelPath\":\"$settings\"}"

# A refused request: the audio is checked before the library is touched.
sox -n -r 16000 -c 1 -b 16 "$work/pcm16.wav" synth 1 sine 440
request "{\"type\":\"diarize\",\"version\":2,\"backend\":\"vulkan\",\"audioPath\":\"$work/pcm16.wav\",\"modelPath\":\"$settings\"}"

#!/usr/bin/env bash
# Makes a short two-voice conversation as a WAV file in the one format voxsplit reads:
# mono, 16 000 Hz, 32-bit IEEE float. Speech by espeak-ng (a male and a female voice taking turns),
# joined with short pauses over faint room noise by sox.
#   scripts/audio/make-speech-wav.sh OUTPUT.wav
set -euo pipefail
output=${1:?usage: make-speech-wav.sh OUTPUT.wav}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lines=(
  "en-us+m3|Good morning. Thank you for joining the planning call on such short notice."
  "en-us+f2|Happy to help. I looked at the schedule last night, and the first release can move forward by one week."
  "en-us+m3|That is good news. What did the testing team say about the new audio format?"
  "en-us+f2|They found two small problems with very long recordings. Both are fixed, and the fixes are in review."
  "en-us+m3|Then let us keep the date. Could you send a short summary to everyone after the call?"
  "en-us+f2|Of course. I will write it this afternoon and include the open questions from the support team."
  "en-us+m3|Perfect. One last thing: the customer would like a demonstration on Friday morning."
  "en-us+f2|Friday works for me. I will prepare the demonstration with the recordings from last month."
)

parts=()
index=0
for line in "${lines[@]}"; do
  voice=${line%%|*}
  text=${line#*|}
  index=$((index + 1))
  espeak-ng -v "$voice" -s 160 -w "$work/raw-$index.wav" "$text"
  # Same format for every part; a pause after each turn.
  sox "$work/raw-$index.wav" -r 16000 -c 1 -b 32 -e floating-point "$work/part-$index.wav" pad 0 0.7
  parts+=("$work/part-$index.wav")
done

sox "${parts[@]}" "$work/speech.wav" pad 1.0 0.5
seconds=$(soxi -D "$work/speech.wav")
sox -n -r 16000 -c 1 -b 32 -e floating-point "$work/noise.wav" synth "$seconds" pinknoise vol 0.003
sox -m "$work/speech.wav" "$work/noise.wav" -r 16000 -c 1 -b 32 -e floating-point "$output"

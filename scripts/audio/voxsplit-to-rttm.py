#!/usr/bin/env python3
"""Turns the result frame of a voxsplit diarize request into RTTM, the exchange format of speaker
diarization (one "SPEAKER" line per turn).

    voxsplit < request.json | scripts/audio/voxsplit-to-rttm.py [--file-id NAME] > turns.rttm
    scripts/audio/voxsplit-to-rttm.py --file-id NAME frames.jsonl > turns.rttm

Reads voxsplit's frames (ready, progress, result or error, one JSON object per line) and writes one
line "SPEAKER NAME 1 START DURATION <NA> <NA> speakerN <NA> <NA>" per turn, with N the speaker slot.
Exits with 1 and writes nothing if there is no result frame (an error frame's code is shown on
standard error).
"""
import argparse
import json
import sys


def turns_to_rttm(result, file_id):
    lines = []
    for turn in result["turns"]:
        start, end = float(turn["start"]), float(turn["end"])
        lines.append(f"SPEAKER {file_id} 1 {start:.2f} {end - start:.2f} <NA> <NA> speaker{int(turn['speaker'])} <NA> <NA>\n")
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("frames", nargs="?", help="voxsplit output (default: standard input)")
    parser.add_argument("--file-id", default="audio", help="recording name for the second field")
    args = parser.parse_args()
    source = open(args.frames) if args.frames else sys.stdin
    with source:
        frames = [json.loads(line) for line in source if line.strip()]
    for frame in frames:
        if frame.get("type") == "result":
            sys.stdout.write(turns_to_rttm(frame, args.file_id))
            return 0
        if frame.get("type") == "error":
            print(f"voxsplit answered with the error {frame.get('code')}", file=sys.stderr)
    print("no result frame", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Diarization error on recorded voices that the speaker tables never saw, for choosing between table
recipes and settings on tuning voices alone.

    bench/diarization/voice_fold_der.py --fold K [--pool old|enlarged] --list
    nice -n 10 bench/diarization/voice_fold_der.py --fold K [--pool old|enlarged] [--build DIR] [--settings FILE]
                                                   [--count 12]

The recorded voices that a fitting may use are split in two folds by name (every second one): with --pool
enlarged (the default) the "tuning" and "fitting" groups of scripts/audio/conversation.py, with --pool old the
"tuning" group alone (the folds measured before the fitting group existed). Fold K's conversations are made of
its voices only (2 to 4 speakers, 5 minutes, every third one reverberated, into build/voice-folds-enlarged/foldK
or build/voice-folds/foldK, once); score them with a build whose tables were fitted without those voices:

    scripts/audio/speaker_projection.py --without $(bench/diarization/voice_fold_der.py --fold 0 --list)
    (or scripts/audio/speaker_network.py --write --without ...), build into build/fold0, restore the tables;
    bench/diarization/voice_fold_der.py --fold 0 --build build/fold0

The tables made from every tuning voice measure far better on the tuning conversations of der_bench.py than
on the held-out voices; these folds are the tuning figure that stands in for the held-out one. Prints per
file the DER with a 0.25 s collar and its parts, the estimated and true speaker count and the slots' and
the speakers' seconds, then the fold's totals.
"""
import argparse
import json
import os
import sys

import der_bench

ROOT = der_bench.ROOT
conversation = der_bench.load("conversation", "conversation.py")
FIRST_SEED = 5000


POOLS = {"old": ("tuning",), "enlarged": ("tuning", "fitting")}
FOLD_DIRECTORIES = {"old": "voice-folds", "enlarged": "voice-folds-enlarged"}


def folds(pool="enlarged"):
    voices = sorted({conversation.voice_name(v): v for group in POOLS[pool]
                     for v in conversation.RECORDED_VOICES[group]}.items())
    return [dict(voices[0::2]), dict(voices[1::2])]


def make_set(directory, voices, count):
    """[(prefix, speakers)] of the fold's conversations, generated when missing."""
    os.makedirs(directory, exist_ok=True)
    files = []
    for i in range(count):
        speakers, reverb = 2 + i % 3, i % 3 == 2
        prefix = os.path.join(directory, f"fold{i:02d}-{speakers}{'r' if reverb else ''}")
        if not os.path.exists(prefix + ".rttm"):
            conversation.generate(prefix, FIRST_SEED + i, speakers, der_bench.SECONDS, reverb, False, voices)
        files.append((prefix, speakers))
    return files


def seconds_by_name(segments):
    found = {}
    for start, end, name in segments:
        found[name] = found.get(name, 0.0) + end - start
    return " ".join(f"{v:.0f}" for v in sorted(found.values(), reverse=True))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fold", type=int, choices=(0, 1), required=True)
    parser.add_argument("--pool", choices=sorted(POOLS), default="enlarged", help="the voices split into folds")
    parser.add_argument("--list", action="store_true", help="print the fold's voices (RTTM names) and stop")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--settings", default=os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith"))
    parser.add_argument("--count", type=int, default=12)
    args = parser.parse_args()
    voices = folds(args.pool)[args.fold]
    if args.list:
        print(" ".join(voices))
        return 0
    files = make_set(os.path.join(ROOT, "build", FOLD_DIRECTORIES[args.pool], f"fold{args.fold}"),
                     list(voices.values()), args.count)
    voxsplit = os.path.join(os.path.abspath(args.build), "diarization", "voxsplit")
    totals = dict.fromkeys(("speech", "der", "miss", "false_alarm", "confusion"), 0.0)
    right = 0
    for prefix, speakers in files:
        lines, _, _ = der_bench.measure(voxsplit, prefix + ".wav", os.path.abspath(args.settings))
        result = next((json.loads(line) for line in lines if '"type":"result"' in line), None)
        if result is None:
            print(f"{prefix}: no result frame: {lines[-1:]}")
            return 1
        hypothesis = [(float(turn["start"]), float(turn["end"]), f"slot{turn['speaker']}") for turn in result["turns"]]
        reference = der_bench.der.read_rttm(prefix + ".rttm")
        collar = der_bench.der.score(reference, hypothesis, collar=0.25)
        estimated = len({name for *_, name in hypothesis})
        right += estimated == speakers
        print(f"{os.path.basename(prefix):<10} DER {collar['der']:6.2f} miss {collar['miss']:5.2f} "
              f"FA {collar['false_alarm']:5.2f} conf {collar['confusion']:6.2f}  {estimated} of {speakers} speakers, "
              f"slots {seconds_by_name(hypothesis)} s, speakers {seconds_by_name(reference)} s", flush=True)
        totals["speech"] += collar["speech_seconds"]
        for key in ("der", "miss", "false_alarm", "confusion"):
            totals[key] += collar[key] * collar["speech_seconds"]
    s = totals["speech"]
    print(f"fold {args.fold}: DER with 0.25 s collar {totals['der'] / s:.2f} % (miss {totals['miss'] / s:.2f}, false "
          f"alarm {totals['false_alarm'] / s:.2f}, confusion {totals['confusion'] / s:.2f}); speaker count right in "
          f"{right} of {len(files)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks, without listening, that recorded voices are not the same person as a held-out speaker.

    scripts/audio/speaker_identity_check.py [--build DIR] [--all] [VOICE...]

Every voice (a glob of prompts or one recording, as in scripts/audio/conversation.py; by default the
tuning voices there) is read as a monologue of at most 90 s of its pieces, and every held-out voice (of
both held-out groups) too. Each monologue's window embeddings (BUILD/bench/diarization/window_embeddings
with the shipped settings, so with the speaker projection, whose distances are scaled to the spread within
one speaker) give a mean for each half of the monologue. Prints, for each voice, the held-out voice whose
mean lies nearest, that distance, the distance between the two halves of the voice itself and of that
held-out voice, and the ratio of the first to the larger of the other two. With --all the voice is
compared with every other entry of every group instead (two entries of one person). The two halves of one
voice differ in their words only, so a ratio near 1 or below points to one speaker (hts2a, a part of the
held-out hts2, gives 0.5; the tuning voices, other people by their provenance, gave 1.3 and more).
"""
import argparse
import os
import subprocess
import tempfile

import numpy as np

import project_module

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MONOLOGUE_SECONDS = 90


conversation = project_module.load("conversation", "scripts/audio/conversation.py")


def halves(tool, voice, work):
    path = os.path.join(work, "voice.wav")
    if not conversation.write_monologue(voice, path, MONOLOGUE_SECONDS):
        return None
    settings = os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith")
    lines = subprocess.run([tool, settings, path], check=True, capture_output=True, text=True).stdout.splitlines()
    windows = np.array([[float(v) for v in line.split()[1:]] for line in lines])
    middle = len(windows) // 2
    return windows[:middle].mean(0), windows[middle:].mean(0), len(windows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--all", action="store_true", help="compare with every other entry of every group")
    parser.add_argument("voices", nargs="*", default=conversation.RECORDED_VOICES["tuning"])
    args = parser.parse_args()
    tool = os.path.join(os.path.abspath(args.build), "bench", "diarization", "window_embeddings")
    groups = conversation.RECORDED_VOICES
    others = [v for group in groups for v in groups[group] if args.all or group.startswith("held-out")]
    with tempfile.TemporaryDirectory() as work:
        measured_others = {v: m for v in others if (m := halves(tool, v, work)) is not None}
        print(f"{'voice':<28} {'windows':>7} {'nearest other voice':<24} {'distance':>8} {'own halves':>10} "
              f"{'its halves':>10} {'ratio':>6}")
        for voice in args.voices:
            measured = measured_others.get(voice) or halves(tool, voice, work)
            if measured is None:
                print(f"{conversation.voice_name(voice):<28} no speech found (nothing 6 dB above its quietest tenth)")
                continue
            first, second, count = measured
            mean = (first + second) / 2
            distances = {v: np.linalg.norm(mean - (a + b) / 2) for v, (a, b, _) in measured_others.items()
                         if v != voice}
            nearest = min(distances, key=distances.get)
            own = np.linalg.norm(first - second)
            theirs = np.linalg.norm(measured_others[nearest][0] - measured_others[nearest][1])
            print(f"{conversation.voice_name(voice):<28} {count:>7} {conversation.voice_name(nearest):<24} "
                  f"{distances[nearest]:>8.3f} {own:>10.3f} {theirs:>10.3f} {distances[nearest] / max(own, theirs):>6.1f}",
                  flush=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

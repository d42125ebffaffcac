#!/usr/bin/python3
"""Checks, without listening, whether a recorded voice holds one consistent speaker: the source of a
slot that the diarizer opens twice for one reference speaker may be the voice itself.

    scripts/audio/voice_consistency_check.py [--build DIR] [--settings FILE] [--seconds S] [VOICE...]

Every voice (a glob of prompts or one recording, as in scripts/audio/conversation.py; by default its
tuning voices, never the held-out ones) is read as a monologue of at most S seconds (default 300) of its
pieces, each peak-normalised, with pink noise at 30 dB SNR. Its window embeddings
(BUILD/bench/diarization/window_embeddings with the shipped settings, or FILE) give one mean per piece. Prints for
each voice:
- outliers: the pieces whose mean lies more than 3 times the median piece distance from the voice's
  median (non-speech prompts, other recording conditions), with their seconds and names;
- the two-group ratio: the piece means cut in two by 2-means; the distance of the two groups' centroids
  over their pooled window spread, the test the diarizer's slot merging applies (below its merge_ratio,
  1, two slots join). A voice far above the others holds two groups of recordings that the diarizer
  keeps apart: two sessions, or two speakers;
- the same ratio between the voice and the nearest other voice of the list (whole monologues): where it
  is not clearly above the two-group ratios, the embedding tells that pair of voices apart no better
  than two halves of one voice.
"""
import argparse
import os
import subprocess
import tempfile

import numpy as np

import project_module

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTLIER_FACTOR = 3.0


conversation = project_module.load("conversation", "scripts/audio/conversation.py")


def two_means(points, rounds=20):
    """Labels 0/1 of the points by 2-means, started from the two points furthest apart along the main axis."""
    centred = points - points.mean(0)
    axis = np.linalg.svd(centred, full_matrices=False)[2][0]
    projection = centred @ axis
    centres = np.array([points[projection.argmin()], points[projection.argmax()]])
    labels = np.zeros(len(points), dtype=int)
    for _ in range(rounds):
        labels = np.linalg.norm(points[:, None] - centres[None], axis=2).argmin(1)
        if labels.min() == labels.max():
            break
        centres = np.array([points[labels == k].mean(0) for k in (0, 1)])
    return labels


def pair_ratio(a, b):
    """Centroid distance over the pooled root mean square distance of the windows to their centroid."""
    centroids = [a.mean(0), b.mean(0)]
    spread = np.sqrt(np.mean([((w - c) ** 2).sum(1).mean() for w, c in zip((a, b), centroids)]))
    return np.linalg.norm(centroids[0] - centroids[1]) / spread


def check(tool, settings, voice, work, seconds):
    path = os.path.join(work, "voice.wav")
    spans = conversation.write_monologue(voice, path, seconds)
    lines = subprocess.run([tool, settings, path], check=True, capture_output=True, text=True).stdout.splitlines()
    rows = np.array([[float(v) for v in line.split()] for line in lines])
    times, windows = rows[:, 0] * conversation.RATE, rows[:, 1:]
    pieces = []
    for name, first, end in spans:
        inside = (times >= first) & (times < end)
        if inside.sum() >= 2:
            pieces.append((name, (end - first) / conversation.RATE, windows[inside]))
    means = np.array([w.mean(0) for _, _, w in pieces])
    centre = np.median(means, axis=0)
    distance = np.linalg.norm(means - centre, axis=1)
    outliers = [(pieces[i][0], pieces[i][1]) for i in np.flatnonzero(distance > OUTLIER_FACTOR * np.median(distance))]
    labels = two_means(means)
    groups = [np.concatenate([pieces[i][2] for i in np.flatnonzero(labels == k)]) for k in (0, 1)]
    ratio = pair_ratio(*groups) if min(len(g) for g in groups) else 0.0
    return windows, pieces, outliers, ratio, tuple(int((labels == k).sum()) for k in (0, 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--settings", default=os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith"))
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("voices", nargs="*", default=conversation.RECORDED_VOICES["tuning"])
    args = parser.parse_args()
    if set(args.voices) & set(conversation.RECORDED_VOICES["held-out"]):
        parser.error("held-out voices are never examined")
    tool = os.path.join(os.path.abspath(args.build), "bench", "diarization", "window_embeddings")
    with tempfile.TemporaryDirectory() as work:
        checked = {conversation.voice_name(voice): check(tool, args.settings, voice, work, args.seconds) for voice in args.voices}
    print(f"{'voice':<28} {'pieces':>6} {'two groups':>10} {'ratio':>6} {'nearest other voice':<20} {'ratio':>6}  "
          "outliers (seconds)")
    for name, (windows, pieces, outliers, ratio, sizes) in checked.items():
        others = {other: pair_ratio(windows, found[0]) for other, found in checked.items() if other != name}
        nearest = min(others, key=others.get) if others else ""
        listed = ", ".join(f"{piece} ({seconds:.1f})" for piece, seconds in outliers[:6])
        more = f" and {len(outliers) - 6} more" if len(outliers) > 6 else ""
        print(f"{name:<28} {len(pieces):>6} {sizes[0]:>4}+{sizes[1]:<5} {ratio:>6.2f} {nearest:<20} "
              f"{others.get(nearest, 0.0):>6.2f}  {len(outliers)}: {listed}{more}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

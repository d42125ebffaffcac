#!/usr/bin/python3
"""Makes vocalith/src/speaker_projection_table.cpp: the directions along which the window embeddings of
different speakers lie furthest apart, measured against the spread within one speaker.

    scripts/audio/speaker_projection.py [--build DIR] [--seeds 300 500] && scripts/format.sh vocalith/src

Uses the tuning conversations of bench/diarization/der_bench.py (seeds 300 and 500 by default,
never the held-out seed 100; generated into BUILD/diarization-set-seedS when missing). Every
window embedding (BUILD/bench/diarization/window_embeddings, with the projection off) whose 1.5 s
hold at least 90 % of one speaker's speech is a sample of that speaker in that conversation. The
within-speaker scatter W and the scatter B of the speaker means are averaged over the synthetic
and the recorded conversations (each counting half); W is shrunk toward its diagonal. The rows
are the top generalised eigenvectors of (B, W), scaled so that the mean squared distance within a
speaker stays what it was, which keeps the clustering's distances in the same range.
"""
import argparse
import importlib.util
import os
import subprocess
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROWS = 20
SHRINK = 0.3
ONE_SPEAKER_SHARE = 0.9
HALF_WINDOW = 0.75
MIN_WINDOWS = 20
OUTPUT = os.path.join(ROOT, "vocalith", "src", "speaker_projection_table.cpp")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


bench = load("der_bench", "bench/diarization/der_bench.py")
der = load("der", "scripts/audio/der.py")


def speaker_windows(tool, settings, prefix):
    """Per reference speaker, the embeddings of the windows that hold mostly their speech."""
    reference = der.read_rttm(prefix + ".rttm")
    lines = subprocess.run([tool, settings, prefix + ".wav"], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    by_speaker = {}
    for line in lines:
        values = [float(v) for v in line.split()]
        low, high = values[0] - HALF_WINDOW, values[0] + HALF_WINDOW
        active = {}
        for start, end, speaker in reference:
            shared = min(end, high) - max(start, low)
            if shared > 0:
                active[speaker] = active.get(speaker, 0.0) + shared
        if active:
            top = max(active, key=active.get)
            if active[top] >= ONE_SPEAKER_SHARE * sum(active.values()):
                by_speaker.setdefault(top, []).append(values[1:])
    return [np.array(v) for v in by_speaker.values() if len(v) >= MIN_WINDOWS]


def scatters(classes):
    within = sum((c - c.mean(0)).T @ (c - c.mean(0)) for c in classes) / sum(len(c) for c in classes)
    means = np.array([c.mean(0) for c in classes])
    means -= means.mean(0)
    return within, means.T @ means / len(means)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--seeds", type=int, nargs="+", default=[300, 500])
    args = parser.parse_args()
    if bench.BENCHMARK_SEED in args.seeds:
        parser.error("the held-out seed is never used for the projection")
    tool = os.path.join(os.path.abspath(args.build), "bench", "diarization", "window_embeddings")
    classes = {False: [], True: []}
    with tempfile.NamedTemporaryFile("w", suffix=".vocalith") as settings:
        with open(os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith")) as shipped:
            kept = [line for line in shipped if not line.startswith("speaker_projection ")]
            settings.write("".join(kept) + "speaker_projection 0\n")
        settings.flush()
        for seed in args.seeds:
            directory = os.path.join(os.path.abspath(args.build), f"diarization-set-seed{seed}")
            files = [f for group in bench.conversations(seed) for f in group]
            bench.make_set(directory, files)
            for name, _, _, _, recorded in files:
                classes[recorded is not None] += speaker_windows(tool, settings.name, os.path.join(directory, name))
    (within_synthetic, between_synthetic), (within_recorded, between_recorded) = (scatters(classes[False]),
                                                                                  scatters(classes[True]))
    within = (within_synthetic + within_recorded) / 2
    between = (between_synthetic + between_recorded) / 2
    within = (1 - SHRINK) * within + SHRINK * np.diag(np.diag(within))
    lower_inverse = np.linalg.inv(np.linalg.cholesky(within))
    values, vectors = np.linalg.eigh(lower_inverse @ between @ lower_inverse.T)
    order = np.argsort(values)[::-1][:ROWS]
    rows = (lower_inverse.T @ vectors[:, order]).T * np.sqrt(np.trace(within) / ROWS)
    rows *= np.where(rows[:, :1] < 0, -1.0, 1.0)  # a fixed sign per row
    size = within.shape[0]
    with open(OUTPUT, "w") as out:
        out.write(f"""// Made by scripts/audio/speaker_projection.py from the tuning conversations of seeds {", ".join(map(str, args.seeds))}:
// {len(classes[False])} synthetic and {len(classes[True])} recorded speakers in their conversations.
#include "speaker_projection.h"

namespace halvora::vocalith {{

const std::array<std::array<float, embedding_size>, speaker_projection_rows> speaker_projection{{{{
""")
        for row in rows:
            out.write("    {" + ", ".join(f"{v:.6g}F" for v in row) + "},\n")
        out.write("""}};

}  // namespace halvora::vocalith
""")
    assert size == 39
    print(f"{OUTPUT}: {ROWS} rows from {len(classes[False])} synthetic and {len(classes[True])} recorded speakers; "
          f"separation {np.round(values[order], 2)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

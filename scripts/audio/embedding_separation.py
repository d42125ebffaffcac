#!/usr/bin/python3
"""Measures how well linear maps of the window embeddings tell speakers apart on tuning conversations,
against how far one speaker's own recordings drift apart, before anything is wired into the diarizer.

    scripts/audio/embedding_separation.py [--build DIR] [--train 300 500 700] [--test 900 1100] [--table FILE]

Every window of BUILD/bench/diarization/window_embeddings (projection off) whose 1.5 s hold at least
90 % of one speaker's speech is a sample of that speaker; each also keeps the reference turn it lies in.
In every conversation two ratios are formed, each a centroid distance over the pooled window spread
(the slot-merging test of the diarizer): between every two speakers, and between the two groups
that 2-means makes of one speaker's turn means (their drift over sessions, levels and words). Per map and group
the script prints the median of both and the chance that a speaker pair lies further apart than one
speaker's two groups ("auc"). Maps learned here (linear discriminants of several recipes) are fitted on
the --train seeds and scored on the --test seeds only; the held-out seed 100 is refused. The table map
is a speaker_projection_table.cpp of the 39 embedding values (FILE; by default the one in the tree).
"""
import argparse
import contextlib
import os
import re
import subprocess
import tempfile

import numpy as np

import project_module

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ONE_SPEAKER_SHARE = 0.9
HALF_WINDOW = 0.75
MIN_WINDOWS = 20
ROWS = 20


bench = project_module.load("der_bench", "bench/diarization/der_bench.py")
two_means = project_module.load("voice_consistency_check", "scripts/audio/voice_consistency_check.py").two_means
der = project_module.load("der", "scripts/audio/der.py")


def labelled_windows(tool, settings, prefix, features=False):
    """{speaker: (windows, turn index of each window)} for the windows that hold mostly one speaker; their
    embeddings, or with features their window features."""
    reference = der.read_rttm(prefix + ".rttm")
    lines = subprocess.run([tool] + (["--features"] if features else []) + [settings, prefix + ".wav"], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    found = {}
    for line in lines:
        values = [float(v) for v in line.split()]
        low, high = values[0] - HALF_WINDOW, values[0] + HALF_WINDOW
        active, turn = {}, {}
        for index, (start, end, speaker) in enumerate(reference):
            shared = min(end, high) - max(start, low)
            if shared > 0:
                active[speaker] = active.get(speaker, 0.0) + shared
                if shared > turn.get(speaker, (0.0, -1))[0]:
                    turn[speaker] = (shared, index)
        if active:
            top = max(active, key=active.get)
            if active[top] >= ONE_SPEAKER_SHARE * sum(active.values()):
                found.setdefault(top, ([], []))
                found[top][0].append(values[1:])
                found[top][1].append(turn[top][1])
    return {s: (np.array(w), np.array(t)) for s, (w, t) in found.items() if len(w) >= MIN_WINDOWS}


@contextlib.contextmanager
def unprojected_settings():
    """Path of a temporary copy of the shipped settings with speaker_projection 0 (the window features and
    embeddings before any speaker map)."""
    with tempfile.NamedTemporaryFile("w", suffix=".vocalith") as settings:
        with open(os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith")) as shipped:
            kept = [line for line in shipped if not line.startswith("speaker_projection ")]
            settings.write("".join(kept) + "speaker_projection 0\n")
        settings.flush()
        yield settings.name


def conversations(build, seeds):
    """[(group index, {speaker: (windows, turns)})] of every conversation of the seeds, cached per seed."""
    tool = os.path.join(build, "bench", "diarization", "window_embeddings")
    result = []
    with unprojected_settings() as settings:
        for seed in seeds:
            directory = os.path.join(build, f"diarization-set-seed{seed}")
            for group, files in enumerate(bench.conversations(seed)):
                bench.make_set(directory, files)
                for name, *_ in files:
                    result.append((group, labelled_windows(tool, settings, os.path.join(directory, name))))
    return result


def pair_ratio(a, b):
    spread = np.sqrt(np.mean([((w - w.mean(0)) ** 2).sum(1).mean() for w in (a, b)]))
    return np.linalg.norm(a.mean(0) - b.mean(0)) / spread


def ratios(talks, transform):
    """Per group: (speaker pair ratios, one speaker's two-group ratios)."""
    out = {}
    for group, speakers in talks:
        between, drift = out.setdefault(group, ([], []))
        mapped = {s: (transform(w), t) for s, (w, t) in speakers.items()}
        names = sorted(mapped)
        for i, a in enumerate(names):
            windows, turns = mapped[a]
            kinds = np.unique(turns)
            if len(kinds) >= 2:
                labels = two_means(np.array([windows[turns == k].mean(0) for k in kinds]))
                groups = [windows[np.isin(turns, kinds[labels == g])] for g in (0, 1)]
                if min(len(g) for g in groups) >= 2:
                    drift.append(pair_ratio(*groups))
            for b in names[i + 1:]:
                between.append(pair_ratio(windows, mapped[b][0]))
    return out


def scatters(talks, groups, session_weight):
    """Within-speaker scatter (windows, plus session_weight times the scatter of turn means) and the
    scatter of speaker means, averaged over the listed groups (each weighted alike)."""
    within_all, between_all = [], []
    for g in groups:
        classes = [st for group, speakers in talks if group == g for st in speakers.values()]
        if not classes:
            continue
        count = sum(len(w) for w, _ in classes)
        within = sum((w - w.mean(0)).T @ (w - w.mean(0)) for w, _ in classes) / count
        turn_means = [np.array([w[t == k].mean(0) for k in np.unique(t)]) - w.mean(0) for w, t in classes]
        sessions = sum(m.T @ m for m in turn_means) / sum(len(m) for m in turn_means)
        means = np.array([w.mean(0) for w, _ in classes])
        means -= means.mean(0)
        within_all.append(within + session_weight * sessions)
        between_all.append(means.T @ means / len(means))
    return np.mean(within_all, axis=0), np.mean(between_all, axis=0)


def discriminant_rows(talks, groups, shrink, session_weight, rows=ROWS):
    """The top rows of the discriminant and their separations (between over within along each)."""
    within, between = scatters(talks, groups, session_weight)
    within = (1 - shrink) * within + shrink * np.diag(np.diag(within))
    lower_inverse = np.linalg.inv(np.linalg.cholesky(within))
    values, vectors = np.linalg.eigh(lower_inverse @ between @ lower_inverse.T)
    order = np.argsort(values)[::-1][:rows]
    return (lower_inverse.T @ vectors[:, order]).T, values[order]


def discriminant(talks, groups, shrink, session_weight, rows=ROWS):
    matrix, _ = discriminant_rows(talks, groups, shrink, session_weight, rows)
    return lambda w: w @ matrix.T


def table_projection(path=None):
    """The projection of a speaker_projection_table.cpp (by default the one in the tree) as a matrix."""
    with open(path or os.path.join(ROOT, "vocalith", "src", "speaker_projection_table.cpp")) as table:
        body = table.read().split("speaker_projection{{", 1)[1]
    return np.array([float(v) for v in re.findall(r"(-?[0-9.]+(?:e[-+]?[0-9]+)?)F", body)]).reshape(ROWS, -1)


def summary(found):
    between, drift = (np.array(x) for x in found)
    if not len(between) or not len(drift):
        return "-"
    threshold = np.median(drift)
    auc = np.mean(between[:, None] > drift[None, :])
    return f"pairs {np.median(between):4.2f} groups {threshold:4.2f} auc {auc:.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--train", type=int, nargs="+", default=[300, 500, 700])
    parser.add_argument("--test", type=int, nargs="+", default=[900, 1100])
    parser.add_argument("--table", help="a speaker_projection_table.cpp of the 39 embedding values")
    args = parser.parse_args()
    if bench.BENCHMARK_SEED in args.train + args.test:
        parser.error("the held-out seed is never examined")
    build = os.path.abspath(args.build)
    train, test = conversations(build, args.train), conversations(build, args.test)
    table = table_projection(args.table)
    if table.shape[1] != 39:
        parser.error("the table projects more than the 39 embedding values; give one that does not (--table)")
    no_tilt = np.ones(39)
    no_tilt[:2] = 0.0
    maps = {
        "raw": lambda w: w,
        "table projection": lambda w: w @ table.T,
        "raw without c1-c2 means": lambda w: w * no_tilt,
    }
    for shrink in (0.3, 0.6):
        for session_weight in (0.0, 1.0, 4.0):
            maps[f"discriminant all, shrink {shrink}, sessions x{session_weight}"] = discriminant(
                train, (0, 1, 2), shrink, session_weight)
            maps[f"discriminant recorded, shrink {shrink}, sessions x{session_weight}"] = discriminant(
                train, (2,), shrink, session_weight)
    names = ("2-4", "6-8", "recorded")
    for label, transform in maps.items():
        found = ratios(test, transform)
        print(f"{label}:")
        for group, name in enumerate(names):
            print(f"    {name:<9} {summary(found.get(group, ([], [])))}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

#!/usr/bin/python3
"""Compares candidate window embeddings made offline from the diarizer's per-frame features, by how well
a linear discriminant of each tells the speakers of unseen tuning conversations apart against the drift
of one speaker's own turns.

    scripts/audio/embedding_features_study.py [--build DIR] [--train 300 500 700] [--test 900 1100]
                                              [--sets NAME...] [--table speaker_projection_table.cpp]...

Per frame, BUILD/bench/diarization/frame_features gives cepstral coefficients 0-19, speech probability
and log2 pitch (cached beside each conversation as NAME.f32). Windows of 1.5 s every 0.25 s, as the
diarizer makes them, with at least 0.5 s of speech and 90 % of their reference speech from one speaker,
are the samples. Each coefficient is divided by its spread over the conversation's speech. Blocks of
values (named in blocks()) are combined into the FEATURE_SETS; for each set a discriminant (scripts/audio/
embedding_separation.py) is fitted on the --train seeds, and on the --test seeds the script prints, per
group, the median speaker-pair ratio, the median ratio of one speaker's two 2-means groups of turns, and the chance that
a speaker pair lies further apart than one speaker's two groups. The held-out seed 100 is refused.
"""
import argparse
import os
import subprocess

import numpy as np

import project_module

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FRAMES_PER_SECOND = 100
HALF = 75
STEP = 25
MIN_SPEECH = 50
ONE_SPEAKER_SHARE = 0.9
MIN_WINDOWS = 20
SPREAD_WEIGHT = 1.5
PITCH_WEIGHT = 7.0


bench = project_module.load("der_bench", "bench/diarization/der_bench.py")
der = project_module.load("der", "scripts/audio/der.py")
separation = project_module.load("embedding_separation", "scripts/audio/embedding_separation.py")


def frame_features(tool, settings, prefix):
    path = prefix + ".f32"
    if not os.path.exists(path):
        subprocess.run([tool, settings, prefix + ".wav", path + ".part"], check=True)
        os.replace(path + ".part", path)
    return np.fromfile(path, dtype=np.float32).reshape(-1, 22).astype(np.float64)


def window_sums(values, mask):
    """Sums of values (frames x k) over the masked frames of every window, and the counts."""
    weighted = np.concatenate([np.zeros((1, values.shape[1])), np.cumsum(values * mask[:, None], 0)])
    counts = np.concatenate([[0], np.cumsum(mask)])
    return weighted, counts


def windowed_stats(values, mask, starts, ends):
    sums, counts = window_sums(values, mask)
    squares, _ = window_sums(values ** 2, mask)
    n = np.maximum(counts[ends] - counts[starts], 1)[:, None]
    mean = (sums[ends] - sums[starts]) / n
    spread = np.sqrt(np.maximum(0.0, (squares[ends] - squares[starts]) / n - mean ** 2))
    return mean, spread, (counts[ends] - counts[starts])


def blocks(frames):
    """{block name: (windows x k values)}, the window centres (frames) and the speech counts."""
    cepstrum, speech, pitch = frames[:, :20], frames[:, 20] > 0.5, frames[:, 21]
    voiced = speech & (pitch > 0)
    scale = cepstrum[speech].std(0) + 1e-6
    c = cepstrum[:, 1:] / scale[1:]
    centres = np.arange(STEP // 2, len(frames), STEP)
    starts, ends = np.clip(centres - HALF, 0, len(frames)), np.clip(centres + HALF, 0, len(frames))
    mean, spread, count = windowed_stats(c, speech.astype(float), starts, ends)
    voiced_mean, voiced_spread, voiced_count = windowed_stats(c, voiced.astype(float), starts, ends)
    unvoiced_mean, _, _ = windowed_stats(c, (speech & ~voiced).astype(float), starts, ends)
    delta = np.zeros_like(c)
    delta[1:] = c[1:] - c[:-1]
    _, delta_spread, _ = windowed_stats(delta, speech.astype(float), starts, ends)
    level = cepstrum[:, :1] / scale[0]
    _, level_spread, _ = windowed_stats(level, speech.astype(float), starts, ends)
    pitch_mean = pitch[voiced].mean() if voiced.any() else 0.0
    median, pitch_spread = np.full(len(centres), pitch_mean), np.zeros(len(centres))
    for i, (a, b) in enumerate(zip(starts, ends)):
        p = pitch[a:b][voiced[a:b]]
        if len(p) >= 0.25 * max(count[i], 1) and len(p):
            median[i] = np.median(p)
            pitch_spread[i] = np.subtract(*np.percentile(p, [75, 25]))
    voiced_mean = np.where(voiced_count[:, None] > 0, voiced_mean, mean)
    found = {
        "means": mean,
        "spreads": spread * SPREAD_WEIGHT,
        "pitch": median[:, None] * PITCH_WEIGHT,
        "voiced means": voiced_mean,
        "voiced spreads": np.where(voiced_count[:, None] > 0, voiced_spread, spread) * SPREAD_WEIGHT,
        "unvoiced means": unvoiced_mean,
        "delta spreads": delta_spread * SPREAD_WEIGHT,
        "pitch spread, voicing": np.column_stack([pitch_spread * PITCH_WEIGHT,
                                                   voiced_count / np.maximum(count, 1) * 3, level_spread[:, 0]]),
    }
    return found, centres, count


def labelled(frames, reference):
    found, centres, count = blocks(frames)
    speakers = sorted({s for _, _, s in reference})
    owner = np.zeros((len(speakers), len(frames)))
    turn = np.full((len(speakers), len(frames)), -1)
    for index, (start, end, speaker) in enumerate(reference):
        a, b = int(round(start * FRAMES_PER_SECOND)), int(round(end * FRAMES_PER_SECOND))
        owner[speakers.index(speaker), a:b] = 1
        turn[speakers.index(speaker), a:b] = index
    sums = np.concatenate([np.zeros((len(speakers), 1)), np.cumsum(owner, 1)], 1)
    starts, ends = np.clip(centres - HALF, 0, len(frames)), np.clip(centres + HALF, 0, len(frames))
    shared = sums[:, ends] - sums[:, starts]
    top = shared.argmax(0)
    total = shared.sum(0)
    keep = (count >= MIN_SPEECH) & (total > 0) & (shared.max(0) >= ONE_SPEAKER_SHARE * np.maximum(total, 1e-9))
    out = {}
    for k, speaker in enumerate(speakers):
        chosen = keep & (top == k)
        if chosen.sum() >= MIN_WINDOWS:
            turns = turn[k, np.clip(centres[chosen], 0, len(frames) - 1)]
            out[speaker] = ({name: values[chosen] for name, values in found.items()}, turns)
    return out


def conversations(build, seeds):
    tool = os.path.join(build, "bench", "diarization", "frame_features")
    settings = os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith")
    result = []
    for seed in seeds:
        directory = os.path.join(build, f"diarization-set-seed{seed}")
        for group, files in enumerate(bench.conversations(seed)):
            for name, *_ in files:
                prefix = os.path.join(directory, name)
                if not os.path.exists(prefix + ".rttm"):
                    continue
                result.append((group, labelled(frame_features(tool, settings, prefix), der.read_rttm(prefix + ".rttm"))))
    return result


FEATURE_SETS = {
    "shipped blocks": ("means", "spreads", "pitch"),
    "voiced means": ("voiced means", "spreads", "pitch"),
    "voiced means and spreads": ("voiced means", "voiced spreads", "pitch"),
    "means + voiced means": ("means", "voiced means", "spreads", "pitch"),
    "+ delta spreads": ("means", "spreads", "pitch", "delta spreads"),
    "+ pitch spread, voicing": ("means", "spreads", "pitch", "pitch spread, voicing"),
    "+ unvoiced means": ("means", "spreads", "pitch", "unvoiced means"),
    "window features": ("means", "spreads", "pitch", "voiced means", "unvoiced means", "delta spreads",
                        "pitch spread, voicing"),
}

# The feature set that a speaker_projection_table.cpp of each width projects.
TABLE_INPUTS = {39: "shipped blocks", 99: "window features"}


def select(talks, names):
    return [(group, {s: (np.hstack([values[n] for n in names]), turns) for s, (values, turns) in speakers.items()})
            for group, speakers in talks]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--train", type=int, nargs="+", default=[300, 500, 700])
    parser.add_argument("--test", type=int, nargs="+", default=[900, 1100])
    parser.add_argument("--sets", nargs="+", default=list(FEATURE_SETS))
    parser.add_argument("--shrink", type=float, default=0.3)
    parser.add_argument("--sessions", type=float, default=1.0)
    parser.add_argument("--table", action="append", default=[],
                        help="a speaker_projection_table.cpp to score too, on the feature set of its width")
    args = parser.parse_args()
    if bench.BENCHMARK_SEED in args.train + args.test:
        parser.error("the held-out seed is never examined")
    build = os.path.abspath(args.build)
    train, test = conversations(build, args.train), conversations(build, args.test)
    print(f"{len(train)} training and {len(test)} test conversations; shrink {args.shrink}, "
          f"sessions x{args.sessions}")
    names = ("2-4", "6-8", "recorded")
    for label in args.sets:
        chosen = FEATURE_SETS[label]
        test_set = select(test, chosen)
        maps = {"as is": lambda w: w}
        for path in args.table:
            table = separation.table_projection(path)
            if TABLE_INPUTS.get(table.shape[1]) == label:
                maps[f"table {os.path.basename(path)}"] = lambda w, table=table: w @ table.T
        for groups, which in (((0, 1, 2), "all groups"), ((2,), "recorded")):
            maps[f"discriminant of {which}"] = separation.discriminant(select(train, chosen), groups, args.shrink,
                                                                         args.sessions)
        for how, transform in maps.items():
            found = separation.ratios(test_set, transform)
            print(f"{label + ', ' + how:<50}" + " | ".join(
                f"{name} {separation.summary(found.get(group, ([], [])))}" for group, name in enumerate(names)))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

#!/usr/bin/python3
"""Makes vocalith/src/speaker_projection_table.cpp: the directions along which the window features of
different speakers lie furthest apart, measured against the spread within one speaker.

    scripts/audio/speaker_projection.py [--build DIR] [--seeds 300 500 700] [--synthetic-seeds 300 500]
                                        [--without VOICE...] [--pool N] [--table FILE]
                                        && scripts/format.sh vocalith/src

Uses the tuning conversations of bench/diarization/der_bench.py (recorded ones of --seeds, synthetic ones
of --synthetic-seeds; never the held-out seed 100), through the window cache of
scripts/audio/window_feature_cache.py (made when missing): every window whose 1.5 s hold at least 90 % of
one speaker's speech is a sample of that speaker in that conversation. --without leaves the named recorded
voices out, for measuring the projection on voices it never saw (bench/diarization/voice_fold_der.py).
--pool N adds the first N conversations of the enlarged pool of recorded voices (window_feature_cache.py --pool)
to the recorded ones; --table writes the table elsewhere.
The within-speaker scatter W (of the windows about their speaker's mean, plus that of the speaker's
turn means, which carries its changes of level, channel and words) and the scatter B of the speaker
means are averaged over the 2-4-speaker, the 6-8-speaker and the recorded conversations (a third
each); W is shrunk toward its diagonal. The rows are the top generalised eigenvectors of (B, W), scaled
so that the mean squared distance of windows within a speaker is what it is in the unprojected
embedding, which keeps the clustering's distances in the same range.
"""
import argparse
import os

import numpy as np

import project_module

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROWS = 20
SHRINK = 0.3
SESSION_WEIGHT = 1.0
EMBEDDING_SIZE = 39  # the unprojected embedding: the first features
OUTPUT = os.path.join(ROOT, "vocalith", "src", "speaker_projection_table.cpp")


bench = project_module.load("der_bench", "bench/diarization/der_bench.py")
cache = project_module.load("window_feature_cache", "scripts/audio/window_feature_cache.py")
separation = project_module.load("embedding_separation", "scripts/audio/embedding_separation.py")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--seeds", type=int, nargs="+", default=[300, 500, 700])
    parser.add_argument("--synthetic-seeds", type=int, nargs="+", default=[300, 500])
    parser.add_argument("--without", nargs="+", default=[], help="recorded voices (RTTM names) left out")
    parser.add_argument("--pool", type=int, default=0, help="conversations of the enlarged pool of recorded voices")
    parser.add_argument("--table", default=OUTPUT)
    args = parser.parse_args()
    if bench.BENCHMARK_SEED in args.seeds + args.synthetic_seeds:
        parser.error("the held-out seed is never used for the projection")
    build = os.path.abspath(args.build)
    talks = []
    for seed in sorted(set(args.seeds + args.synthetic_seeds)):
        for group, _, speakers in cache.load(build, seed):
            if seed in (args.seeds if group == 2 else args.synthetic_seeds):
                talks.append((group, {voice: found for voice, found in speakers.items()
                                      if group != 2 or voice.split("@")[0] not in args.without}))
    talks += [(group, {voice: found for voice, found in speakers.items() if voice not in args.without})
              for group, _, speakers in cache.load_pool(build, args.pool)]
    rows, separations = separation.discriminant_rows(talks, (0, 1, 2), SHRINK, SESSION_WEIGHT, ROWS)
    plain_within, _ = separation.scatters(talks, (0, 1, 2), 0.0)
    rows *= np.sqrt(np.trace(plain_within[:EMBEDDING_SIZE, :EMBEDDING_SIZE]) / np.trace(rows @ plain_within @ rows.T))
    rows *= np.where(rows[:, :1] < 0, -1.0, 1.0)  # a fixed sign per row
    speakers = [sum(len(speakers) for group, speakers in talks if (group == 2) == recorded) for recorded in (False, True)]
    pool = f" and {args.pool} conversations of the enlarged pool of recorded voices" if args.pool else ""
    with open(args.table, "w") as out:
        out.write(f"""// Made by scripts/audio/speaker_projection.py from the tuning conversations (recorded voices of seeds
// {", ".join(map(str, args.seeds))}, synthetic ones of seeds {", ".join(map(str, args.synthetic_seeds))}{pool}): {speakers[0]} synthetic and {speakers[1]} recorded speakers in their conversations.
#include "speaker_projection.h"

namespace halvora::vocalith {{

const std::array<std::array<float, window_layout::count>, speaker_projection_rows> speaker_projection{{{{
""")
        for row in rows:
            out.write("    {" + ", ".join(f"{v:.6g}F".replace("F", ".0F") if "." not in f"{v:.6g}" and "e" not in
                                          f"{v:.6g}" else f"{v:.6g}F" for v in row) + "},\n")
        out.write("""}};

}  // namespace halvora::vocalith
""")
    print(f"{args.table}: {ROWS} rows of {rows.shape[1]} from {speakers[0]} synthetic and {speakers[1]} recorded speakers; "
          f"separation {np.round(separations, 2)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

#!/usr/bin/python3
"""Window features of the tuning conversations, labelled by voice, cached per seed.

    scripts/audio/window_feature_cache.py [--build DIR] SEED...

For every conversation of each tuning seed (generated into BUILD/diarization-set-seedS when missing), the
windows of BUILD/bench/diarization/window_embeddings --features (projection off) that hold mostly one
speaker, as in scripts/audio/embedding_separation.py, are stored with the speaker's voice name and turn
in BUILD/window-features-seedS.pickle. The held-out seed 100 is refused.
"""
import argparse
import os
import pickle

import project_module

ROOT = project_module.ROOT
bench = project_module.load("der_bench", "bench/diarization/der_bench.py")
separation = project_module.load("embedding_separation", "scripts/audio/embedding_separation.py")


def load(build, seed):
    """[(group index, conversation name, {voice: (windows, turns)})] of one tuning seed, made once."""
    if seed == bench.BENCHMARK_SEED:
        raise SystemExit("the held-out seed is never examined")
    cache = os.path.join(build, f"window-features-seed{seed}.pickle")
    if os.path.exists(cache):
        with open(cache, "rb") as stored:
            return pickle.load(stored)
    tool = os.path.join(build, "bench", "diarization", "window_embeddings")
    talks = []
    with separation.unprojected_settings() as settings:
        directory = os.path.join(build, f"diarization-set-seed{seed}")
        for group, files in enumerate(bench.conversations(seed)):
            bench.make_set(directory, files)
            for name, *_ in files:
                windows = separation.labelled_windows(tool, settings, os.path.join(directory, name), features=True)
                talks.append((group, name, windows))
    with open(cache + ".part", "wb") as out:
        pickle.dump(talks, out)
    os.replace(cache + ".part", cache)
    return talks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("seeds", type=int, nargs="+")
    args = parser.parse_args()
    for seed in args.seeds:
        talks = load(os.path.abspath(args.build), seed)
        print(f"seed {seed}: {len(talks)} conversations, {sum(len(v) for *_, v in talks)} speakers", flush=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

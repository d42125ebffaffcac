#!/usr/bin/python3
"""Window features of the tuning conversations, labelled by voice, cached per seed.

    scripts/audio/window_feature_cache.py [--build DIR] [--speed F] SEED...
    scripts/audio/window_feature_cache.py [--build DIR] --pool COUNT [--jobs J]

For every conversation of each tuning seed (generated into BUILD/diarization-set-seedS when missing), the
windows of BUILD/bench/diarization/window_embeddings --features (projection off) that hold mostly one
speaker, as in scripts/audio/embedding_separation.py, are stored with the speaker's voice name and turn
in BUILD/window-features-seedS.pickle. The held-out seed 100 is refused. --speed F caches instead the
recorded conversations of each seed with their voices played F times faster (BUILD/diarization-set-seedS-speedF,
BUILD/window-features-seedS-speedF.pickle): more speakers for training the speaker network.
--pool COUNT caches instead COUNT conversations made only for fitting (BUILD/voice-pool/poolN, one pickle
each; with --speed F their voices played F times faster, in BUILD/voice-pool-speedF): 2 to 4 speakers of the enlarged pool of recorded voices (the "tuning" and "fitting" groups of
scripts/audio/conversation.py), 5 minutes, every third one reverberated, seeds from POOL_FIRST_SEED on; the
same count gives the same conversations, and a larger one adds to them.
"""
import argparse
import concurrent.futures
import os
import pickle

import project_module

ROOT = project_module.ROOT
bench = project_module.load("der_bench", "bench/diarization/der_bench.py")
separation = project_module.load("embedding_separation", "scripts/audio/embedding_separation.py")
conversation = project_module.load("conversation", "scripts/audio/conversation.py")
POOL_FIRST_SEED = 20000
RECORDED_GROUP = 2


def pool_voices():
    """The enlarged pool of recorded voices: every voice a fitting may use (never a held-out one)."""
    return conversation.RECORDED_VOICES["tuning"] + conversation.RECORDED_VOICES["fitting"]


def pool_talk(build, index, speed=1.0):
    """(group, name, {voice: (windows, turns)}) of the pool's conversation index (its voices played speed times
    faster), made and cached once."""
    directory = os.path.join(build, "voice-pool" + (f"-speed{speed:g}" if speed != 1.0 else ""))
    name = f"pool{index:03d}"
    cache = os.path.join(directory, name + ".pickle")
    if os.path.exists(cache):
        with open(cache, "rb") as stored:
            return pickle.load(stored)
    os.makedirs(directory, exist_ok=True)
    prefix = os.path.join(directory, name)
    speakers, reverb = 2 + index % 3, index % 3 == 2
    conversation.generate(prefix, POOL_FIRST_SEED + index, speakers, bench.SECONDS, reverb, False, pool_voices(),
                          speed)
    tool = os.path.join(build, "bench", "diarization", "window_embeddings")
    with separation.unprojected_settings() as settings:
        talk = (RECORDED_GROUP, name, separation.labelled_windows(tool, settings, prefix, features=True))
    with open(cache + ".part", "wb") as out:
        pickle.dump(talk, out)
    os.replace(cache + ".part", cache)
    os.remove(prefix + ".wav")  # the windows are all a fitting needs
    return talk


def load_pool(build, count, jobs=1, speed=1.0):
    """[(group, name, {voice: (windows, turns)})] of the pool's first count conversations."""
    if jobs <= 1:  # also when loaded by file path, whose functions other processes cannot find by name
        return [pool_talk(build, index, speed) for index in range(count)]
    with concurrent.futures.ProcessPoolExecutor(jobs) as workers:
        return list(workers.map(pool_talk, [build] * count, range(count), [speed] * count))


def load(build, seed, speed=1.0):
    """[(group index, conversation name, {voice: (windows, turns)})] of one tuning seed, made once; with speed
    other than 1 its recorded conversations only, their voices played that many times faster."""
    if seed == bench.BENCHMARK_SEED:
        raise SystemExit("the held-out seed is never examined")
    ending = f"-speed{speed:g}" if speed != 1.0 else ""
    cache = os.path.join(build, f"window-features-seed{seed}{ending}.pickle")
    if os.path.exists(cache):
        with open(cache, "rb") as stored:
            return pickle.load(stored)
    tool = os.path.join(build, "bench", "diarization", "window_embeddings")
    talks = []
    with separation.unprojected_settings() as settings:
        directory = os.path.join(build, f"diarization-set-seed{seed}{ending}")
        for group, files in enumerate(bench.conversations(seed)):
            if speed != 1.0 and not any(recorded for *_, recorded in files):
                continue
            bench.make_set(directory, files, speed)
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
    parser.add_argument("--speed", type=float, default=1.0,
                        help="recorded conversations only, their voices this many times faster")
    parser.add_argument("--pool", type=int, help="cache this many conversations of the enlarged pool instead")
    parser.add_argument("--jobs", type=int, default=1, help="pool conversations made at once")
    parser.add_argument("seeds", type=int, nargs="*")
    args = parser.parse_args()
    if args.pool:
        talks = load_pool(os.path.abspath(args.build), args.pool, args.jobs, args.speed)
        print(f"pool: {len(talks)} conversations, {sum(len(v) for *_, v in talks)} speakers, "
              f"{len({s for *_, v in talks for s in v})} voices", flush=True)
        return 0
    for seed in args.seeds:
        talks = load(os.path.abspath(args.build), seed, args.speed)
        print(f"seed {seed}: {len(talks)} conversations, {sum(len(v) for *_, v in talks)} speakers", flush=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

#!/usr/bin/python3
"""Scores a speaker table recipe on the voice folds: for each fold and random start, a table fitted
without the fold's voices, built into a voxsplit of its own and run on the fold's conversations.

    nice -n 5 bench/diarization/voice_fold_fits.py NAME [--pool old|enlarged] [--starts 0 1 2] [--count 24]
                                                   [--jobs 3] [--settings FILE] [--discriminant]
                                                   [-- FITTING_ARGUMENTS...]

NAME names the recipe: the tables are written to build/voice-fold-fits/NAME-pool-foldK-startS.cpp (by
scripts/audio/speaker_network.py --write --table ... --without <the fold's voices> --seed S and the arguments
after --, --jobs of them at once; with --discriminant by scripts/audio/speaker_projection.py, one per fold) and
reused when present. Each table is then copied into vocalith/src/speaker_network_table.cpp (or
speaker_projection_table.cpp), built into build/voice-fold-fit (target voxsplit) and scored with
bench/diarization/voice_fold_der.py; the tree's own table is put back afterwards, also on failure. Prints each
run's fold line, then the mean DER with a 0.25 s collar over the runs, the talks whose speaker count is right,
over-counted and under-counted.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

import voice_fold_der as folds

ROOT = folds.ROOT
TABLES = {False: os.path.join(ROOT, "vocalith", "src", "speaker_network_table.cpp"),
          True: os.path.join(ROOT, "vocalith", "src", "speaker_projection_table.cpp")}
FITTERS = {False: "speaker_network.py", True: "speaker_projection.py"}
BUILD = os.path.join(ROOT, "build", "voice-fold-fit")
ONE_THREAD = {"OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1", "MKL_NUM_THREADS": "1"}


def fit(table, fold_voices, start, extra, discriminant):
    if os.path.exists(table):
        return
    command = [sys.executable, os.path.join(ROOT, "scripts", "audio", FITTERS[discriminant]), "--table",
               table + ".part", "--without", *fold_voices, *extra] + ([] if discriminant else
                                                                    ["--write", "--seed", str(start)])
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env={**os.environ, **ONE_THREAD})
    os.replace(table + ".part", table)


def score(table, tree_table, pool, fold, count, settings):
    """(fold line, [(estimated, true) speaker counts]) of the fold through a build with table."""
    shutil.copyfile(table, tree_table)
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                        "-DHALVORA_WARNINGS_AS_ERRORS=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", "4", "--target", "voxsplit"], check=True,
                   stdout=subprocess.DEVNULL)
    out = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "diarization", "voice_fold_der.py"), "--pool",
                          pool, "--fold", str(fold), "--build", BUILD, "--count", str(count), "--settings", settings],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    counts = [tuple(map(int, m.groups())) for line in out if (m := re.search(r"(\d+) of (\d+) speakers", line))]
    return out[-1], counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("name")
    parser.add_argument("--pool", choices=sorted(folds.POOLS), default="enlarged")
    parser.add_argument("--starts", type=int, nargs="+", default=[0, 1, 2])
    parser.add_argument("--count", type=int, default=24)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--settings", default=os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith"))
    parser.add_argument("--discriminant", action="store_true",
                        help="fit the discriminant (speaker_projection.py) instead; one run per fold, and the "
                             "settings must choose speaker_projection 1")
    mine, extra = (sys.argv[1:sys.argv.index("--")], sys.argv[sys.argv.index("--") + 1:]) if "--" in sys.argv \
        else (sys.argv[1:], [])
    args = parser.parse_args(mine)
    args.extra = extra
    directory = os.path.join(ROOT, "build", "voice-fold-fits")
    os.makedirs(directory, exist_ok=True)
    starts = [0] if args.discriminant else args.starts
    runs = [(fold, start, os.path.join(directory, f"{args.name}-{args.pool}-fold{fold}-start{start}.cpp"))
            for fold in (0, 1) for start in starts]
    tree_table = TABLES[args.discriminant]
    fold_voices = folds.folds(args.pool)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as workers:
        for done in [workers.submit(fit, table, list(fold_voices[fold]), start, args.extra, args.discriminant)
                     for fold, start, table in runs]:
            done.result()
    with open(tree_table) as tree:
        own = tree.read()
    ders, counts = [], []
    try:
        for fold, start, table in runs:
            line, found = score(table, tree_table, args.pool, fold, args.count, os.path.abspath(args.settings))
            print(f"start {start}: {line}", flush=True)
            ders.append(float(re.search(r"collar ([\d.]+) %", line).group(1)))
            counts += found
    finally:
        with open(tree_table, "w") as tree:
            tree.write(own)
    right = sum(e == t for e, t in counts)
    over = sum(e > t for e, t in counts)
    print(f"{args.name} ({args.pool} pool): mean DER with 0.25 s collar {sum(ders) / len(ders):.2f} % over "
          f"{len(ders)} runs; speaker count right in {right} of {len(counts)} ({over} over, {len(counts) - right - over} "
          f"under)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

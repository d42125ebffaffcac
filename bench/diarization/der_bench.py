#!/usr/bin/python3
"""Diarization error rate of voxsplit with the vocalith library on a fixed set of conversations of
5 minutes: 12 synthetic ones with 2 to 4 speakers and 4 with 6 to 8 speakers, every fourth one
reverberated, and 6 of recorded human voices with 2 to 4 speakers, every third one reverberated (with
the default seed 6 more of the two voices of the second held-out recorded group).

    nice -n 10 bench/diarization/der_bench.py [--build DIR] [--set DIR] [--settings FILE] [--only N] [--seed S]
                                              [--group NAME]... [--jobs J] [--recorded-voices tuning|selection]

The set is generated once by scripts/audio/conversation.py into DIR (default BUILD/diarization-set)
and reused. Each file goes through the real voxsplit binary; its result frame becomes RTTM
(scripts/audio/voxsplit-to-rttm.py) and is scored with scripts/audio/der.py. Prints per file and
per group: DER without collar and with a 0.25 s collar, missed speech, false alarm and confusion
(with the collar), the DER with the collar where overlapped speech is not scored, estimated and true
number of speakers, real-time factor and peak resident memory; per group also how many reference
speakers were split (own more than one slot: a slot is owned by the speaker it overlaps most) and
how many were merged (own no slot), which a right count can hide when both happen in one file.
--only N runs the first N files of each group and --group only the named groups (for quick iterations); --jobs J runs J
files at once (the scores do not change; the real-time factor of each file then counts the other runs). --seed S (default 100) makes
another set from seeds S to S+21 (in BUILD/diarization-set-seedS): tune on such a development set and
keep the default set for the final figures. --seed may be given several times (tuning seeds only): each
group then pools the files of every seed, e.g. 30 recorded conversations from five seeds. The recorded
conversations of the default set use the held-out speakers of scripts/audio/conversation.py (and its
second held-out group, "recorded voices 2"), those of any other seed its tuning speakers, or with
--recorded-voices selection its selection group (voices that no table was fitted on; files ending in -sel).
"""
import argparse
import concurrent.futures
import importlib.util
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECONDS = 300
# (index, speakers, reverberated, group); the name holds every parameter, so a changed set is made anew.
SETS = ([(i, 2 + i % 3 if i < 12 else 6 + i % 3, i % 4 == 1, 0 if i < 12 else 1) for i in range(16)] +
        [(i, 2 + i % 3, i % 3 == 2, 2) for i in range(16, 22)] + [(i, 2, i % 3 == 2, 3) for i in range(22, 28)])
GROUPS = ("2-4 speakers", "6-8 speakers", "recorded voices", "recorded voices 2")
BENCHMARK_SEED = 100
NAME_ENDS = ("", "", "-rec", "-rec2")
# The recorded group's voices for other seeds: the tuning voices, or the selection group of voices that no table
# was fitted on (scripts/audio/conversation.py).
RECORDED_CHOICES = ("tuning", "selection")


def conversations(first_seed, recorded="tuning"):
    """The files of each group: (name, seed, speakers, reverberated, recorded speakers or None); the second
    recorded group is held out, so other seeds leave it empty. recorded names the voices of the recorded group of
    another seed than the held-out one: "tuning", or "selection" (files named apart, -sel)."""
    held_out = first_seed == BENCHMARK_SEED
    voices = (None, None, "held-out" if held_out else recorded, "held-out-2")
    ends = NAME_ENDS[:2] + ("-sel",) + NAME_ENDS[3:] if voices[2] == "selection" else NAME_ENDS
    return [[(f"conv{i:02d}-{speakers}{'r' if reverb else ''}{ends[group]}", first_seed + i, speakers, reverb,
              voices[group]) for i, speakers, reverb, of in SETS if of == group and (held_out or group < 3)]
            for group in range(len(GROUPS))]


def load(name, file):
    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, "scripts", "audio", file))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


der = load("der", "der.py")
to_rttm = load("voxsplit_to_rttm", "voxsplit-to-rttm.py")


def split_and_merged(reference, hypothesis):
    """(split, merged) reference speakers: owning more than one hypothesis slot, owning none."""
    overlap = {}
    for ref_start, ref_end, speaker in reference:
        for hyp_start, hyp_end, slot in hypothesis:
            seconds = min(ref_end, hyp_end) - max(ref_start, hyp_start)
            if seconds > 0:
                overlap[speaker, slot] = overlap.get((speaker, slot), 0.0) + seconds
    speakers = sorted({speaker for _, _, speaker in reference})
    owned = [max(speakers, key=lambda speaker: overlap.get((speaker, slot), 0.0))
             for slot in {slot for (_, slot) in overlap}]
    return (sum(owned.count(speaker) > 1 for speaker in speakers),
            sum(owned.count(speaker) == 0 for speaker in speakers))


def make_set(directory, files, speed=1.0):
    """Generates the files missing in directory; speed other than 1 plays their recorded voices faster."""
    os.makedirs(directory, exist_ok=True)
    for name, seed, speakers, reverb, recorded in files:
        prefix = os.path.join(directory, name)
        if os.path.exists(prefix + ".rttm"):
            continue
        command = [os.path.join(ROOT, "scripts", "audio", "conversation.py"), prefix + ".part", "--seed", str(seed),
                   "--speakers", str(speakers), "--seconds", str(SECONDS)] + (["--reverb"] if reverb else []) + \
            (["--recorded", recorded] if recorded else []) + (["--speed", f"{speed:g}"] if speed != 1.0 else [])
        subprocess.run(command, check=True)
        os.replace(prefix + ".part.wav", prefix + ".wav")
        os.replace(prefix + ".part.rttm", prefix + ".rttm")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--set", dest="set_dir")
    parser.add_argument("--settings", default=os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith"))
    parser.add_argument("--only", type=int)
    parser.add_argument("--group", action="append", choices=GROUPS)
    parser.add_argument("--seed", type=int, action="append",
                        help="seed of the first conversation; another value gives a development set to tune on")
    parser.add_argument("--jobs", type=int, default=1, help="files run at once")
    parser.add_argument("--recorded-voices", choices=RECORDED_CHOICES, default="tuning",
                        help="voices of the recorded group of other seeds than the held-out one")
    args = parser.parse_args()
    # voxsplit takes absolute paths only.
    args.build, args.settings = os.path.abspath(args.build), os.path.abspath(args.settings)
    seeds = args.seed or [BENCHMARK_SEED]
    if len(seeds) > 1 and (BENCHMARK_SEED in seeds or args.set_dir):
        parser.error(f"several seeds pool tuning sets only (not {BENCHMARK_SEED}, no --set)")
    if args.recorded_voices != "tuning" and BENCHMARK_SEED in seeds:
        parser.error(f"the held-out seed {BENCHMARK_SEED} takes its own recorded voices")
    set_dirs = {seed: os.path.abspath(args.set_dir or os.path.join(
        args.build, "diarization-set" + ("" if seed == BENCHMARK_SEED else f"-seed{seed}"))) for seed in seeds}
    groups = [(title, []) for title in GROUPS if not args.group or title in args.group]
    for seed in seeds:
        pooled = dict(groups)
        for title, files in zip(GROUPS, conversations(seed, args.recorded_voices)):
            if title in pooled:
                chosen = files[: args.only]
                make_set(set_dirs[seed], chosen)
                pooled[title].extend((os.path.join(set_dirs[seed], name), *rest) for name, *rest in chosen)
    voxsplit = os.path.join(args.build, "diarization", "voxsplit")

    print(f"{'file':<10} {'spk':>3} {'rev':>3} {'DER':>6} {'DER.25':>6} {'miss':>6} {'FA':>6} {'conf':>6} "
          f"{'noOv':>6} {'est':>4} {'xRT':>6} {'MiB':>5}")
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        runs = {prefix: pool.submit(measure, voxsplit, prefix + ".wav", args.settings)
                for _, files in groups for prefix, *_ in files}
    for title, files in groups:
        totals = {"speech": 0.0, "der": 0.0, "der25": 0.0, "speech25": 0.0, "miss": 0.0, "fa": 0.0, "conf": 0.0,
                  "speech_single": 0.0, "der_single": 0.0}
        right_count = split = merged = speaker_total = 0
        for prefix, _, speakers, reverb, _ in files:
            name = os.path.basename(prefix)
            if len(seeds) > 1:
                name = os.path.basename(os.path.dirname(prefix)).replace("diarization-set-", "") + "/" + name
            lines, wall, peak = runs[prefix].result()
            result = next((json.loads(line) for line in lines if '"type":"result"' in line), None)
            if result is None:
                print(f"{name}: no result frame: {lines[-1:] }")
                continue
            with open(prefix + ".hyp.rttm", "w") as out:
                out.write(to_rttm.turns_to_rttm(result, name))
            hypothesis = der.read_rttm(prefix + ".hyp.rttm")
            reference = der.read_rttm(prefix + ".rttm")
            plain = der.score(reference, hypothesis)
            collar = der.score(reference, hypothesis, collar=0.25)
            single = der.score(reference, hypothesis, collar=0.25, skip_overlap=True)
            right_count += plain["hypothesis_speakers"] == speakers
            file_split, file_merged = split_and_merged(reference, hypothesis)
            split, merged, speaker_total = split + file_split, merged + file_merged, speaker_total + speakers
            print(f"{name:<10} {speakers:>3} {'yes' if reverb else 'no':>3} {plain['der']:>6.2f} {collar['der']:>6.2f} "
                  f"{collar['miss']:>6.2f} {collar['false_alarm']:>6.2f} {collar['confusion']:>6.2f} "
                  f"{single['der']:>6.2f} {plain['hypothesis_speakers']:>4} {SECONDS / wall:>6.0f} {peak:>5.1f}", flush=True)
            totals["speech"] += plain["speech_seconds"]
            totals["der"] += plain["der"] * plain["speech_seconds"]
            totals["speech25"] += collar["speech_seconds"]
            totals["speech_single"] += single["speech_seconds"]
            totals["der_single"] += single["der"] * single["speech_seconds"]
            for key, field in (("der25", "der"), ("miss", "miss"), ("fa", "false_alarm"), ("conf", "confusion")):
                totals[key] += collar[field] * collar["speech_seconds"]
        if totals["speech"] > 0:
            s, s25 = totals["speech"], totals["speech25"]
            print(f"{title}: DER {totals['der'] / s:.2f} %, with 0.25 s collar {totals['der25'] / s25:.2f} % "
                  f"(miss {totals['miss'] / s25:.2f}, false alarm {totals['fa'] / s25:.2f}, confusion "
                  f"{totals['conf'] / s25:.2f}), overlap not scored {totals['der_single'] / totals['speech_single']:.2f} %; "
                  f"speaker count right in {right_count} of {len(files)}; of {speaker_total} speakers {split} split, "
                  f"{merged} merged", flush=True)
    return 0


def measure(voxsplit, audio, settings):
    request = json.dumps({"type": "diarize", "version": 2, "backend": "vulkan", "audioPath": audio,
                          "modelPath": settings}, separators=(",", ":")) + "\n"
    start = time.perf_counter()
    child = subprocess.Popen([voxsplit], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    child.stdin.write(request.encode())
    child.stdin.close()
    output = child.stdout.read()
    child.stdout.close()
    _, _, usage = os.wait4(child.pid, 0)
    return output.decode().splitlines(), time.perf_counter() - start, usage.ru_maxrss / 1024


if __name__ == "__main__":
    sys.exit(main())

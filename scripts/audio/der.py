#!/usr/bin/python3
"""Diarization error rate of a hypothesis RTTM against a reference RTTM, frame by frame (10 ms).

    scripts/audio/der.py REFERENCE.rttm HYPOTHESIS.rttm [--collar SECONDS] [--skip-overlap]

Prints the scored speech time and the DER with its parts: missed speech, false alarm and speaker
confusion, each as a percentage of the scored reference speech. Hypothesis speakers are mapped to
reference speakers one to one so that the time they share is largest. With a collar, the frames
within that many seconds of a reference segment's start or end are not scored; with
--skip-overlap, frames where the reference has two or more speakers are not scored either. Both
files are read as one recording (the file field is not compared). As NIST md-eval does without a
UEM file, only the time from the start of the first to the end of the last reference segment is
scored.
"""
import argparse
import sys

FRAMES_PER_SECOND = 100


def read_rttm(path):
    """(start, end, speaker) in seconds for every SPEAKER line."""
    segments = []
    with open(path) as rttm:
        for line in rttm:
            fields = line.split()
            if fields and fields[0] == "SPEAKER":
                start, duration = float(fields[3]), float(fields[4])
                segments.append((start, start + duration, fields[7]))
    return segments


def frame(seconds):
    return int(round(seconds * FRAMES_PER_SECOND))


def activity(segments, frame_total):
    """Per speaker, the set of active frames as a bytearray of 0 and 1."""
    speakers = {}
    for start, end, speaker in segments:
        active = speakers.setdefault(speaker, bytearray(frame_total))
        first, last = frame(start), min(frame(end), frame_total)
        active[first:last] = b"\x01" * max(0, last - first)
    return speakers


def best_mapping(shared):
    """Largest total of shared[r][h] over one-to-one pairs; dynamic programming over subsets of the
    hypothesis speakers (at most a few dozen)."""
    hyp_count = len(shared[0]) if shared else 0
    best = {0: 0}
    for row in shared:
        following = dict(best)
        for used, total in best.items():
            for h in range(hyp_count):
                if not used & (1 << h):
                    key = used | (1 << h)
                    if following.get(key, -1) < total + row[h]:
                        following[key] = total + row[h]
        best = following
    return max(best.values())


def score(reference, hypothesis, collar=0.0, skip_overlap=False):
    """DER and its parts in percent of scored reference speech, plus counts of speakers."""
    end = max([e for _, e, _ in reference + hypothesis] + [0.0])
    frame_total = frame(end) + 1
    ref = activity(reference, frame_total)
    hyp = activity(hypothesis, frame_total)
    # As md-eval does without a UEM file: only the time from the first to the last reference speech.
    scored = bytearray(frame_total)
    if reference:
        first, last = frame(min(s for s, _, _ in reference)), frame(max(e for _, e, _ in reference))
        scored[first:last] = b"\x01" * (last - first)
    margin = frame(collar)
    if margin > 0:
        for start, stop, _ in reference:
            for edge in (frame(start), frame(stop)):
                scored[max(0, edge - margin): edge + margin] = b"\x00" * (min(frame_total, edge + margin) - max(0, edge - margin))
    ref_count = [sum(column) for column in zip(*ref.values())] if ref else [0] * frame_total
    hyp_count = [sum(column) for column in zip(*hyp.values())] if hyp else [0] * frame_total
    if skip_overlap:
        for f in range(frame_total):
            if ref_count[f] > 1:
                scored[f] = 0
    ref_names, hyp_names = sorted(ref), sorted(hyp)
    shared = [[sum(1 for f in range(frame_total) if scored[f] and r_act[f] and h_act[f])
               for h_act in (hyp[h] for h in hyp_names)] for r_act in (ref[r] for r in ref_names)]
    correct = best_mapping(shared) if ref_names and hyp_names else 0
    speech = miss = false_alarm = matched = 0
    for f in range(frame_total):
        if scored[f]:
            speech += ref_count[f]
            miss += max(0, ref_count[f] - hyp_count[f])
            false_alarm += max(0, hyp_count[f] - ref_count[f])
            matched += min(ref_count[f], hyp_count[f])
    confusion = matched - correct
    percent = (lambda x: 100.0 * x / speech) if speech else (lambda x: 0.0)
    return {
        "speech_seconds": speech / FRAMES_PER_SECOND,
        "der": percent(miss + false_alarm + confusion),
        "miss": percent(miss),
        "false_alarm": percent(false_alarm),
        "confusion": percent(confusion),
        "reference_speakers": len(ref_names),
        "hypothesis_speakers": len(hyp_names),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference")
    parser.add_argument("hypothesis")
    parser.add_argument("--collar", type=float, default=0.0)
    parser.add_argument("--skip-overlap", action="store_true")
    args = parser.parse_args()
    result = score(read_rttm(args.reference), read_rttm(args.hypothesis), args.collar, args.skip_overlap)
    print(f"scored speech {result['speech_seconds']:.2f} s, DER {result['der']:.2f} %: missed {result['miss']:.2f} %, "
          f"false alarm {result['false_alarm']:.2f} %, confusion {result['confusion']:.2f} %; speakers "
          f"{result['hypothesis_speakers']} for {result['reference_speakers']}")


if __name__ == "__main__":
    sys.exit(main())

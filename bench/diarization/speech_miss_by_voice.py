#!/usr/bin/python3
"""Speech activity per reference voice: how much of each voice's speech no slot covers, and how much
slot time lies where nobody speaks, without collar.

    bench/diarization/speech_miss_by_voice.py REFERENCE.rttm...

Each REFERENCE.rttm needs the REFERENCE.hyp.rttm that bench/diarization/der_bench.py writes beside it.
Prints, per voice, its reference speech in seconds and the share of it that no slot covers (missed);
then the share of all slot time outside every reference stretch (false alarm), as a share of the
reference speech.
"""
import argparse
import collections
import importlib.util
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("der", os.path.join(ROOT, "scripts", "audio", "der.py"))
der = importlib.util.module_from_spec(spec)
spec.loader.exec_module(der)


def merged(stretches):
    """The union of (start, end) stretches as sorted disjoint stretches."""
    out = []
    for start, end in sorted(stretches):
        if out and start <= out[-1][1]:
            out[-1][1] = max(out[-1][1], end)
        else:
            out.append([start, end])
    return out


def covered(start, end, union):
    return sum(max(0.0, min(end, b) - max(start, a)) for a, b in union)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("references", nargs="+")
    args = parser.parse_args()
    speech, missed = collections.Counter(), collections.Counter()
    reference_total = false_alarm = 0.0
    for path in args.references:
        reference = der.read_rttm(path)
        slots = merged((a, b) for a, b, _ in der.read_rttm(path[: -len(".rttm")] + ".hyp.rttm"))
        talk = merged((a, b) for a, b, _ in reference)
        for start, end, voice in reference:
            speech[voice] += end - start
            missed[voice] += end - start - covered(start, end, slots)
        reference_total += sum(b - a for a, b in talk)
        false_alarm += sum(b - a - covered(a, b, talk) for a, b in slots)
    print(f"{'voice':<24} {'speech s':>9} {'missed %':>9}")
    for voice in sorted(speech):
        print(f"{voice:<24} {speech[voice]:>9.1f} {100 * missed[voice] / speech[voice]:>9.1f}")
    print(f"all voices: missed {100 * sum(missed.values()) / sum(speech.values()):.1f} % of their speech, "
          f"false alarm {100 * false_alarm / reference_total:.1f} % of the reference speech")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

#!/usr/bin/python3
"""The teacher of the English->Spanish model: the rule-based translator `apertium -u eng-spa`.

Usage: en_es_teacher.py < english.txt > spanish.txt   (one sentence per line)

Apertium reads plain text as running prose: a line that does not end a sentence runs on into the next, and
its reordering rules move words across the line break ("Any of the lymph glands of the armpit" / "Removal of
a breast ..." came back as "... glándulas de linfa del Traslado" / "de axila de un seno ...").  Each sentence is
therefore sent as a paragraph of its own, with a blank line after it, which apertium never translates across.

Two of its faults are mended around it: "mustn't", "mightn't" and "needn't", which it does not know (it kept them
in English and took the next verb for a noun: "Robert mustn't reloj ..."), are sent as "must not", "might not"
and "need not"; and the polite "please" that opens or closes a sentence, which it takes for the verb ("Complacer
sentar", "La factura, complacer"), becomes "por favor".
"""

import os
import re
import subprocess
import sys
import tempfile


def _clean(text):
    """Generation marks (#) removed, spacing made single."""
    return re.sub(r"\s+", " ", text.replace("#", "")).strip()


def expand_unknown_contractions(english):
    return re.sub(r"\b(must|might|need)n't\b", r"\1 not", english, flags=re.IGNORECASE)


def polite_please(english, spanish):
    """The teacher's "complacer" for an opening or closing "please" made "por favor"."""
    if re.match(r"please\b", english, flags=re.IGNORECASE):
        spanish = re.sub(r"^([¿¡]?)complacer\b,?\s*", r"\1Por favor, ", spanish, flags=re.IGNORECASE)
    if re.search(r",\s*please\s*[.?!]*$", english, flags=re.IGNORECASE):
        spanish = re.sub(r",\s*complacer(\s*[.?!]*)$", r", por favor\1", spanish, flags=re.IGNORECASE)
    return spanish


def _apertium(lines, options, processes):
    """Apertium's raw output for each line, from parallel processes (it reads and writes files)."""
    size = max(1, (len(lines) + processes - 1) // processes)
    parts = [lines[i:i + size] for i in range(0, len(lines), size)]
    with tempfile.TemporaryDirectory() as work:
        running = []
        for n, part in enumerate(parts):
            source, target = os.path.join(work, "%d.en" % n), os.path.join(work, "%d.es" % n)
            with open(source, "w", encoding="utf-8") as f:
                f.write("".join(expand_unknown_contractions(line.replace("\n", " ")) + "\n\n" for line in part))
            running.append((part, target, subprocess.Popen(["apertium"] + options + ["eng-spa", source, target])))
        out = []
        for part, target, process in running:
            if process.wait():
                sys.exit("apertium failed")
            with open(target, encoding="utf-8") as f:
                translations = f.read().split("\n\n")
            if translations and not translations[-1].strip():
                translations.pop()
            if len(translations) != len(part):
                sys.exit("apertium returned %d sentences for %d" % (len(translations), len(part)))
            out += translations
    return out


def translate(lines, parts=2):
    """The teacher's translation of each line.  The lines go to `parts` apertium processes at once; its tagger
    carries context from one paragraph to the next, so about one sentence in a hundred depends on how they are
    split, and the split is a fixed number rather than the machine's count of cores."""
    raw = _apertium(lines, ["-u"], parts)
    return [polite_please(english, _clean(t)) for english, t in zip(lines, raw)]


def unknown_words(lines, parts=2):
    """The words of each line that the teacher does not know ("*word" when apertium marks them; it copies them
    into its translation)."""
    return [marked_unknown(t) for t in _apertium(lines, [], parts)]


def marked_unknown(marked):
    """The words apertium marks as unknown in its output ("El *businessman ...")."""
    return re.findall(r"\*(\w[\w'-]*)", marked)


if __name__ == "__main__":
    sys.stdout.write("".join(t + "\n" for t in translate([line.rstrip("\n") for line in sys.stdin])))

#!/usr/bin/python3
"""Definitions of GCIDE, the GNU Collaborative International Dictionary of English (`dict-gcide`, GPL-2 or
later): the 1913 Webster and its later additions, English in the style of WordNet's glosses with many words that
WordNet's glosses never use.  Senses taken from WordNet 1.5 are left out, as WordNet's glosses are already in
the corpus and hold its test set.

    en_es_gcide.py [COUNT]   prints COUNT definitions at random (default 20)
"""

import gzip
import random
import re
import sys

DICTIONARY = "/usr/share/dictd/gcide.dict.dz"
SOURCES = {"[1913 Webster]", "[Webster 1913 Suppl.]", "[PJC]"}
MIN_WORDS, MAX_WORDS = 3, 40
PLAIN = re.compile(r"[A-Z][A-Za-z ,'()-]*")


def blocks(text):
    """The senses of the dictionary: runs of lines between blank lines, each ending with its source."""
    for block in text.split("\n\n"):
        lines = block.strip("\n").split("\n")
        if len(lines) >= 2 and lines[-1].strip() in SOURCES:
            yield lines[:-1]


def definition_lines(lines):
    """The lines of a sense without the headword line of an entry and its bracketed forms and etymology."""
    if lines[0][:1].isspace():
        return lines
    depth = 0
    for index, line in enumerate(lines):
        if index and depth == 0:
            return lines[index:]
        depth += line.count("[") - line.count("]")
    return []


def clean(text):
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"^\d+\. ", "", text)
    text = re.sub(r"\[[^\]]*\]", "", text)  # usage marks and cross references: [R.], [Obs.], [See ...]
    text = re.sub(r"--\s?[A-Z].*$", "", text)  # the author of a quotation
    text = re.sub(r"^(\([A-Z][A-Za-z. &]*\)\s*)+", "", text)  # field labels: (Anat.), (Zool.)
    text = text.replace("{", "").replace("}", "")
    return re.split(r"[;:,]\s*as,", text)[0].strip()  # the examples after "; as," are phrases, not sentences


def definitions():
    """Every plain definition (one clause between semicolons each), capitalised and ending with a full stop."""
    with gzip.open(DICTIONARY, "rt", encoding="utf-8", errors="replace") as f:
        text = f.read()
    out = []
    for lines in blocks(text):
        body = definition_lines(lines)
        # A quotation is indented further than its definition; only the definition's own lines are kept.
        indent = len(body[0]) - len(body[0].lstrip()) if body else 0
        body = [line for line in body if len(line) - len(line.lstrip()) <= indent + 3]
        for clause in clean(" ".join(body)).rstrip(".").split(";"):
            clause = clause.strip()
            if not clause:
                continue
            clause = clause[0].upper() + clause[1:]
            if PLAIN.fullmatch(clause) and MIN_WORDS <= len(clause.split()) <= MAX_WORDS \
                    and not clause.startswith(("See ", "Same as", "Also ")):
                out.append(clause + ".")
    return out


if __name__ == "__main__":
    found = definitions()
    print(len(found))
    for line in random.Random(1).sample(found, int(sys.argv[1]) if len(sys.argv) > 1 else 20):
        print(line)

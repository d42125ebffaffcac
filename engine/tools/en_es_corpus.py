#!/usr/bin/python3
"""Build the English->Spanish distillation corpus from Debian packages.

Usage: en_es_corpus.py [--work DIR]   (default build/en-es; a few minutes)

English sources (licences in tests/data/models/m2m100-en-es/README.md):
- WordNet 3.0 glosses (`wordnet-base`): definitions and quoted example phrases;
- the World English Bible (`sword-text-web`, read with `mod2imp`), verses split into sentences;
- short everyday sentences generated from templates in this file.
Targets come from the rule-based translator: `apertium -u eng-spa`, generation marks (#) removed.

Writes to DIR: train.en/train.es, valid.en/valid.es (200 pairs for validation during training) and
test.en/test.es (500 pairs, never trained on).  The splits are fixed by hashing the English text,
so a rerun gives the same test set.  Sentences of the hand-written everyday set
(en_es_everyday.txt) are kept out of every split.
"""

import argparse
import hashlib
import html
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WORDNET = "/usr/share/wordnet"
MIN_WORDS, MAX_WORDS = 2, 40
TEST_COUNT, VALID_COUNT = 500, 200


def clean(text):
    text = html.unescape(text)
    text = text.replace("\u2019", "'").replace("\u2018", "'").replace("\u201c", '"').replace("\u201d", '"')
    text = text.replace("\u2014", " - ").replace("\u2013", "-")
    return re.sub(r"\s+", " ", text).strip()


def wordnet_sentences():
    definitions, examples = [], []
    for part in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(WORDNET, "data." + part), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("  ") or "|" not in line:
                    continue
                gloss = line.split("|", 1)[1].strip()
                examples += [clean(e) for e in re.findall(r'"([^"]+)"', gloss)]
                head = gloss.split('"', 1)[0].strip().rstrip(";").strip()
                for definition in head.split(";"):
                    definition = clean(definition)
                    if definition and not definition.startswith("("):
                        definitions.append(definition[0].upper() + definition[1:])
    return definitions, examples


def bible_sentences():
    raw = subprocess.run(["mod2imp", "engWEB2015eb"], check=True, capture_output=True, text=True).stdout
    sentences = []
    for block in raw.split("$$$")[1:]:
        key, _, body = block.partition("\n")
        if ":0" in key or not body.strip():
            continue
        body = re.sub(r"<note\b.*?</note>", " ", body, flags=re.S)
        body = re.sub(r"<title\b.*?</title>", " ", body, flags=re.S)
        body = clean(re.sub(r"<[^>]+>", " ", body))
        body = re.sub(r" ([,.;:!?])", r"\1", body)
        for sentence in re.split(r'(?<=[.!?]) (?=["\'A-Z])|(?<=[.!?]["\']) (?=[A-Z"\'])', body):
            sentences.append(sentence.strip())
    return sentences


NAMES = ["Anna", "Peter", "Maria", "John", "Carlos", "Laura", "David", "Sarah", "Tom", "Lucy", "Michael", "Emma"]
PLACES = ["the station", "the hospital", "the museum", "the airport", "the library", "the bank", "the beach",
          "the market", "the hotel", "the school", "the park", "the office", "the restaurant", "the church"]
THINGS = ["a book", "a car", "a house", "the keys", "some water", "a ticket", "a coffee", "the newspaper",
          "a new phone", "the bread", "a letter", "a map", "the money", "a cat", "a dog", "an apple", "a table"]
TIMES = ["today", "tomorrow", "yesterday", "tonight", "this morning", "on Monday", "on Friday", "next week",
         "every day", "at night", "in the summer", "last year"]
VERBS = [("see", "saw"), ("buy", "bought"), ("want", "wanted"), ("need", "needed"), ("find", "found"),
         ("have", "had"), ("read", "read"), ("open", "opened"), ("like", "liked"), ("lose", "lost")]
SUBJECTS = ["I", "You", "We", "They"]
ADJECTIVES = ["big", "small", "old", "new", "good", "bad", "cold", "hot", "beautiful", "cheap", "expensive",
              "happy", "tired", "early", "late", "open", "closed", "ready", "far", "near"]
NUMBERS = ["two", "three", "four", "five", "ten", "twenty", "2", "3", "5", "7", "10", "12", "25", "100"]
COUNTABLE = ["dogs", "books", "children", "friends", "rooms", "tickets", "days", "hours", "brothers", "cars"]


def everyday_sentences(count, seed=11):
    """Short everyday sentences of the kinds a user types: statements, questions, requests, numbers."""
    rng = random.Random(seed)
    c = rng.choice
    forms = [
        lambda: "%s %s %s %s." % (c(SUBJECTS), c(VERBS)[0], c(THINGS), c(TIMES)),
        lambda: "%s %s %s %s." % (c(NAMES), c(VERBS)[1], c(THINGS), c(TIMES)),
        lambda: "Where is %s?" % c(PLACES),
        lambda: "How do I get to %s?" % c(PLACES),
        lambda: "Do you %s %s?" % (c(VERBS)[0], c(THINGS)),
        lambda: "Did %s %s %s?" % (c(NAMES), c(VERBS)[0], c(THINGS)),
        lambda: "The %s is %s." % (c(THINGS).split()[-1], c(ADJECTIVES)),
        lambda: "%s is very %s %s." % (c(NAMES), c(ADJECTIVES), c(TIMES)),
        lambda: "I have %s %s." % (c(NUMBERS), c(COUNTABLE)),
        lambda: "We need %s %s." % (c(NUMBERS), c(COUNTABLE)),
        lambda: "%s has %s %s." % (c(NAMES), c(NUMBERS), c(COUNTABLE)),
        lambda: "My name is %s." % c(NAMES),
        lambda: "%s lives near %s." % (c(NAMES), c(PLACES)),
        lambda: "I am going to %s %s." % (c(PLACES), c(TIMES)),
        lambda: "Can you help me find %s?" % c(THINGS),
        lambda: "Please close %s." % c(["the door", "the window", "the box", "the shop"]),
        lambda: "What time does %s open?" % c(PLACES),
        lambda: "It is %s %s." % (c(ADJECTIVES), c(TIMES)),
        lambda: "%s and %s are at %s." % (c(NAMES), c(NAMES), c(PLACES)[4:]),
        lambda: "The train leaves at %d o'clock." % rng.randint(1, 12),
        lambda: "It costs %d euros." % rng.randint(2, 99),
        lambda: "%s is %d years old." % (c(NAMES), rng.randint(2, 90)),
        lambda: "Thank you for %s." % c(["your help", "the book", "the dinner", "everything", "the letter"]),
        lambda: "I would like %s, please." % c(THINGS),
        lambda: "Why is %s %s?" % (c(PLACES), c(ADJECTIVES)),
    ]
    out = set()
    while len(out) < count:
        out.add(c(forms)())
    return sorted(out)


def translate(lines, work):
    """apertium -u eng-spa, one line per sentence; '#' generation marks removed."""
    source = os.path.join(work, "teacher-input.txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    with open(source, encoding="utf-8") as f:
        out = subprocess.run(["apertium", "-u", "eng-spa"], stdin=f, check=True, capture_output=True,
                             text=True).stdout.split("\n")
    if out and out[-1] == "":
        out.pop()
    if len(out) != len(lines):
        sys.exit("apertium returned %d lines for %d" % (len(out), len(lines)))
    return [re.sub(r"\s+", " ", line.replace("#", "")).strip() for line in out]


def split_of(text):
    """Fixed split by hash: about 1 in 200 sentences is test, 1 in 500 validation."""
    h = int(hashlib.sha1(text.encode("utf-8")).hexdigest()[:8], 16) % 1000
    return "test" if h < 5 else "valid" if h < 7 else "train"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(HERE, "..", "..", "build", "en-es"))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    with open(os.path.join(HERE, "en_es_everyday.txt"), encoding="utf-8") as f:
        everyday = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    definitions, examples = wordnet_sentences()
    verses = bible_sentences()
    generated = everyday_sentences(20000)
    counts = {}
    seen = set(everyday)
    kept = []
    for source, sentences in (("wordnet-examples", examples), ("wordnet-definitions", definitions),
                              ("bible", verses), ("generated", generated)):
        n = 0
        for text in sentences:
            words = len(text.split())
            if not MIN_WORDS <= words <= MAX_WORDS or text in seen:
                continue
            seen.add(text)
            kept.append((source, text))
            n += 1
        counts[source] = n
    print("sentences:", counts, "total", len(kept), flush=True)

    targets = translate([text for _, text in kept], args.work)
    splits = {"train": [], "valid": [], "test": []}
    for (source, text), target in zip(kept, targets):
        if not target:
            continue
        # Generated sentences only train; the test set measures real text.
        split = "train" if source == "generated" else split_of(text)
        splits[split].append((text, target))
    rng = random.Random(3)
    for name, limit in (("test", TEST_COUNT), ("valid", VALID_COUNT)):
        pairs = sorted(splits[name])
        rng.shuffle(pairs)
        splits["train"] += pairs[limit:]  # beyond the fixed count, back to training
        splits[name] = pairs[:limit]
    rng.shuffle(splits["train"])
    for name, pairs in splits.items():
        for lang, column in (("en", 0), ("es", 1)):
            with open(os.path.join(args.work, "%s.%s" % (name, lang)), "w", encoding="utf-8") as f:
                f.write("".join(pair[column] + "\n" for pair in pairs))
        print("%s: %d pairs" % (name, len(pairs)))


if __name__ == "__main__":
    main()

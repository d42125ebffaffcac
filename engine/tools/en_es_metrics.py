#!/usr/bin/python3
"""Corpus-level chrF and BLEU, computed the customary way.

- chrF: character n-grams of orders 1..6 with whitespace removed, matches and counts summed over the
  corpus per order, the F-score (beta 2) of each order's precision and recall averaged over the orders
  that occur in both hypotheses and references, times 100.
- BLEU: word n-grams of orders 1..4 after splitting punctuation from words, clipped counts summed
  over the corpus, geometric mean of the precisions times the brevity penalty, times 100.
"""

import math
import re
from collections import Counter

CHAR_ORDER, WORD_ORDER, BETA = 6, 4, 2.0


def ngrams(items, n):
    return Counter(tuple(items[i:i + n]) for i in range(len(items) - n + 1))


def chrf(hypotheses, references):
    matches, hyp_total, ref_total = [0] * CHAR_ORDER, [0] * CHAR_ORDER, [0] * CHAR_ORDER
    for hyp, ref in zip(hypotheses, references):
        h, r = list(hyp.replace(" ", "")), list(ref.replace(" ", ""))
        for n in range(1, CHAR_ORDER + 1):
            hn, rn = ngrams(h, n), ngrams(r, n)
            matches[n - 1] += sum((hn & rn).values())
            hyp_total[n - 1] += sum(hn.values())
            ref_total[n - 1] += sum(rn.values())
    b2 = BETA * BETA
    total, orders = 0.0, 0
    for m, h, r in zip(matches, hyp_total, ref_total):
        if h and r:
            orders += 1
            precision, recall = m / h, m / r
            if precision + recall:
                total += (1 + b2) * precision * recall / (b2 * precision + recall)
    return 100.0 * total / orders if orders else 0.0


def words(text):
    return re.findall(r"\w+|[^\w\s]", text)


def copied_words(source, output):
    """Words of three letters or more (not numbers) that the output keeps as they stand in the source, case
    aside."""
    source_words = set(re.findall(r"\w+", source.casefold()))
    return {w for w in re.findall(r"\w+", output.casefold()) if len(w) >= 3 and w in source_words and not w.isdigit()}


def bleu(hypotheses, references):
    matches, totals = [0] * WORD_ORDER, [0] * WORD_ORDER
    hyp_length = ref_length = 0
    for hyp, ref in zip(hypotheses, references):
        h, r = words(hyp), words(ref)
        hyp_length += len(h)
        ref_length += len(r)
        for n in range(1, WORD_ORDER + 1):
            hn, rn = ngrams(h, n), ngrams(r, n)
            matches[n - 1] += sum((hn & rn).values())
            totals[n - 1] += max(len(h) - n + 1, 0)
    if hyp_length == 0 or min(matches) == 0:
        return 0.0
    log_precision = sum(math.log(m / t) for m, t in zip(matches, totals)) / WORD_ORDER
    brevity = min(0.0, 1.0 - ref_length / hyp_length)
    return 100.0 * math.exp(log_precision + brevity)

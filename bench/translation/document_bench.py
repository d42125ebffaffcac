#!/usr/bin/python3
"""Whole documents through verbator: sentence splitting on and off, in the same run.

Usage: bench/translation/document_bench.py [--build DIR] [--model DIR] [--paragraphs N] [--cancels N]

Builds a document of N paragraphs (default 200) of 3 to 15 held-out sentences each (en_es_test.en, in
order, starting over when they run out; teacher translations in en_es_test.es) and sends it as one
translate request, one group per paragraph, to `verbator --engine=ctranslate2` with the English->Spanish
model, once with --sentence-split=on and once with off. Prints per mode: source sentences per second,
target tokens per second (SentencePiece tokens of the returned texts), the worker's peak resident memory,
the groups reported truncated, chrF against the teacher (corpus-level over the paragraphs, and the mean of
the per-paragraph scores), and the time from a cancel to the `cancelled` frame, for cancels sent while the
engine works on the document. A third row, "alone", sends every sentence as a group of its own and joins
the translations into their paragraphs: the reference point for splitting. Many held-out lines are phrases;
they are made written sentences (capital first letter, a full stop where no final punctuation ends them), in
English and in the teacher's Spanish alike. Run it with nice on a shared machine.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "engine", "tools"))

import en_es_metrics  # noqa: E402
import sentencepiece  # noqa: E402


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def written(sentence):
    """A held-out line (many are phrases) as a written sentence: capital first letter, final punctuation."""
    sentence = sentence[:1].upper() + sentence[1:]
    return sentence if sentence[-1] in ".!?;:)\"'" else sentence + "."


def document(paragraphs, sources, references):
    """Paragraphs of 3 to 15 consecutive held-out sentences: the English sentences of each paragraph, and
    the teacher's translation of each paragraph."""
    rng = random.Random(17)
    english, spanish = [], []
    position = 0
    for _ in range(paragraphs):
        indices = [(position + i) % len(sources) for i in range(rng.randint(3, 15))]
        position += len(indices)
        english.append([written(sources[i]) for i in indices])
        spanish.append(" ".join(written(references[i]) for i in indices))
    return english, spanish


class Worker:
    def __init__(self, verbator, model, split, log_path):
        self.process = subprocess.Popen(
            [verbator, "--engine=ctranslate2", "--model-path=" + model,
             "--tokenizer-path=" + os.path.join(model, "sentencepiece.model"), "--language-map=en=en",
             "--language-map=es=es", "--sentence-split=" + split, "--log-path=" + log_path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.send({"type": "hello", "protocolVersion": 1})
        self.frame()

    def send(self, frame):
        self.process.stdin.write(json.dumps(frame, ensure_ascii=False) + "\n")
        self.process.stdin.flush()

    def frame(self):
        return json.loads(self.process.stdout.readline())

    def translate(self, request_id, texts):
        self.send({"type": "translate", "requestId": request_id, "sourceLanguage": "en", "targetLanguage": "es",
                   "groups": [{"id": i, "text": text} for i, text in enumerate(texts)]})

    def peak_memory_mib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        return float("nan")

    def stop(self):
        self.send({"type": "shutdown"})
        self.process.stdin.close()
        self.process.wait()


def translate_document(worker, texts):
    start = time.monotonic()
    worker.translate("document", texts)
    frame = worker.frame()
    while frame["type"] == "progress":
        frame = worker.frame()
    seconds = time.monotonic() - start
    if frame["type"] != "result":
        sys.exit("verbator answered %s" % json.dumps(frame))
    return sorted(frame["groups"], key=lambda group: group["id"]), seconds


def cancel_latencies(worker, texts, cancels):
    """Seconds from a cancel to the cancelled frame, for cancels sent at different points of the work."""
    latencies = []
    for attempt in range(cancels):
        request_id = "cancel-%d" % attempt
        worker.translate(request_id, texts)
        frame = worker.frame()  # (0, total): tokenized, the engine starts
        frame = worker.frame()  # (1, total): the first batch is done, the engine works on the second
        time.sleep(0.2 * attempt)
        sent = time.monotonic()
        worker.send({"type": "cancel", "requestId": request_id})
        while frame["type"] == "progress":
            frame = worker.frame()
        latencies.append(time.monotonic() - sent)
        if frame["type"] != "cancelled":
            sys.exit("verbator answered %s" % json.dumps(frame))
    return latencies


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--model", default=os.path.join(ROOT, "tests", "data", "models", "m2m100-en-es"))
    parser.add_argument("--paragraphs", type=int, default=200)
    parser.add_argument("--cancels", type=int, default=3)
    arguments = parser.parse_args()

    verbator = os.path.join(arguments.build, "translation", "verbator")
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(arguments.model, "sentencepiece.model"))
    sentences, spanish = document(arguments.paragraphs, read_lines(os.path.join(HERE, "en_es_test.en")),
                                  read_lines(os.path.join(HERE, "en_es_test.es")))
    paragraphs = [" ".join(paragraph) for paragraph in sentences]
    counts = [len(paragraph) for paragraph in sentences]
    print("document: %d paragraphs, %d held-out sentences (%d to %d per paragraph), %d source words"
          % (len(paragraphs), sum(counts), min(counts), max(counts), sum(len(text.split()) for text in paragraphs)))
    print("model %s" % arguments.model)

    # "alone": every sentence as a group of its own, joined into its paragraph afterwards (the reference point).
    modes = [("on", "on", paragraphs), ("off", "off", paragraphs),
             ("alone", "on", [sentence for paragraph in sentences for sentence in paragraph])]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for name, split, texts in modes:
            worker = Worker(verbator, arguments.model, split, os.path.join(work, "verbator-%s.log" % name))
            groups, seconds = translate_document(worker, texts)
            latencies = cancel_latencies(worker, texts, arguments.cancels if name != "alone" else 0)
            memory = worker.peak_memory_mib()
            worker.stop()
            outputs = [group["text"] for group in groups]
            target_tokens = sum(len(sp.encode(text)) for text in outputs)
            if name == "alone":
                joined, start = [], 0
                for count in counts:
                    joined.append(" ".join(outputs[start:start + count]))
                    start += count
                outputs = joined
            per_paragraph = [en_es_metrics.chrf([hyp], [ref]) for hyp, ref in zip(outputs, spanish)]
            rows.append((name, sum(counts) / seconds, target_tokens / seconds, memory,
                         sum(group["isTruncated"] for group in groups), en_es_metrics.chrf(outputs, spanish),
                         statistics.mean(per_paragraph),
                         sum(len(o) for o in outputs) / sum(len(r) for r in spanish), latencies))

    print("%-5s %12s %12s %9s %9s %6s %10s %9s %s" % ("split", "sentences/s", "tgt tokens/s", "peak MiB",
                                                      "truncated", "chrF", "chrF/para", "len ratio",
                                                      "cancel -> cancelled (s)"))
    for name, rate, token_rate, memory, truncated, chrf, chrf_mean, ratio, latencies in rows:
        print("%-5s %12.1f %12.1f %9.1f %9d %6.1f %10.1f %9.2f %s" % (
            name, rate, token_rate, memory, truncated, chrf, chrf_mean, ratio,
            " ".join("%.2f" % latency for latency in latencies) or "-"))
    print("truncated: groups reported with isTruncated; len ratio: characters returned / characters of the "
          "teacher translation; chrF/para: mean of the per-paragraph scores")


if __name__ == "__main__":
    main()

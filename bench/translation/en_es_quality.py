#!/usr/bin/python3
"""Translation quality of the English->Spanish model, decoded by the C++ engine through verbator (beam 5).

Usage: bench/translation/en_es_quality.py [build directory, default build/release] [model directory]

Sends the held-out sentences (en_es_test.en, teacher translations in en_es_test.es) and the everyday
sentences (engine/tools/en_es_everyday.txt) to `verbator --engine=ctranslate2` as translate requests and
prints chrF and BLEU against the teacher, the outputs that reach the decoding limit of 256 tokens, and
every everyday sentence with its translation.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "engine", "tools"))

import en_es_metrics  # noqa: E402
import sentencepiece  # noqa: E402

DECODING_LIMIT = 256  # the engine's max_decoding_length, counted with the language token


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def translate(verbator, model, texts, log_path):
    """Translations of texts in one translate request, and the seconds it took."""
    worker = subprocess.Popen([verbator, "--engine=ctranslate2", "--model-path=" + model,
                               "--tokenizer-path=" + os.path.join(model, "sentencepiece.model"),
                               "--language-map=en=en", "--language-map=es=es", "--log-path=" + log_path],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")

    def send(frame):
        worker.stdin.write(json.dumps(frame, ensure_ascii=False) + "\n")
        worker.stdin.flush()

    send({"type": "hello", "protocolVersion": 1})
    worker.stdout.readline()
    start = time.monotonic()
    send({"type": "translate", "requestId": "quality", "sourceLanguage": "en", "targetLanguage": "es",
          "groups": [{"id": i, "text": text} for i, text in enumerate(texts)]})
    while True:
        frame = json.loads(worker.stdout.readline())
        if frame["type"] != "progress":
            break
    seconds = time.monotonic() - start
    send({"type": "shutdown"})
    worker.stdin.close()
    worker.wait()
    if frame["type"] != "result":
        sys.exit("verbator answered %s" % json.dumps(frame))
    return [group["text"] for group in sorted(frame["groups"], key=lambda g: g["id"])], seconds


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    model = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "tests", "data", "models", "m2m100-en-es")
    verbator = os.path.join(build, "translation", "verbator")
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(model, "sentencepiece.model"))
    sources = read_lines(os.path.join(HERE, "en_es_test.en"))
    references = read_lines(os.path.join(HERE, "en_es_test.es"))
    everyday = read_lines(os.path.join(ROOT, "engine", "tools", "en_es_everyday.txt"))

    with tempfile.TemporaryDirectory() as work:
        outputs, seconds = translate(verbator, model, sources + everyday, os.path.join(work, "verbator.log"))
    held_out, everyday_out = outputs[:len(sources)], outputs[len(sources):]

    print("model %s" % model)
    print("%-28s %9s %6s %6s" % ("set", "sentences", "chrF", "BLEU"))
    print("%-28s %9d %6.1f %6.1f" % ("held-out (teacher refs)", len(sources),
                                     en_es_metrics.chrf(held_out, references), en_es_metrics.bleu(held_out, references)))
    print("decoded %d sentences in %.1f s through verbator (beam 5): %.1f sentences/s"
          % (len(outputs), seconds, len(outputs) / seconds))
    at_limit = [(s, o) for s, o in zip(sources + everyday, outputs) if len(sp.encode(o)) + 1 >= DECODING_LIMIT]
    print("outputs at the decoding limit (%d tokens): %d" % (DECODING_LIMIT, len(at_limit)))
    for source, output in at_limit:
        print("  %s -> %s..." % (source, output[:80]))
    print("\neveryday sentences:")
    for source, output in zip(everyday, everyday_out):
        print("  %s\n    %s" % (source, output))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Prepare the English->Spanish model for bench_engine_translate.

Usage: make_en_es_bench_inputs.py OUTPUT_DIR [MODEL_DIR] [--count N]

OUTPUT_DIR gets links to the model files and `bench_sources.txt`: the first N (default 64) held-out
sentences of bench/translation/en_es_test.en as the translation worker tokenizes them (pieces, "</s>",
"__en__"), with `bench_prefix.txt` holding "__es__".
"""

import argparse
import os

import sentencepiece

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("model", nargs="?", default=os.path.join(ROOT, "tests", "data", "models", "m2m100-en-es"))
    parser.add_argument("--count", type=int, default=64)
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    for name in ("model.bin", "config.json", "shared_vocabulary.json"):
        link = os.path.join(args.output, name)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.abspath(os.path.join(args.model, name)), link)
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(args.model, "sentencepiece.model"))
    with open(os.path.join(ROOT, "bench", "translation", "en_es_test.en"), encoding="utf-8") as f:
        sentences = [line.strip() for line in f if line.strip()][:args.count]
    with open(os.path.join(args.output, "bench_sources.txt"), "w", encoding="utf-8") as f:
        f.write("".join(" ".join(sp.encode(text, out_type=str) + ["</s>", "__en__"]) + "\n" for text in sentences))
    with open(os.path.join(args.output, "bench_prefix.txt"), "w", encoding="utf-8") as f:
        f.write("__es__\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Write the random T5 v1.1 int8 model of int8_margins.py as a model directory, with 50 random sources.

Usage: make_t5_v1_1_fidelity_model.py OUTPUT_DIR

The model is int8_margins.py's "t5-v1_1" kind (d_model 256, 4 heads of width 64, gated FFN 512, 4 + 4 layers,
vocabulary 8,000, Hugging Face's initialisation, untied projection), quantized as the converter does. The
directory gets `bench_sources.txt`: 50 lines of 8 to 23 random tokens between the target token and the end token.
Decoding them with `BENCH_OUTPUT` set (bench/engine/translate_benchmark.cpp) under two int8 implementations and
counting identical lines shows how soon implementations that differ only in rounding part on such models.
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ct2_writer  # noqa: E402
import int8_margins  # noqa: E402
import make_bench_model  # noqa: E402
from seq2seq_reference import attributes  # noqa: E402

SOURCES = 50


def main():
    output = sys.argv[1]
    cfg, tensors = int8_margins.model("t5-v1_1")
    vocab = make_bench_model.vocabulary("t5", cfg.vocab_size)
    variables = {name: t.cpu().numpy().astype(np.float32) for name, t in tensors.items()}
    variables.update(attributes(cfg))
    ct2_writer.write_model_dir(output, variables, ct2_writer.default_config("t5"), vocab, quantization="int8")
    rng = np.random.default_rng(7)
    words = [t for t in vocab if t.startswith("▁w") or t.startswith("p")]
    lines = []
    for _ in range(SOURCES):
        length = int(rng.integers(8, 24))
        lines.append(" ".join(["<2de>"] + [words[int(i)] for i in rng.integers(0, len(words), length)] + ["</s>"]))
    with open(os.path.join(output, "bench_sources.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %s (%d sources)" % (output, SOURCES))


if __name__ == "__main__":
    main()

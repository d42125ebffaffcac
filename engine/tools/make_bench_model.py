#!/usr/bin/python3
"""Write the mid-size random benchmark model (never committed: it is about 240 MB in float32).

Usage: make_bench_model.py OUTPUT_DIR [--family m2m100|t5] [--quantization none|int8|...] [--seed N]
                           [--shape mid|m2m100-418m]

Shape: d_model 512, 8 heads, FFN 2048, 6 encoder + 6 decoder layers, vocabulary 32,000
(M2M100: ReLU, 1024 position rows, tied projection; T5: gated GELU-tanh, head width 64,
relative buckets 32 / max distance 128, untied projection). Weights are random, fixed by the
seed. `--shape m2m100-418m` writes the full-size M2M100 shape instead (d_model 1024, 16 heads, FFN 4096,
12 + 12 layers, vocabulary 128,112; 1.7 GB in float32, so write it with `--quantization int8`) with 16
source lines. Besides the model files the directory gets `bench_sources.txt`: 8 source lines of
whitespace-separated tokens (ending like the translation worker's sources) and, for M2M100, a
`bench_prefix.txt` with the target prefix token.
"""

import argparse
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ct2_writer  # noqa: E402
from seq2seq_reference import Config, attributes, layer_names, sinusoidal_table  # noqa: E402

# d_model, heads, FFN, layers per stack, vocabulary, source lines.
SHAPES = {"mid": (512, 8, 2048, 6, 32000, 8), "m2m100-418m": (1024, 16, 4096, 12, 128112, 16)}
LANGUAGES = ["en", "de", "fr", "es", "it", "nl", "pt", "pl"]


def vocabulary(family, size):
    if family == "m2m100":
        head = ["<s>", "<pad>", "</s>", "<unk>"]
        tail = ["__%s__" % code for code in LANGUAGES]
    else:
        head = ["<pad>", "</s>", "<unk>"]
        tail = ["<2%s>" % code for code in LANGUAGES]
    words = ["▁w%d" % i if i % 3 else "p%d" % i for i in range(size - len(head) - len(tail))]
    return head + words + tail


def random_variables(cfg, seed):
    rng = np.random.default_rng(seed)
    out = {}
    for name, shape in layer_names(cfg):
        if name.endswith("/gamma"):
            value = 1 + 0.05 * rng.standard_normal(shape)
        elif name.endswith("/beta") or name.endswith("/bias"):
            value = 0.02 * rng.standard_normal(shape)
        elif name.endswith("relative_attention_bias"):
            value = rng.standard_normal(shape)
        else:
            fan_in = cfg.d_model if "embeddings" in name or "projection" in name else shape[-1]
            value = rng.standard_normal(shape, dtype=np.float32) / math.sqrt(fan_in)
        out[name] = np.asarray(value, dtype=np.float32)
    out["encoder/embeddings_0/weight"] = out["decoder/embeddings/weight"]
    if cfg.family == "m2m100":
        table = sinusoidal_table(cfg.max_positions, cfg.d_model).numpy()
        out["encoder/position_encodings/encodings"] = table
        out["decoder/position_encodings/encodings"] = table
        out["decoder/projection/weight"] = out["decoder/embeddings/weight"]
    else:
        for stack in ("encoder", "decoder"):
            table = out[stack + "/layer_0/self_attention/relative_attention_bias"]
            for n in range(1, cfg.encoder_layers):
                out["%s/layer_%d/self_attention/relative_attention_bias" % (stack, n)] = table
    out.update(attributes(cfg))
    return out


def write_sources(directory, vocab, family, seed, count):
    rng = np.random.default_rng(seed + 1)
    words = [t for t in vocab if t.startswith("▁w") or t.startswith("p")]
    lines = []
    for n in range(count):
        length = 20 + 3 * (n % 8)
        tokens = [words[int(i)] for i in rng.integers(0, len(words), length)]
        if family == "m2m100":
            tokens += ["</s>", "__en__"]
        else:
            tokens = ["<2de>"] + tokens + ["</s>"]
        lines.append(" ".join(tokens))
    with open(os.path.join(directory, "bench_sources.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    if family == "m2m100":
        with open(os.path.join(directory, "bench_prefix.txt"), "w", encoding="utf-8") as f:
            f.write("__de__\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--family", choices=["m2m100", "t5"], default="m2m100")
    parser.add_argument("--quantization", choices=ct2_writer.QUANTIZATIONS, default="none")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--shape", choices=sorted(SHAPES), default="mid")
    args = parser.parse_args()
    d_model, heads, ffn, layers, vocab_size, source_lines = SHAPES[args.shape]
    vocab = vocabulary(args.family, vocab_size)
    cfg = Config(args.family, vocab_size=len(vocab), d_model=d_model, num_heads=heads, d_ff=ffn,
                 encoder_layers=layers, decoder_layers=layers, max_positions=1024, d_kv=64, num_buckets=32,
                 max_distance=128)
    variables = random_variables(cfg, args.seed)
    # The shared tensors are written as aliases explicitly; comparing 60M values pairwise is not needed.
    aliases = {}
    for name, value in variables.items():
        if np.asarray(value).ndim:
            first = min(other for other, candidate in variables.items() if candidate is value)
            if first != name:
                aliases[name] = first
    for name in aliases:
        del variables[name]
    ct2_writer.write_model_dir(args.output, variables, ct2_writer.default_config(args.family), vocab,
                               quantization=args.quantization, detect_aliases=False, aliases=aliases)
    write_sources(args.output, vocab, args.family, args.seed, source_lines)
    size = os.path.getsize(os.path.join(args.output, "model.bin"))
    print("wrote %s (%s, %s, model.bin %.1f MB)" % (args.output, args.family, args.quantization, size / 1e6))


if __name__ == "__main__":
    main()

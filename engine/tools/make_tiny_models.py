#!/usr/bin/python3
"""Write the tiny random test models of both families and their reference files.

Usage: make_tiny_models.py [output directory, default tests/data/models] [model names, default all]

Every float weight is rounded to a value that float16 and bfloat16 hold exactly, so the
float32, float16 and bfloat16 stores of one model describe the same numbers and share one
reference.  Seeds are fixed: the output is the same on every run.
"""

import os
import shutil
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ct2_writer  # noqa: E402
import reference_data  # noqa: E402
from seq2seq_reference import (Config, Forward, SearchOptions, Seq2Seq, beam_search,  # noqa: E402
                               load_model_tensors, pad)

# Decoding limit of the beam-search references (keeps M2M100 steps inside its 64 positions).
MAX_DECODING_LENGTH = 40

WORDS = ["▁" + w for w in ("the", "a", "cat", "dog", "sees", "runs", "house", "red", "blue", "big",
                           "small", "tree", "sun", "moon", "and", "is", "on", "in", "bird", "sings")]
WORDS += ["s", "ed", "ing", "er", ",", ".", "!", "?", "▁", "é", "ü", "ß", "x", "y", "z"]


def half_exact(array):
    """Round to bfloat16 (which float16 also holds exactly after flushing tiny values to zero)."""
    rounded = ct2_writer.BFloat16.from_float32(array).to_float32()
    rounded[np.abs(rounded) < 2.0 ** -14] = 0
    return rounded.astype(np.float32)


def build_variables(cfg, seed, eos_id, eos_boost, eos_bias=0.0, hf_t5_v1_1=False):
    model = Seq2Seq(cfg, seed=seed)
    gen = torch.Generator().manual_seed(seed + 1000)
    with torch.no_grad():
        for name, key in model.keys.items():
            p = model.params[key]
            if hf_t5_v1_1:
                # Hugging Face's initialisation of T5 v1.1: unit norms, embeddings and the untied output
                # projection of standard deviation 1, relative tables of d^-0.5; the rest keeps fan_in^-0.5.
                if name.endswith("embeddings/weight") or name.endswith("projection/weight"):
                    p.copy_(torch.randn(p.shape, generator=gen))
                elif name.endswith("relative_attention_bias"):
                    p.copy_(torch.randn(p.shape, generator=gen) * cfg.d_model ** -0.5)
            elif name.endswith("/gamma"):
                p.copy_(1 + 0.2 * torch.randn(p.shape, generator=gen))
            elif name.endswith("/beta") or name.endswith("/bias"):
                p.copy_(0.1 * torch.randn(p.shape, generator=gen))
            elif name.endswith("relative_attention_bias"):
                p.copy_(torch.randn(p.shape, generator=gen))
        # Make the end token likely enough that beam search ends at varied lengths.
        output = "decoder/projection/weight" if "decoder/projection/weight" in model.keys else "decoder/embeddings/weight"
        eos_row = model.params[model.keys[output]][eos_id]
        eos_row *= eos_boost
        if cfg.family == "m2m100":
            model.params[model.keys["decoder/layer_norm/beta"]].add_(eos_bias * eos_row / eos_row.norm())
            # Two equal tensors by coincidence: the writer stores the second as an alias.
            model.params[model.keys["encoder/layer_1/ffn/linear_1/bias"]].zero_()
            model.params[model.keys["decoder/layer_1/ffn/linear_1/bias"]].zero_()
    variables = model.variables()
    for name, value in variables.items():
        if np.asarray(value).ndim > 0:
            variables[name] = half_exact(value)
    return variables


def tensors_of(variables):
    return {name: torch.from_numpy(np.array(v, dtype=np.float32)) for name, v in variables.items()}


MODELS = {
    "tiny-m2m100": dict(
        cfg=Config("m2m100", vocab_size=0, d_model=32, num_heads=4, d_ff=64, encoder_layers=2,
                   decoder_layers=2, max_positions=64),
        seed=11, eos_boost=1.0, eos_bias=2.5,
        vocab=["<s>", "<pad>", "</s>", "<unk>"] + WORDS + ["__en__", "__de__", "__fr__", "madeupword0"],
        variants={"int8": ("int8", "json"), "float16": ("float16", "txt"), "bfloat16": ("bfloat16", "json"),
                  "int16": ("int16", "json"), "int8_float16": ("int8_float16", "json")}),
    "tiny-t5": dict(
        cfg=Config("t5", vocab_size=0, d_model=32, num_heads=4, d_ff=48, encoder_layers=2, decoder_layers=2,
                   d_kv=6, num_buckets=32, max_distance=20),
        seed=12, eos_boost=3.0,
        vocab=["<pad>", "</s>", "<unk>"] + WORDS + ["<2en>", "<2de>", "<extra_id_0>"],
        variants={"int8": ("int8", "json")}),
    "tiny-t5-tied": dict(
        cfg=Config("t5", vocab_size=0, d_model=32, num_heads=4, d_ff=48, encoder_layers=2, decoder_layers=2,
                   d_kv=8, num_buckets=32, max_distance=20, tie_embeddings=True),
        seed=13, eos_boost=3.0,
        vocab=["<pad>", "</s>", "<unk>"] + WORDS + ["<2en>", "<2de>", "<extra_id_0>"],
        variants={}),
    # The shape and initialisation of Hugging Face's T5 v1.1 (gated GELU-tanh, untied output projection,
    # heads x head width != d_model), stored float32 and as the converter's int8.
    "tiny-t5-v1_1": dict(
        cfg=Config("t5", vocab_size=0, d_model=32, num_heads=4, d_ff=64, encoder_layers=2, decoder_layers=2,
                   d_kv=12, num_buckets=32, max_distance=20),
        seed=15, eos_boost=1.5, hf_t5_v1_1=True,
        vocab=["<pad>", "</s>", "<unk>"] + WORDS + ["<2en>", "<2de>", "<extra_id_0>"],
        variants={"int8": ("int8", "json"), "int8_bfloat16": ("int8_bfloat16", "json")}),
}


def example_cases(vocab, family, rng):
    """Named (source ids, decoder input ids) pairs: short, long and unequal lengths."""
    tok = {t: i for i, t in enumerate(vocab)}
    eos = tok["</s>"]
    words = [tok[w] for w in WORDS]

    def source(n):
        ids = [int(rng.choice(words)) for _ in range(n)] + [eos]
        return ids + [tok["__en__"]] if family == "m2m100" else [tok["<2de>"]] + ids

    def target(n):
        start = tok["</s>"] if family == "m2m100" else tok["<pad>"]
        head = [start, tok["__de__"]] if family == "m2m100" else [start]
        return head + [int(rng.choice(words)) for _ in range(n)]

    cases = [("short", source(3), target(4)),
             ("single_word", source(1), target(1)),
             ("long", source(40), target(24)),
             ("batch_a", source(2), target(3)),
             ("batch_b", source(9), target(6)),
             ("batch_c", source(17), target(12))]
    return cases, [("mixed", ["batch_a", "batch_b", "batch_c"])]


def translation_cases(vocab, family, rng):
    """Named (source tokens, prefix tokens) for beam-search references."""
    words = [w for w in WORDS]
    out = []
    for n, length in enumerate((1, 3, 5, 8, 12, 20)):
        text = [str(rng.choice(words)) for _ in range(length)]
        if family == "m2m100":
            out.append(("plain_%d" % n, text + ["</s>", "__en__"], ["__de__"]))
        else:
            out.append(("plain_%d" % n, ["<2de>"] + text + ["</s>"], []))
    if family == "m2m100":
        out.append(("long_prefix", ["▁cat", "▁sees", "</s>", "__en__"], ["__fr__", "▁the", "▁dog"]))
        out.append(("no_prefix", ["▁sun", "▁and", "▁moon", "</s>", "__en__"], []))
        out.append(("unknown_word", ["▁cat", "unknown-word", "</s>", "__en__"], ["__de__"]))
    else:
        out.append(("with_prefix", ["<2de>", "▁cat", "▁sees", "</s>"], ["▁the", "▁dog"]))
        out.append(("unknown_word", ["▁cat", "unknown-word", "</s>"], []))
    return out


def write_references(path, name, compute, fwd, vocab, family, seed):
    rng = np.random.default_rng(seed)
    cases, batches = example_cases(vocab, family, rng)
    writer = reference_data.ReferenceWriter(path, name, compute, len(vocab))
    tok = {t: i for i, t in enumerate(vocab)}
    with torch.no_grad():
        for case, src, tgt in cases:
            ids, lengths = pad([src])
            memory = fwd.encode(ids, lengths)
            logits = fwd.decode(torch.tensor([tgt]), memory, lengths)[0]
            writer.example(case, src, tgt, memory[0].tolist(), logits.tolist(),
                           torch.log_softmax(logits, dim=-1).tolist())
    for batch, names in batches:
        writer.batch(batch, names)
    start = tok["</s>"] if family == "m2m100" else tok["<pad>"]
    lengths = []
    for case, src, prefix in translation_cases(vocab, family, rng):
        src_ids = [tok.get(t, tok["<unk>"]) for t in src]
        prefix_ids = [tok.get(t, tok["<unk>"]) for t in prefix]
        out, score = beam_search(fwd, src_ids, start, tok["</s>"], prefix_ids,
                                 SearchOptions(max_decoding_length=MAX_DECODING_LENGTH))
        lengths.append(len(out))
        writer.translation(case, MAX_DECODING_LENGTH, src, prefix, [vocab[i] for i in out], score)
    writer.close()
    return lengths


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "tests", "data", "models")
    ref_dir = os.path.join(out_dir, "reference")
    os.makedirs(ref_dir, exist_ok=True)
    torch.set_num_threads(2)
    chosen = sys.argv[2:] or list(MODELS)
    for name, spec in MODELS.items():
        if name not in chosen:
            continue
        cfg = spec["cfg"]
        vocab = spec["vocab"]
        cfg.vocab_size = len(vocab)
        eos = vocab.index("</s>")
        variables = build_variables(cfg, spec["seed"], eos, spec["eos_boost"], spec.get("eos_bias", 0.0),
                                    spec.get("hf_t5_v1_1", False))
        config = ct2_writer.default_config(cfg.family)
        base = os.path.join(out_dir, name)
        ct2_writer.write_model_dir(base, variables, config, vocab)
        for compute in ("float32", "int8"):
            fwd = Forward(tensors_of(variables), cfg, int8=compute == "int8")
            lengths = write_references(os.path.join(ref_dir, "%s.%s.txt" % (name, compute)), name, compute,
                                       fwd, vocab, cfg.family, spec["seed"])
            print("%s %s: translation lengths %s" % (name, compute, lengths))
        for suffix, (quantization, form) in spec["variants"].items():
            target = base + "-" + suffix
            if os.path.isdir(target):
                shutil.rmtree(target)
            ct2_writer.write_model_dir(target, variables, config, vocab, quantization=quantization,
                                       vocabulary_form=form)
            if quantization == "int16":
                tensors = load_model_tensors(target)
                for compute in ("float32", "int8"):
                    fwd = Forward(tensors, cfg, int8=compute == "int8")
                    write_references(os.path.join(ref_dir, "%s-%s.%s.txt" % (name, suffix, compute)),
                                     name + "-" + suffix, compute, fwd, vocab, cfg.family, spec["seed"])


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Reference files of the trained copy models, and a report of how well they copy.

Usage: make_copy_references.py [models directory, default tests/data/models] [model names...]

For `m2m100-copy` and `t5-copy` it tokenizes a fixed list of sentences exactly as the
translation worker does, runs the PyTorch reference beam search (beam 5, default options) in
float32 and in int8 emulation, and writes `reference/<model>.<compute>.txt` (format in
reference_data.py): one teacher-forced example plus one `translation` line per sentence.
It also prints, per compute type, how many sentences come back unchanged.
"""

import json
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import reference_data  # noqa: E402
from seq2seq_reference import (Forward, SearchOptions, beam_search, config_from_tensors,  # noqa: E402
                               load_model_tensors, pad)

import sentencepiece  # noqa: E402

# (source language, target language, text)
SENTENCES = [
    ("en", "de", "Hello world"),
    ("de", "en", "Guten Morgen"),
    ("en", "fr", "The small cat reads a book today."),
    ("de", "es", "Der alte Hund sieht die Katze!"),
    ("fr", "en", "J'aime le thé vert"),
    ("es", "it", "¿Dónde está la estación?"),
    ("it", "de", "Il treno arriva domani"),
    ("en", "en", "Thank you very much"),
    ("fr", "de", "Le petit chien voit un arbre rouge."),
    ("es", "en", "Mi amigo lee un libro nuevo"),
    ("it", "fr", "La città è grande"),
    ("en", "nl", "My friend visits the old city again"),
]


def worker_tokens(family, sp, text, source_language, target_language):
    if family == "m2m100":
        return (sp.encode(text, out_type=str) + ["</s>", "__%s__" % source_language], ["__%s__" % target_language])
    return sp.encode("<2%s> %s" % (target_language, text), out_type=str) + ["</s>"], []


def worker_text(family, sp, tokens, target_language):
    if family == "m2m100":
        return sp.decode(tokens[1:]) if tokens and tokens[0] == "__%s__" % target_language else None
    kept = []
    for token in tokens:
        if token == "</s>":
            break
        if token != "<pad>":
            kept.append(token)
    return sp.decode(kept) if kept else None


def main():
    models = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "tests", "data", "models")
    torch.set_num_threads(1)
    os.makedirs(os.path.join(models, "reference"), exist_ok=True)
    for name in sys.argv[2:] or ("m2m100-copy", "t5-copy"):
        directory = os.path.join(models, name)
        if not os.path.isdir(directory):
            print("skipping %s: not built" % name)
            continue
        vocab = json.load(open(os.path.join(directory, "shared_vocabulary.json"), encoding="utf-8"))
        ids = {t: i for i, t in enumerate(vocab)}
        sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(directory, "sentencepiece.model"))
        tensors = load_model_tensors(directory)
        cfg = config_from_tensors(tensors)
        start = ids["</s>"] if cfg.family == "m2m100" else ids["<pad>"]
        for compute in ("float32", "int8"):
            fwd = Forward(tensors, cfg, int8=compute == "int8")
            path = os.path.join(models, "reference", "%s.%s.txt" % (name, compute))
            writer = reference_data.ReferenceWriter(path, name, compute, len(vocab))
            copied = 0
            with torch.no_grad():
                src, prefix = worker_tokens(cfg.family, sp, SENTENCES[0][2], SENTENCES[0][0], SENTENCES[0][1])
                src_ids = [ids.get(t, ids["<unk>"]) for t in src]
                tgt_ids = [start] + [ids[t] for t in prefix] + sp.encode(SENTENCES[0][2])
                id_batch, lengths = pad([src_ids])
                memory = fwd.encode(id_batch, lengths)
                logits = fwd.decode(torch.tensor([tgt_ids]), memory, lengths)[0]
                writer.example("hello", src_ids, tgt_ids, memory[0].tolist(), logits.tolist(),
                               torch.log_softmax(logits, dim=-1).tolist())
                for n, (source_language, target_language, text) in enumerate(SENTENCES):
                    src, prefix = worker_tokens(cfg.family, sp, text, source_language, target_language)
                    out, score = beam_search(fwd, [ids.get(t, ids["<unk>"]) for t in src], start, ids["</s>"],
                                             [ids[t] for t in prefix], SearchOptions())
                    tokens = [vocab[i] for i in out]
                    writer.translation("sentence_%d" % n, 256, src, prefix, tokens, score)
                    result = worker_text(cfg.family, sp, tokens, target_language)
                    if result == sp.decode(sp.encode(text)):
                        copied += 1
                    else:
                        print("  %s %s: %r -> %r" % (name, compute, text, result))
            writer.close()
            print("%s %s: %d/%d sentences copied exactly" % (name, compute, copied, len(SENTENCES)))


if __name__ == "__main__":
    main()

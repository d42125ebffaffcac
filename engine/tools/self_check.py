#!/usr/bin/python3
"""Checks of the model tools and of the committed fixtures.

Usage: self_check.py [models directory, default tests/data/models]

- model.bin encoding: header bytes, record layout, round trip byte for byte;
- quantization formulas on known values;
- chrF and BLEU on known values;
- the teacher's mends, and which pairs the corpus leaves out for copying a word the teacher does not know;
- every committed model directory parses, and its reference files agree with the PyTorch
  reference run on the weights read back from the directory.
Exits non-zero on the first failure.
"""

import os
import struct
import sys
import tempfile

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ct2_writer  # noqa: E402
import en_es_corpus  # noqa: E402
import en_es_metrics  # noqa: E402
import en_es_teacher  # noqa: E402
from seq2seq_reference import (Config, Forward, SearchOptions, Seq2Seq, beam_search,  # noqa: E402
                               config_from_tensors, load_model_tensors, pad, widened)


def check(condition, message):
    if not condition:
        raise SystemExit("FAILED: " + message)


def check_encoding():
    variables = {"b/weight": np.arange(6, dtype=np.float32).reshape(2, 3), "a/flag": np.int8(1)}
    data = ct2_writer.encode_model_bin(variables, {"c/weight": "b/weight"})
    expected = (struct.pack("<I", 6) + b"\x10\x00TransformerSpec\x00" + struct.pack("<II", 7, 2)
                + b"\x07\x00a/flag\x00" + b"\x00" + b"\x01" + struct.pack("<I", 1) + b"\x01"
                + b"\x09\x00b/weight\x00" + b"\x02" + struct.pack("<II", 2, 3) + b"\x00" + struct.pack("<I", 24)
                + np.arange(6, dtype="<f4").tobytes()
                + struct.pack("<I", 1) + b"\x09\x00c/weight\x00" + b"\x09\x00b/weight\x00")
    check(data == expected, "model.bin bytes of a two-variable file")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.bin")
        with open(path, "wb") as f:
            f.write(data)
        header, read, aliases = ct2_writer.read_model_bin(path)
        check(header == {"binary_version": 6, "spec": "TransformerSpec", "revision": 7}, "header read back")
        check(aliases == {"c/weight": "b/weight"}, "aliases read back")
        check(ct2_writer.encode_model_bin(read, aliases) == data, "round trip")


def check_quantization():
    q, s = ct2_writer.quantize_int8_rows(np.array([[0.5, -1.0, 0.25], [0.0, 0.0, 0.0], [2.0, 1.0, -0.01]],
                                                  dtype=np.float32))
    check(q.tolist() == [[64, -127, 32], [0, 0, 0], [127, 64, -1]], "int8 values (ties to even: 63.5 -> 64)")
    check(s.tolist() == [127.0, 1.0, np.float32(63.5)], "int8 scales (zero row: 1)")
    q16, s16 = ct2_writer.quantize_int16(np.array([[0.5, -2.0]], dtype=np.float32))
    check(q16.tolist() == [[256, -1024]] and s16 == 512.0, "int16 values and scale")
    bf = ct2_writer.BFloat16.from_float32(np.array([1.0, 1.00390625, 1.01171875], dtype=np.float32))
    check(bf.bits.tolist() == [0x3F80, 0x3F80, 0x3F82], "bfloat16 rounding to nearest even")
    variables = {"x/weight": np.ones((2, 2), np.float32), "x/bias": np.ones(2, np.float32), "x/s": np.float32(3)}
    # mode: (weight type, bias type); scalars stay float32 and int8 scales are float32 in every mode.
    layouts = {"int8": (np.int8, np.float32), "int8_float16": (np.int8, np.float16),
               "int8_bfloat16": (np.int8, ct2_writer.BFloat16), "float16": (np.float16, np.float16)}
    for mode, (weight_type, bias_type) in layouts.items():
        stored = ct2_writer.quantize(variables, mode)
        bias = stored["x/bias"]
        check(np.asarray(stored["x/weight"]).dtype == weight_type and "x/bias_scale" not in stored
              and (isinstance(bias, bias_type) if bias_type is ct2_writer.BFloat16 else bias.dtype == bias_type)
              and stored["x/s"].dtype == np.float32, mode + " store layout")
        check(weight_type != np.int8 or stored["x/weight_scale"].dtype == np.float32, mode + " scale type")


def check_metrics():
    same = ["El gato duerme en la cama.", "Buenos días."]
    check(abs(en_es_metrics.chrf(same, same) - 100) < 1e-9 and abs(en_es_metrics.bleu(same, same) - 100) < 1e-9,
          "chrF and BLEU of identical texts")
    # chrF: orders 1..3 occur; F = 2/3, 1/2 and 0.
    check(abs(en_es_metrics.chrf(["abc"], ["ab d"]) - 100 * (2 / 3 + 1 / 2) / 3) < 1e-9, "chrF of abc against ab d")
    # BLEU: every n-gram matches; brevity penalty exp(1 - 5/4).
    check(abs(en_es_metrics.bleu(["a b c d"], ["a b c d."]) - 100 * np.exp(-0.25)) < 1e-9, "BLEU brevity penalty")
    check(en_es_metrics.chrf(["xyz"], ["abc"]) == 0 and en_es_metrics.bleu(["xyz"], ["abc"]) == 0, "no overlap")


def check_teacher_mends():
    cases = [("Please sit down.", "Complacer sentar.", "Por favor, sentar."),
             ("Could you repeat that, please?", "¿Podría repites que, complacer?", "¿Podría repites que, por favor?"),
             ("They please me.", "Me complacen.", "Me complacen."),  # the verb stays a verb
             ("The bill, please.", "La factura, complacer.", "La factura, por favor.")]
    for english, taught, mended in cases:
        check(en_es_teacher.polite_please(english, taught) == mended, "polite please: " + english)
    check(en_es_teacher.expand_unknown_contractions("Mustn't he go? You needn't.") == "Must not he go? You need not.",
          "contractions the teacher does not know")
    check(en_es_teacher.marked_unknown("El *businessman *carved un manzana.") == ["businessman", "carved"],
          "unknown words as the teacher marks them")
    copy_cases = [("The businessman carved it.", ["businessman", "carved"], True),
                  ("Matchmaker, make me a match.", ["Matchmaker"], True),  # capitalised only as the first word
                  ("And Balaam the son of Beor spoke.", ["Balaam", "Beor"], False),  # names are copied
                  ("He went home.", [], False)]
    for english, unknown, copies in copy_cases:
        check(en_es_corpus.copies_common_word(english, unknown) == copies, "copies a common word: " + english)


def check_widening():
    narrow_config = Config("m2m100", vocab_size=24, d_model=16, num_heads=2, d_ff=8, encoder_layers=2,
                           decoder_layers=1)
    wide_config = Config(**{**narrow_config.__dict__, "d_ff": 32})
    narrow, wide = Seq2Seq(narrow_config, seed=3), Seq2Seq(wide_config, seed=4)
    wide.load_state_dict(widened(wide.state_dict(), narrow.state_dict()))
    src, lengths = pad([[5, 6, 7, 2], [9, 2]])
    dec, _ = pad([[2, 4, 8], [2, 4]])
    with torch.no_grad():
        outputs = [Forward(model.tensors(), config).decode(dec, Forward(model.tensors(), config).encode(src, lengths),
                                                           lengths) for model, config in ((narrow, narrow_config),
                                                                                          (wide, wide_config))]
    check(torch.allclose(outputs[0], outputs[1], atol=1e-5), "a widened model computes what the narrow one did")
    ffn = "decoder__layer_0__ffn__linear_0__weight"
    check(wide.state_dict()["params." + ffn][8:].abs().sum() > 0, "the new feed-forward units keep their first layer")
    try:
        widened(narrow.state_dict(), wide.state_dict())
    except ValueError:
        pass
    else:
        check(False, "wider weights do not narrow")


def read_reference(path):
    tokens = open(path, encoding="utf-8").read().split()
    pos = 0

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    def take_list(n):
        nonlocal pos
        pos += n
        return tokens[pos - n:pos]

    def matrix():
        rows, cols = int(take()), int(take())
        values = [float(v) for v in take_list(rows * cols)]
        return torch.tensor(values, dtype=torch.float32).reshape(rows, cols)

    check(take_list(2) == ["reference", "1"], "reference header")
    meta = {}
    examples, translations = [], []
    while pos < len(tokens):
        kind = take()
        if kind in ("model", "compute", "vocabulary"):
            meta[kind] = take()
        elif kind == "example":
            name = take()
            src = [int(v) for v in take_list(int(take()))]
            tgt = [int(v) for v in take_list(int(take()))]
            blocks = {}
            for _ in range(3):
                label = take()
                blocks[label] = matrix()
            examples.append((name, src, tgt, blocks))
        elif kind == "batch":
            take()
            take_list(int(take()))
        elif kind == "translation":
            name, limit = take(), int(take())
            seqs = [take_list(int(take())) for _ in range(3)]
            translations.append((name, limit, seqs[0], seqs[1], seqs[2], float(take())))
        elif kind == "end":
            break
    return meta, examples, translations


def check_fixtures(models):
    import json
    ref_dir = os.path.join(models, "reference")
    for ref in sorted(os.listdir(ref_dir)):
        meta, examples, translations = read_reference(os.path.join(ref_dir, ref))
        directory = os.path.join(models, meta["model"])
        tensors = load_model_tensors(directory)
        cfg = config_from_tensors(tensors)
        vocab_path = os.path.join(directory, "shared_vocabulary.json")
        vocab = json.load(open(vocab_path, encoding="utf-8"))
        fwd = Forward(tensors, cfg, int8=meta["compute"] == "int8")
        row_errors = []
        with torch.no_grad():
            for name, src, tgt, blocks in examples:
                ids, lengths = pad([src])
                logits = fwd.decode(torch.tensor([tgt]), fwd.encode(ids, lengths), lengths)[0]
                row_errors += (logits - blocks["logits"]).abs().max(dim=-1).values.tolist()
        worst = max(row_errors)
        if meta["compute"] == "int8":
            # Another BLAS sums in another order, which can move an activation across a rounding
            # boundary of its int8 quantization; the difference then carries into every later row.
            # The bound is the engine tests' own; the translations below must still match exactly.
            check(worst < 0.5, "%s: logits differ by %g" % (ref, worst))
        else:
            check(worst < 1e-4, "%s: logits differ by %g" % (ref, worst))
        tok = {t: i for i, t in enumerate(vocab)}
        start = tok["</s>"] if cfg.family == "m2m100" else tok["<pad>"]
        for name, limit, src, prefix, output, score in translations[:3]:
            out, got = beam_search(fwd, [tok.get(t, tok["<unk>"]) for t in src], start, tok["</s>"],
                                   [tok.get(t, tok["<unk>"]) for t in prefix], SearchOptions(max_decoding_length=limit))
            check([vocab[i] for i in out] == output and abs(got - score) < 1e-4, "%s: translation %s" % (ref, name))
        print("ok %s (max logit difference %.2g)" % (ref, worst))


def main():
    models = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "tests", "data", "models")
    torch.set_num_threads(1)
    check_encoding()
    check_quantization()
    check_metrics()
    check_teacher_mends()
    check_widening()
    print("ok encoding, quantization, metrics and the teacher's mends")
    check_fixtures(models)


if __name__ == "__main__":
    main()

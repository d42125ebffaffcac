#!/usr/bin/python3
"""How close random models run to ties, against the size of the int8 error.

For random models of three kinds (M2M100: tied, scaled embeddings; T5 with gated GELU and a tied,
d^-0.5-scaled projection; T5 v1.1: the same with Hugging Face's initialisation and an untied
projection of standard deviation 1), decodes random sources greedily in float32, then feeds the
same outputs (teacher forcing) to the int8 emulation and to a copy of it whose norm outputs are
moved by one float32 ulp up or down per element (a stand-in for a second int8 implementation that
differs from the first in rounding only). Prints per kind: the median standard deviation of the
int8 logit error, the median gap between the two best float32 logits, and how often the best token
changes between float32 and int8, and between the two int8 versions.

    /usr/bin/python3 engine/tools/int8_margins.py [sources] [steps]
"""

import sys
import zlib

import numpy as np
import torch

from seq2seq_reference import Config, Forward, Seq2Seq

VOCABULARY = 8000


class RoundingVariant(Forward):
    """The int8 emulation with every norm output moved by -1, 0 or +1 ulp (fixed pseudo-random choice)."""

    def norm(self, x, scope):
        y = super().norm(x, scope)
        gen = torch.Generator().manual_seed(zlib.crc32(scope.encode()) + y.numel())
        step = torch.randint(-1, 2, y.shape, generator=gen).to(torch.float32)
        return torch.nextafter(y, y + step * torch.inf).where(step != 0, y)


def model(kind):
    t5 = kind != "m2m100"
    cfg = Config("t5" if t5 else "m2m100", vocab_size=VOCABULARY, d_model=256, num_heads=4,
                 d_ff=512 if t5 else 1024, encoder_layers=4, decoder_layers=4, d_kv=64 if t5 else 0,
                 max_positions=128, tie_embeddings=kind == "t5-tied")
    seq = Seq2Seq(cfg, seed=3)
    gen = torch.Generator().manual_seed(4)
    with torch.no_grad():
        for name, key in (seq.keys.items() if t5 else ()):
            p = seq.params[key]
            # Hugging Face's T5 initialisation: unit-variance embeddings and untied projection, relative
            # tables of d^-0.5, queries of (d * d_kv)^-0.5; the other matrices keep fan_in^-0.5.
            if name.endswith("embeddings/weight") or name.endswith("projection/weight"):
                p.copy_(torch.randn(p.shape, generator=gen))
            elif name.endswith("relative_attention_bias"):
                p.copy_(torch.randn(p.shape, generator=gen) * cfg.d_model ** -0.5)
            elif name.endswith("attention/linear_0/weight"):
                p[:cfg.inner] *= cfg.d_kv ** -0.5
    return cfg, {name: t.detach() for name, t in seq.tensors().items()}


def measure(kind, sources, steps):
    cfg, tensors = model(kind)
    float32, int8, variant = Forward(tensors, cfg), Forward(tensors, cfg, int8=True), \
        RoundingVariant(tensors, cfg, int8=True)
    start = 0 if cfg.family == "t5" else 2
    rng = np.random.default_rng(5)
    errors, gaps, int8_flips, variant_flips = [], [], 0, 0
    with torch.no_grad():
        for _ in range(sources):
            ids = torch.tensor([list(rng.integers(4, VOCABULARY, size=rng.integers(8, 20)))])
            lengths = torch.tensor([ids.shape[1]])
            memory = float32.encode(ids, lengths)
            outputs = [start]
            for _ in range(steps):
                outputs.append(int(float32.decode(torch.tensor([outputs]), memory, lengths)[0, -1].argmax()))
            inputs = torch.tensor([outputs[:-1]])
            reference = float32.decode(inputs, memory, lengths)[0]
            first = int8.decode(inputs, int8.encode(ids, lengths), lengths)[0]
            second = variant.decode(inputs, variant.encode(ids, lengths), lengths)[0]
            top = torch.topk(reference, 2).values
            gaps += (top[:, 0] - top[:, 1]).tolist()
            errors += (first - reference).std(dim=1).tolist()
            int8_flips += int((first.argmax(1) != reference.argmax(1)).sum())
            variant_flips += int((first.argmax(1) != second.argmax(1)).sum())
    total = sources * steps
    print("%-8s int8 error %.3f  best-two gap %.3f  ratio %.3f  steps changed: float32/int8 %d of %d, "
          "int8/int8 rounding variant %d of %d" % (kind, np.median(errors), np.median(gaps),
                                                   np.median(errors) / np.median(gaps), int8_flips, total,
                                                   variant_flips, total))


def main():
    torch.set_num_threads(1)
    sources = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    for kind in ("m2m100", "t5-tied", "t5-v1_1"):
        measure(kind, sources, steps)


if __name__ == "__main__":
    main()

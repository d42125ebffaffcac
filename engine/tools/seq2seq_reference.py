#!/usr/bin/python3
"""PyTorch reference of the two encoder-decoder families, keyed by model.bin variable names.

`Seq2Seq` holds its trainable tensors under their model.bin names ("/" separated) and computes:

- M2M100 style: pre-norm LayerNorm (eps 1e-5), ReLU FFN, embeddings scaled by sqrt(d), a fixed
  sinusoidal position table whose row t is position t + 2, attention scores scaled by
  1/sqrt(d/H), output projection tied to the embeddings.
- T5 style: RMSNorm (eps 1e-6), gated GELU-tanh FFN, no embedding scale, relative position
  buckets (bidirectional in the encoder, unidirectional in the decoder, evaluated in float32),
  no attention scaling, an untied projection (or a tied one with output scale d^-0.5).

`Forward` runs a loaded set of tensors either in float32 or emulating the int8 linear layers
(per-row activation quantization shifted to unsigned, exact integer products, float32
dequantization).  `beam_search` reproduces the decoding rules of the engine's translate call.
"""

import math
import os
from dataclasses import dataclass

import numpy as np
import torch

import ct2_writer

NEG_LARGE = -1e10
LOWEST_FLOAT = float(np.finfo(np.float32).min)


@dataclass
class Config:
    family: str  # "m2m100" or "t5"
    vocab_size: int
    d_model: int
    num_heads: int
    d_ff: int
    encoder_layers: int
    decoder_layers: int
    max_positions: int = 128  # M2M100: rows of the position table
    d_kv: int = 0  # T5: per-head width (0 means d_model / num_heads)
    num_buckets: int = 32
    max_distance: int = 128
    tie_embeddings: bool = False  # T5 only; M2M100 is always tied

    @property
    def inner(self):
        return self.num_heads * (self.d_kv or self.d_model // self.num_heads)


def sinusoidal_table(rows, d, offset=2):
    """Position table as stored: row t holds the encoding of position t + offset."""
    half = d // 2
    step = math.log(10000.0) / (half - 1)
    freq = torch.exp(torch.arange(half, dtype=torch.float32) * -step)
    pos = torch.arange(offset, offset + rows, dtype=torch.float32)[:, None] * freq[None, :]
    return torch.cat([torch.sin(pos), torch.cos(pos)], dim=1).contiguous()


def layer_names(cfg):
    """(name, shape) of every trainable tensor of the model."""
    d, f, i = cfg.d_model, cfg.d_ff, cfg.inner
    t5 = cfg.family == "t5"
    names = [("decoder/embeddings/weight", (cfg.vocab_size, d))]
    if t5 and not cfg.tie_embeddings:
        names.append(("decoder/projection/weight", (cfg.vocab_size, d)))

    def norm(scope):
        names.append((scope + "/gamma", (d,)))
        if not t5:
            names.append((scope + "/beta", (d,)))

    def linear(scope, rows, cols):
        names.append((scope + "/weight", (rows, cols)))
        if not t5:
            names.append((scope + "/bias", (rows,)))

    def ffn(scope):
        norm(scope + "/layer_norm")
        linear(scope + "/linear_0", f, d)
        if t5:
            linear(scope + "/linear_0_noact", f, d)
        linear(scope + "/linear_1", d, f)

    for stack, count in (("encoder", cfg.encoder_layers), ("decoder", cfg.decoder_layers)):
        for n in range(count):
            layer = "%s/layer_%d" % (stack, n)
            norm(layer + "/self_attention/layer_norm")
            linear(layer + "/self_attention/linear_0", 3 * i, d)
            linear(layer + "/self_attention/linear_1", d, i)
            if t5 and n == 0:
                names.append((layer + "/self_attention/relative_attention_bias", (cfg.num_buckets, cfg.num_heads)))
            if stack == "decoder":
                norm(layer + "/attention/layer_norm")
                linear(layer + "/attention/linear_0", i, d)
                linear(layer + "/attention/linear_1", 2 * i, d)
                linear(layer + "/attention/linear_2", d, i)
            ffn(layer + "/ffn")
        norm(stack + "/layer_norm")
    return names


def widened(weights, earlier):
    """A model's state dict with an earlier model's weights put over it.  Feed-forward layers narrower than this
    model's fill its first units; the other units keep their random first layer and get a zero second layer,
    so the widened model computes what the earlier one did and training grows the new units from there."""
    for name, tensor in earlier.items():
        target = weights[name]
        if tensor.shape == target.shape:
            weights[name] = tensor.float()
            continue
        if "__ffn__linear_" not in name or tensor.dim() != target.dim() or \
                any(n > m for n, m in zip(tensor.shape, target.shape)):
            raise ValueError("%s: %s does not widen to %s" % (name, tuple(tensor.shape), tuple(target.shape)))
        if "__ffn__linear_1__weight" in name:
            target.zero_()
        target[tuple(slice(0, n) for n in tensor.shape)] = tensor.float()
    return weights


class Seq2Seq(torch.nn.Module):
    """Trainable parameters of one model; `tensors()` gives the name -> tensor view `Forward` uses."""

    def __init__(self, cfg, seed=0, init_scale=None):
        super().__init__()
        self.cfg = cfg
        gen = torch.Generator().manual_seed(seed)
        self.params = torch.nn.ParameterDict()
        self.keys = {}
        for name, shape in layer_names(cfg):
            if name.endswith("/gamma"):
                value = torch.ones(shape)
            elif name.endswith("/beta") or name.endswith("/bias"):
                value = torch.zeros(shape)
            else:
                fan_in = shape[-1]
                scale = init_scale if init_scale is not None else 1.0 / math.sqrt(fan_in)
                if name.endswith("embeddings/weight") or name.endswith("projection/weight"):
                    scale = init_scale if init_scale is not None else 1.0 / math.sqrt(cfg.d_model)
                value = torch.randn(shape, generator=gen) * scale
            key = name.replace("/", "__")
            self.keys[name] = key
            self.params[key] = torch.nn.Parameter(value.float())
        if cfg.family == "m2m100":
            self.register_buffer("positions", sinusoidal_table(cfg.max_positions, cfg.d_model))

    def tensors(self):
        view = {name: self.params[key] for name, key in self.keys.items()}
        cfg = self.cfg
        if cfg.family == "m2m100":
            view["encoder/position_encodings/encodings"] = self.positions
            view["decoder/position_encodings/encodings"] = self.positions
            view["decoder/projection/weight"] = view["decoder/embeddings/weight"]
        elif cfg.tie_embeddings:
            view["decoder/projection/weight"] = view["decoder/embeddings/weight"]
        view["encoder/embeddings_0/weight"] = view["decoder/embeddings/weight"]
        if cfg.family == "t5":
            for stack, count in (("encoder", cfg.encoder_layers), ("decoder", cfg.decoder_layers)):
                table = view[stack + "/layer_0/self_attention/relative_attention_bias"]
                for n in range(1, count):
                    view["%s/layer_%d/self_attention/relative_attention_bias" % (stack, n)] = table
            if cfg.tie_embeddings:
                view["decoder/scale_outputs"] = torch.tensor(cfg.d_model ** -0.5, dtype=torch.float32)
        return view

    def variables(self):
        """Every model.bin variable (tensors as float32 numpy arrays, attributes as typed scalars)."""
        out = {name: t.detach().cpu().numpy().astype(np.float32) for name, t in self.tensors().items()}
        out.update(attributes(self.cfg))
        return out


def attributes(cfg):
    i8, i16, i32, f32 = np.int8, np.int16, np.int32, np.float32
    t5 = cfg.family == "t5"
    attrs = {}
    scale = i8(0) if t5 else f32(math.sqrt(cfg.d_model))
    activation = i8(1) if t5 else i8(0)
    for stack in ("encoder", "decoder"):
        attrs[stack + "/scale_embeddings"] = scale
        attrs[stack + "/num_heads"] = i16(cfg.num_heads)
        attrs[stack + "/pre_norm"] = i8(1)
        attrs[stack + "/activation"] = activation
    attrs["encoder/embeddings_merge"] = i8(0)
    attrs["encoder/multi_query_attention"] = i8(0)
    attrs["decoder/alignment_layer"] = i16(-1)
    attrs["decoder/alignment_heads"] = i16(1)
    for flag in ("alibi", "alibi_use_positive_positions", "scale_alibi", "start_from_zero_embedding"):
        attrs["decoder/" + flag] = i8(0)
    if t5:
        for stack, count in (("encoder", cfg.encoder_layers), ("decoder", cfg.decoder_layers)):
            for n in range(count):
                layer = "%s/layer_%d" % (stack, n)
                attrs[layer + "/self_attention/queries_scale"] = f32(1.0)
                attrs[layer + "/self_attention/relative_attention_max_distance"] = i32(cfg.max_distance)
                if stack == "decoder":
                    attrs[layer + "/attention/queries_scale"] = f32(1.0)
        if cfg.tie_embeddings:
            attrs["decoder/scale_outputs"] = f32(cfg.d_model ** -0.5)
    return attrs


def load_model_tensors(directory):
    """Read a model directory's model.bin into float32 torch tensors (aliases resolved,
    int8/int16 weights dequantized as q * (1/scale), half types widened)."""
    _, variables, aliases = ct2_writer.read_model_bin(os.path.join(directory, "model.bin"))
    for alias, target in aliases.items():
        for suffix in ("", "_scale"):
            if target + suffix in variables:
                variables[alias + suffix] = variables[target + suffix]
    out = {}
    for name, value in variables.items():
        if name.endswith("_scale") and name[:-6] in variables:
            continue
        if isinstance(value, ct2_writer.BFloat16):
            array = value.to_float32()
        else:
            array = np.asarray(value)
        if array.ndim > 0 and array.dtype in (np.int8, np.int16) and name + "_scale" in variables:
            inverse = (np.float32(1) / np.asarray(variables[name + "_scale"], dtype=np.float32)).astype(np.float32)
            array = (array.astype(np.float32) * (inverse[:, None] if inverse.ndim else inverse)).astype(np.float32)
        out[name] = torch.from_numpy(np.array(array, dtype=np.float32) if array.ndim else array.astype(np.float32))
    return out


def config_from_tensors(tensors):
    """The Config of a model read with `load_model_tensors`."""
    d = tensors["decoder/embeddings/weight"].shape[1]
    heads = int(tensors["decoder/num_heads"])
    t5 = "encoder/layer_0/self_attention/relative_attention_bias" in tensors
    inner = tensors["decoder/layer_0/attention/linear_0/weight"].shape[0]

    def layers(stack):
        return sum(1 for n in tensors if n.startswith(stack + "/layer_") and n.endswith("ffn/layer_norm/gamma"))

    return Config("t5" if t5 else "m2m100", vocab_size=tensors["decoder/embeddings/weight"].shape[0], d_model=d,
                  num_heads=heads, d_ff=tensors["decoder/layer_0/ffn/linear_0/weight"].shape[0],
                  encoder_layers=layers("encoder"), decoder_layers=layers("decoder"),
                  d_kv=inner // heads,
                  max_distance=int(tensors.get("encoder/layer_0/self_attention/relative_attention_max_distance", 0)),
                  tie_embeddings="decoder/scale_outputs" in tensors)


def relative_buckets(query_length, key_length, offset, bidirectional, num_buckets, max_distance):
    """Bucket index [q, k] for query i (absolute i + offset) and key j, all in float32."""
    rp = np.arange(key_length)[None, :] - (np.arange(query_length)[:, None] + offset)
    if bidirectional:
        n = num_buckets // 2
        base = np.where(rp > 0, n, 0)
        rp = np.abs(rp)
    else:
        n = num_buckets
        base = np.zeros_like(rp)
        rp = np.maximum(-rp, 0)
    me = n // 2
    lr = np.log(np.float32(max_distance) / np.float32(me)).astype(np.float32)
    with np.errstate(divide="ignore"):
        t1 = (rp.astype(np.float32) / np.float32(me)).astype(np.float32)
        t2 = np.log(t1).astype(np.float32)
    t3 = (t2 / lr).astype(np.float32)
    t4 = (t3 * np.float32(n - me)).astype(np.float32)
    t5 = (np.float32(me) + t4).astype(np.float32)
    large = np.minimum(np.trunc(np.where(rp < me, 0, t5)).astype(np.int64), n - 1)
    return base + np.where(rp < me, rp, large)


def fma32(a, b, c):
    """a * b + c of float32 tensors with one rounding, like a fused multiply-add."""
    return (a.double() * b.double() + c.double()).float()


TANH_NUMERATOR = [-2.76076847742355e-16, 2.00018790482477e-13, -8.60467152213735e-11, 5.12229709037114e-08,
                  1.48572235717979e-05, 6.37261928875436e-04, 4.89352455891786e-03]
TANH_DENOMINATOR = [1.19825839466702e-06, 1.18534705686654e-04, 2.26843463243900e-03, 4.89352518554385e-03]


def reference_tanh(a):
    """tanh as the engine's x86 kernels compute it: a rational approximation (odd degree 13 over even
    degree 6, fused multiply-adds) on the input clamped to +-7.9053; the input itself below 4e-4."""
    x = a.clamp(-7.90531110763549805, 7.90531110763549805)
    x2 = x * x

    def horner(coefficients):
        value = torch.full_like(x, coefficients[0])
        for c in coefficients[1:]:
            value = fma32(x2, value, torch.tensor(c, dtype=torch.float32))
        return value

    result = (x * horner(TANH_NUMERATOR)) / horner(TANH_DENOMINATOR)
    return torch.where(a.abs() < 0.0004, x, result)


class Forward:
    """Forward computation over a name -> float32 tensor map; `int8=True` emulates int8 linears."""

    def __init__(self, tensors, cfg, int8=False, layer_norm_epsilon=None, fused=False, dropout=0.0):
        self.w = tensors
        self.cfg = cfg
        self.int8 = int8
        self.fused = fused  # training speed: fused library kernels for the same formulas
        self.eps = layer_norm_epsilon
        self.dropout = dropout  # training only: applied to sublayer outputs, attention weights and embeddings
        self.quantized = {}
        if int8:
            for name, t in tensors.items():
                if name.endswith("weight") and t.dim() == 2:
                    q, s = ct2_writer.quantize_int8_rows(t.detach().numpy())
                    self.quantized[name] = (torch.from_numpy(q.astype(np.int64)), torch.from_numpy(s))

    # -- building blocks -------------------------------------------------------------------
    def drop(self, x):
        return torch.nn.functional.dropout(x, self.dropout) if self.dropout > 0 else x

    def norm(self, x, scope):
        gamma = self.w[scope + "/gamma"]
        beta = self.w.get(scope + "/beta")
        if beta is not None:
            eps = self.eps if self.eps is not None else 1e-5
            if self.fused:
                return torch.nn.functional.layer_norm(x, gamma.shape, gamma, beta, eps)
            mean = x.mean(-1, keepdim=True)
            var = torch.clamp((x * x).mean(-1, keepdim=True) - mean * mean, min=0)
            return (x - mean) * torch.rsqrt(var + eps) * gamma + beta
        eps = self.eps if self.eps is not None else 1e-6
        return x * torch.rsqrt((x * x).mean(-1, keepdim=True) + eps) * gamma

    def dense(self, x, scope):
        weight_name = scope + "/weight"
        bias = self.w.get(scope + "/bias")
        if self.int8:
            y = self.int8_matmul(x, *self.quantized[weight_name])
        elif self.fused:
            return torch.nn.functional.linear(x, self.w[weight_name], bias)
        else:
            y = torch.matmul(x, self.w[weight_name].t())
        return y + bias if bias is not None else y

    @staticmethod
    def int8_matmul(x, wq, wscale):
        shape = x.shape
        rows = x.reshape(-1, shape[-1]).detach()
        amax = rows.abs().amax(dim=1)
        s = torch.where(amax == 0, torch.ones_like(amax), torch.full_like(amax, 127.0) / amax)
        fused = (rows.double() * s.double()[:, None] + 128.0).float()  # one rounding, like a fused multiply-add
        q = torch.round(fused).long() - 128
        acc = torch.matmul(q, wq.t())
        y = (acc.float() * (1.0 / s)[:, None]) / wscale[None, :]
        return y.reshape(*shape[:-1], wq.shape[0])

    def embed(self, ids, stack):
        name = "decoder/embeddings/weight" if stack == "decoder" else "encoder/embeddings_0/weight"
        if self.int8:
            q, s = self.quantized[name]
            x = q[ids].float() * (1.0 / s)[ids][..., None]
        else:
            x = self.w[name][ids]
        if self.cfg.family == "m2m100":
            x = x * torch.tensor(math.sqrt(self.cfg.d_model), dtype=torch.float32)
        return x

    def activation(self, x):
        if self.cfg.family == "t5":
            if self.fused:
                return torch.nn.functional.gelu(x, approximate="tanh")
            inner = fma32(torch.tensor(0.044715, dtype=torch.float32), x * x * x, x) * 0.7978845608028654
            return 0.5 * x * (1.0 + reference_tanh(inner))
        return torch.relu(x)

    def attention(self, x, scope, memory=None, key_mask=None, bias=None, causal=False):
        cfg = self.cfg
        heads = cfg.num_heads
        h = self.norm(x, scope + "/layer_norm")
        if memory is None:
            q, k, v = self.dense(h, scope + "/linear_0").chunk(3, dim=-1)
            out_name = scope + "/linear_1"
        else:
            q = self.dense(h, scope + "/linear_0")
            k, v = self.dense(memory, scope + "/linear_1").chunk(2, dim=-1)
            out_name = scope + "/linear_2"

        def split(t):
            b, n, width = t.shape
            return t.reshape(b, n, heads, width // heads).transpose(1, 2)

        q, k, v = split(q), split(k), split(v)
        alpha = 1.0 if cfg.family == "t5" else 1.0 / math.sqrt(q.shape[-1])
        scores = torch.matmul(q, k.transpose(-1, -2)) * alpha
        if bias is not None:
            scores = scores + bias
        if key_mask is not None:
            scores = scores.masked_fill(~key_mask[:, None, None, :], float("-inf"))
        if causal:
            n_q, n_k = scores.shape[-2:]
            future = torch.ones(n_q, n_k, dtype=torch.bool).triu(1 + n_k - n_q)
            scores = scores.masked_fill(future, float("-inf"))
        probs = self.drop(torch.softmax(scores, dim=-1))
        context = torch.matmul(probs, v).transpose(1, 2).reshape(x.shape[0], x.shape[1], -1)
        return x + self.drop(self.dense(context, out_name))

    def ffn(self, x, scope):
        h = self.norm(x, scope + "/layer_norm")
        a = self.activation(self.dense(h, scope + "/linear_0"))
        if scope + "/linear_0_noact/weight" in self.w:
            a = self.dense(h, scope + "/linear_0_noact") * a
        return x + self.drop(self.dense(self.drop(a), scope + "/linear_1"))

    def position_bias(self, stack, query_length, key_length, offset):
        table = self.w[stack + "/layer_0/self_attention/relative_attention_bias"]
        buckets = relative_buckets(query_length, key_length, offset, stack == "encoder",
                                   table.shape[0], self.cfg.max_distance)
        return table[torch.from_numpy(buckets)].permute(2, 0, 1)[None]

    def layers(self, stack):
        n = 0
        while "%s/layer_%d/ffn/layer_norm/gamma" % (stack, n) in self.w:
            n += 1
        return n

    # -- stacks ------------------------------------------------------------------------------
    def encode(self, ids, lengths):
        """ids [B, T] (padded with 0), lengths [B] -> memory [B, T, d]."""
        x = self.embed(ids, "encoder")
        t = ids.shape[1]
        bias = None
        if self.cfg.family == "m2m100":
            x = x + self.w["encoder/position_encodings/encodings"][:t]
        else:
            bias = self.position_bias("encoder", t, t, 0)
        x = self.drop(x)
        mask = torch.arange(t)[None, :] < lengths[:, None]
        for n in range(self.layers("encoder")):
            layer = "encoder/layer_%d" % n
            x = self.attention(x, layer + "/self_attention", key_mask=mask, bias=bias)
            x = self.ffn(x, layer + "/ffn")
        return self.norm(x, "encoder/layer_norm")

    def decode(self, tgt, memory, lengths):
        """Teacher-forced decoder: tgt [B, S] decoder inputs -> logits [B, S, V]."""
        x = self.embed(tgt, "decoder")
        s = tgt.shape[1]
        bias = None
        if self.cfg.family == "m2m100":
            x = x + self.w["decoder/position_encodings/encodings"][:s]
        else:
            bias = self.position_bias("decoder", s, s, 0)
        x = self.drop(x)
        mask = torch.arange(memory.shape[1])[None, :] < lengths[:, None]
        for n in range(self.layers("decoder")):
            layer = "decoder/layer_%d" % n
            x = self.attention(x, layer + "/self_attention", bias=bias, causal=True)
            x = self.attention(x, layer + "/attention", memory=memory, key_mask=mask)
            x = self.ffn(x, layer + "/ffn")
        x = self.norm(x, "decoder/layer_norm")
        if "decoder/scale_outputs" in self.w:
            x = x * self.w["decoder/scale_outputs"]
        return self.dense(x, "decoder/projection")


def pad(sequences):
    lengths = torch.tensor([len(s) for s in sequences])
    ids = torch.zeros(len(sequences), max(1, int(lengths.max())), dtype=torch.long)
    for row, seq in enumerate(sequences):
        ids[row, :len(seq)] = torch.tensor(seq, dtype=torch.long)
    return ids, lengths


@dataclass
class SearchOptions:
    beam_size: int = 5
    max_decoding_length: int = 256
    min_decoding_length: int = 1


def beam_search(fwd, source_ids, start_id, eos_id, prefix_ids=(), options=SearchOptions(), use_prefix_logic=None):
    """Beam search of one example as the engine's translate call runs it.

    Returns (token ids without trailing EOS, normalized score).  `use_prefix_logic` mirrors the
    engine's batch-wide switch: prefix rules run only if some example of the batch has a prefix.
    """
    if use_prefix_logic is None:
        use_prefix_logic = len(prefix_ids) > 0
    beam = options.beam_size
    candidates_per_step = 2 * beam
    prefix = list(prefix_ids)
    with torch.no_grad():
        ids, lengths = pad([source_ids])
        memory = fwd.encode(ids, lengths)
        beams = [([], 0.0)]  # (generated ids, cumulative score)
        finished = []
        for step in range(options.max_decoding_length):
            rows = torch.tensor([[start_id] + seq for seq, _ in beams], dtype=torch.long)
            logits = fwd.decode(rows, memory.expand(len(beams), -1, -1), lengths.expand(len(beams)))[:, -1, :]
            if step < options.min_decoding_length:
                logits[:, eos_id] = LOWEST_FLOAT
            logp = torch.log_softmax(logits, dim=-1)
            if step > 0:
                logp = logp + torch.tensor([score for _, score in beams], dtype=torch.float32)[:, None]
            flat = logp.reshape(-1)
            top = torch.topk(flat, candidates_per_step)
            vocab = logits.shape[-1]
            cands = [(int(i) % vocab, int(i) // vocab, float(v)) for v, i in zip(top.values, top.indices)]
            if use_prefix_logic and step < len(prefix):
                cands = [(prefix[step], 0, 0.0 if k == 0 else NEG_LARGE) for k in range(candidates_per_step)]
            elif use_prefix_logic and step == len(prefix):
                cands = [c if k == 0 or c[0] != eos_id else (0, 0, NEG_LARGE) for k, c in enumerate(cands)]
            last = step == options.max_decoding_length - 1
            next_beams = []
            cursor = beam
            for k in range(beam):
                token, parent, score = cands[k]
                seq = beams[parent][0] + [token]
                if (token == eos_id and step >= len(prefix)) or last:
                    finished.append((seq, np.float32(score)))
                    while cursor < candidates_per_step and cands[cursor][0] == eos_id:
                        cursor += 1
                    if cursor < candidates_per_step:
                        token, parent, score = cands[cursor]
                        seq = beams[parent][0] + [token]
                        cursor += 1
                next_beams.append((seq, np.float32(score)))
            beams = next_beams
            if last or len(finished) >= beam:
                break
    ranked = sorted(((np.float32(score / np.float32(len(seq))), seq) for seq, score in finished),
                    key=lambda item: -item[0])
    score, seq = ranked[0]
    while seq and seq[-1] == eos_id:
        seq = seq[:-1]
    return seq, float(score)

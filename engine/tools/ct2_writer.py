#!/usr/bin/python3
"""Writer (and reader) of CTranslate2 model directories.

A model directory holds `model.bin` (weights and structural attributes), `config.json` and a
vocabulary file.  `model.bin` layout (all integers little-endian, no padding):

    u32 binary_version (6)
    string spec name ("TransformerSpec")          string = u16 length incl. NUL, bytes, NUL
    u32 spec revision (7)
    u32 number of variables, then per variable:
        string name, u8 rank, rank x u32 dims, u8 dtype code, u32 byte count, bytes (C order)
    u32 number of aliases, then per alias: string alias name, string target name

dtype codes: 0 float32, 1 int8, 2 int16, 3 int32, 4 float16, 5 bfloat16.

Quantization (`quantize`) follows the stored-format rules: per-row int8 with a float32
`<name>_scale` multiplier vector, whole-tensor int16 with a scalar multiplier, or plain
float16 / bfloat16 / float32 conversion.  Only names ending in "weight" are quantizable; in the
int8_float16 and int8_bfloat16 modes the other float tensors (norms, biases, position tables)
are stored as that half type, while scalars and the int8 scales stay float32.
"""

import json
import os
import struct

import numpy as np

FLOAT32, INT8, INT16, INT32, FLOAT16, BFLOAT16 = range(6)
ITEM_SIZE = {FLOAT32: 4, INT8: 1, INT16: 2, INT32: 4, FLOAT16: 2, BFLOAT16: 2}
NUMPY_CODE = {
    np.dtype(np.float32): FLOAT32,
    np.dtype(np.int8): INT8,
    np.dtype(np.int16): INT16,
    np.dtype(np.int32): INT32,
    np.dtype(np.float16): FLOAT16,
}
STORAGE_TYPE = {FLOAT32: "<f4", INT8: "i1", INT16: "<i2", INT32: "<i4", FLOAT16: "<f2", BFLOAT16: "<u2"}

QUANTIZATIONS = ("none", "float32", "float16", "bfloat16", "int8", "int8_float32", "int8_float16", "int8_bfloat16",
                 "int16")


class BFloat16:
    """A bfloat16 tensor: the upper 16 bits of float32 values, kept as uint16 storage."""

    def __init__(self, bits):
        self.bits = np.ascontiguousarray(bits, dtype=np.uint16)

    @classmethod
    def from_float32(cls, values):
        """Round float32 values to bfloat16 (nearest, ties to even)."""
        raw = np.ascontiguousarray(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
        rounded = (raw + 0x7FFF + ((raw >> 16) & 1)) >> 16
        return cls(rounded.astype(np.uint16))

    def to_float32(self):
        return (self.bits.astype(np.uint32) << 16).view(np.float32)

    @property
    def shape(self):
        return self.bits.shape


def dtype_code(value):
    if isinstance(value, BFloat16):
        return BFLOAT16
    return NUMPY_CODE[np.asarray(value).dtype]


def payload(value):
    code = dtype_code(value)
    data = value.bits if code == BFLOAT16 else np.asarray(value)
    return np.ascontiguousarray(data, dtype=STORAGE_TYPE[code]).tobytes()


def shape_of(value):
    return tuple(value.shape) if isinstance(value, BFloat16) else np.asarray(value).shape


def encode_string(text):
    raw = text.encode("utf-8") + b"\0"
    return struct.pack("<H", len(raw)) + raw


def encode_model_bin(variables, aliases=None, binary_version=6, spec_name="TransformerSpec", revision=7):
    """Bytes of a model.bin with the given variables (name -> array) and aliases (name -> target)."""
    aliases = aliases or {}
    out = [struct.pack("<I", binary_version), encode_string(spec_name), struct.pack("<I", revision)]
    out.append(struct.pack("<I", len(variables)))
    for name in sorted(variables):
        value = variables[name]
        dims = shape_of(value)
        data = payload(value)
        out.append(encode_string(name))
        out.append(struct.pack("<B", len(dims)))
        out.append(b"".join(struct.pack("<I", d) for d in dims))
        out.append(struct.pack("<BI", dtype_code(value), len(data)))
        out.append(data)
    out.append(struct.pack("<I", len(aliases)))
    for name in sorted(aliases):
        out.append(encode_string(name) + encode_string(aliases[name]))
    return b"".join(out)


def read_model_bin(path):
    """Parse a version-6 model.bin back into (header, variables, aliases)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values[0] if len(values) == 1 else values

    def string():
        nonlocal pos
        length = take("<H")
        text = data[pos:pos + length - 1].decode("utf-8")
        pos += length
        return text

    version = take("<I")
    spec = string()
    revision = take("<I")
    variables = {}
    for _ in range(take("<I")):
        name = string()
        rank = take("<B")
        dims = tuple(take("<I") for _ in range(rank))
        code, size = take("<BI")
        raw = np.frombuffer(data[pos:pos + size], dtype=STORAGE_TYPE[code]).reshape(dims)
        pos += size
        variables[name] = BFloat16(raw.copy()) if code == BFLOAT16 else raw.copy()
    aliases = {}
    for _ in range(take("<I")):
        alias = string()
        aliases[alias] = string()
    if pos != len(data):
        raise ValueError("trailing bytes after the alias section")
    return {"binary_version": version, "spec": spec, "revision": revision}, variables, aliases


def is_quantizable(name):
    return name.endswith("weight")


def quantize_int8_rows(weight):
    """Per-row int8 quantization: returns (int8 values, float32 multipliers)."""
    w = np.asarray(weight, dtype=np.float32)
    amax = np.max(np.abs(w), axis=1)
    amax = np.where(amax == 0, np.float32(127), amax).astype(np.float32)
    scale = (np.float32(127) / amax).astype(np.float32)
    scaled = (w * scale[:, None]).astype(np.float32)
    return np.rint(scaled).astype(np.int8), scale


def quantize_int16(weight):
    """Whole-tensor int16 quantization: returns (int16 values, float32 scalar multiplier)."""
    w = np.asarray(weight, dtype=np.float32)
    amax = np.float32(np.max(np.abs(w)))
    scale = np.float32(2.0 ** 10) / amax if amax != 0 else np.float32(1)
    scaled = (w * scale).astype(np.float32)
    return np.clip(np.rint(scaled), -32768, 32767).astype(np.int16), np.float32(scale)


def quantize(variables, mode):
    """Store float variables as the given quantization mode does (see QUANTIZATIONS)."""
    if mode not in QUANTIZATIONS:
        raise ValueError("unknown quantization " + mode)
    result = {}
    for name, value in variables.items():
        array = np.asarray(value)
        is_float = array.dtype == np.float32
        if not is_float or array.ndim == 0 or mode in ("none", "float32"):
            result[name] = value
        elif mode.startswith("int8") and is_quantizable(name):
            result[name], result[name + "_scale"] = quantize_int8_rows(array)
        elif mode == "int16" and is_quantizable(name):
            result[name], result[name + "_scale"] = quantize_int16(array)
        elif mode in ("float16", "int8_float16"):
            result[name] = array.astype(np.float16)
        elif mode in ("bfloat16", "int8_bfloat16"):
            result[name] = BFloat16.from_float32(array)
        else:
            result[name] = value
    return result


def find_aliases(variables):
    """Group equal non-scalar tensors: the first name in code-point order stays, the others alias it."""
    kept = {}
    aliases = {}
    groups = {}
    for name in sorted(variables):
        value = np.asarray(variables[name])
        if value.ndim == 0:
            kept[name] = variables[name]
            continue
        key = (value.dtype.str, value.shape, value.tobytes())
        if key in groups:
            aliases[name] = groups[key]
        else:
            groups[key] = name
            kept[name] = variables[name]
    return kept, aliases


def default_config(family):
    """config.json contents the converters write for the two families."""
    if family == "m2m100":
        bos, start = "<s>", "</s>"
    elif family == "t5":
        bos, start = "<pad>", "<pad>"
    else:
        raise ValueError("unknown family " + family)
    return {
        "add_source_bos": False,
        "add_source_eos": False,
        "bos_token": bos,
        "decoder_start_token": start,
        "eos_token": "</s>",
        "layer_norm_epsilon": None,
        "multi_query_attention": False,
        "unk_token": "<unk>",
    }


def write_vocabulary(path_without_extension, tokens, form):
    if form == "json":
        with open(path_without_extension + ".json", "w", encoding="utf-8") as f:
            json.dump(list(tokens), f, ensure_ascii=False, indent=2)
            f.write("\n")
    elif form == "txt":
        with open(path_without_extension + ".txt", "w", encoding="utf-8", newline="") as f:
            f.write("".join(token + "\n" for token in tokens))
    else:
        raise ValueError("unknown vocabulary form " + form)


def write_model_dir(directory, variables, config, vocabulary, quantization="none",
                    vocabulary_form="json", source_vocabulary=None, detect_aliases=True, aliases=None):
    """Write a complete model directory.

    `variables` maps names to float32 arrays (weights) or scalars (attributes).  Equal tensors
    become aliases before quantization, as the converters do.  With `source_vocabulary` the
    directory gets separate source/target vocabularies instead of a shared one.
    """
    os.makedirs(directory, exist_ok=True)
    all_aliases = dict(aliases or {})
    if detect_aliases:
        variables, found = find_aliases(variables)
        all_aliases.update(found)
    stored = quantize(variables, quantization)
    with open(os.path.join(directory, "model.bin"), "wb") as f:
        f.write(encode_model_bin(stored, all_aliases))
    with open(os.path.join(directory, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2, sort_keys=True)
        f.write("\n")
    for stale in ("shared_vocabulary", "source_vocabulary", "target_vocabulary"):
        for ext in (".json", ".txt"):
            path = os.path.join(directory, stale + ext)
            if os.path.exists(path):
                os.remove(path)
    if source_vocabulary is None:
        write_vocabulary(os.path.join(directory, "shared_vocabulary"), vocabulary, vocabulary_form)
    else:
        write_vocabulary(os.path.join(directory, "source_vocabulary"), source_vocabulary, vocabulary_form)
        write_vocabulary(os.path.join(directory, "target_vocabulary"), vocabulary, vocabulary_form)

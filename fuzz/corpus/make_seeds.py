#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets that take structured or binary inputs:
fuzz_frame_loop, fuzz_voxsplit_request, fuzz_model_loader and fuzz_settings.

Run from anywhere: python3 fuzz/corpus/make_seeds.py. Inputs that a long fuzz run found are kept
beside these as "regression_*" files; the loader's regression cases are also written here, so that
each finding has a readable description.
"""

import json
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "engine", "tools"))
import ct2_writer  # noqa: E402


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data.encode("utf-8") if isinstance(data, str) else data)


# ---- fuzz_frame_loop: a flags byte (1 fail, 2 ignore cancellation, 4 hold), then standard input ----

HELLO = '{"type":"hello","protocolVersion":1}\n'


def translate(request_id, groups, source="en", target="de"):
    frame = {"type": "translate", "requestId": request_id, "sourceLanguage": source, "targetLanguage": target,
             "groups": [{"id": group_id, "text": text} for group_id, text in groups]}
    return json.dumps(frame, ensure_ascii=False, separators=(",", ":")) + "\n"


def frame_loop_seeds():
    two_groups = [(1, "Hello"), (2, "Grüße, 世界 \"quoted\"\n")]
    seeds = {
        "session": HELLO + '{"type":"health"}\n' + translate("r1", two_groups) + '{"type":"shutdown"}\n',
        "hold_and_cancel": HELLO + translate("r1", two_groups) + '{"type":"cancel","requestId":"r1"}\n'
        + translate("r2", [(7, "x")]),
        "failing": HELLO + translate("r1", two_groups),
        "ignore_cancel": HELLO + translate("a", two_groups) + '{"type":"cancel","requestId":"a"}\n',
        "health_before_hello": '{"type":"health"}\n',
        "wrong_version": '{"type":"hello","protocolVersion":2}\n{"type":"health"}\n',
        "crlf_no_final_newline": HELLO.replace("\n", "\r\n") + '{"type":"shutdown"}',
        "duplicate_group_id": HELLO + translate("r1", [(1, "a"), (1, "b")]),
        "reused_request_id": HELLO + translate("r1", [(1, "a")]) + translate("r1", [(1, "b")]),
        "empty_groups_extra_members": HELLO.replace("}", ',"extra":[1,{"x":null}]}') + translate("r", []),
        "blank_line": HELLO + "   \n",
    }
    flags = {"hold_and_cancel": 4, "failing": 1, "ignore_cancel": 2}
    for name, text in seeds.items():
        write("fuzz_frame_loop", name, bytes([flags.get(name, 0)]) + text.encode("utf-8"))


# ---- fuzz_voxsplit_request: request line, u16 script length, library script, WAV file ----

def wav(samples, tag=3, channels=1, rate=16000, bits=32):
    data = np.asarray(samples, dtype="<f4").tobytes() if bits == 32 else np.zeros(len(samples), "<i2").tobytes()
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def request(kind, **members):
    frame = {"type": kind, "version": 2, "backend": "vulkan", **members}
    return json.dumps(frame, separators=(",", ":")) + "\n"


def voxsplit_seeds():
    tone = 0.3 * np.sin(np.arange(1600) * 0.05)
    diarize = request("diarize", audioPath="@AUDIO", modelPath="@MODEL")
    cases = {
        "health": (request("health"), "", b""),
        "probe": (request("probe"), "", b""),
        "diarize": (diarize, "active 0 2 7\nactive 1 5 9\n", wav(tone)),
        "diarize_at_finish": (diarize, "produce at_finish\n", wav(tone)),
        "diarize_half_then_short": (diarize, "produce fraction 0.5\nfinal_delta -1\n", wav(tone)),
        "diarize_bad_probability": (diarize, "value 3 2 nan\n", wav(tone)),
        "diarize_window_after_frames": (diarize, "start_value 5\n", wav(tone)),
        "diarize_four_speakers": (diarize, "speakers 4\n", wav(tone)),
        "diarize_pcm16": (diarize, "", wav(tone, tag=1, bits=16)),
        "relative_path": (request("diarize", audioPath="a.wav", modelPath="@MODEL"), "", wav(tone)),
        "no_newline": (request("health").rstrip("\n"), "", b""),
    }
    for name, (line, script, audio) in cases.items():
        raw = script.encode()
        write("fuzz_voxsplit_request", name, line.encode() + struct.pack("<H", len(raw)) + raw + audio)


# ---- fuzz_model_loader: flags byte, u16 config size, u16 vocabulary size, config, vocabulary, model.bin ----

def model_loader_seeds():
    rng = np.random.default_rng(12)
    weight = rng.standard_normal((4, 6)).astype(np.float32)
    quantized, scale = ct2_writer.quantize_int8_rows(weight)
    int16_weight, int16_scale = ct2_writer.quantize_int16(weight)
    variables = {
        "encoder/layer_0/ffn/linear_0/weight": quantized,
        "encoder/layer_0/ffn/linear_0/weight_scale": scale,
        "encoder/layer_0/ffn/linear_1/weight": int16_weight,
        "encoder/layer_0/ffn/linear_1/weight_scale": int16_scale,
        "encoder/layer_0/ffn/linear_0/bias": rng.standard_normal(4).astype(np.float16),
        "decoder/embeddings_0/weight": ct2_writer.BFloat16.from_float32(weight),
        "decoder/projection/weight": weight,
        "num_heads": np.int8(2),
        "unk_token": np.frombuffer(b"<unk>", dtype=np.int8),
    }
    aliases = {"decoder/projection_alias/weight": "decoder/projection/weight"}
    config = json.dumps({"add_source_bos": False, "add_source_eos": False, "bos_token": "<s>",
                         "decoder_start_token": "</s>", "eos_token": "</s>", "layer_norm_epsilon": 1e-6,
                         "unk_token": "<unk>"}).encode()
    tokens = ["<s>", "</s>", "<unk>", "▁a", "é", "世界"]
    vocabularies = {False: json.dumps(tokens, ensure_ascii=False).encode(), True: "\n".join(tokens).encode()}
    models = {
        "current": ct2_writer.encode_model_bin(variables, aliases),
        "legacy_v5": ct2_writer.encode_model_bin({k: v for k, v in variables.items()
                                                  if not isinstance(v, ct2_writer.BFloat16)},
                                                 aliases, binary_version=5, revision=4),
    }
    for compute in range(4):
        for text in (False, True):
            for name, model in models.items():
                vocabulary = vocabularies[text]
                seed = (bytes([compute | (4 if text else 0)]) + struct.pack("<HH", len(config), len(vocabulary))
                        + config + vocabulary + model)
                write("fuzz_model_loader", "%s_compute%d_%s" % (name, compute, "txt" if text else "json"), seed)


def loader_seed(model, compute=1, config=b"", vocabulary=b'["<unk>"]'):
    return bytes([compute]) + struct.pack("<HH", len(config), len(vocabulary)) + config + vocabulary + model


def raw_variable(name, dims, code, payload):
    return (ct2_writer.encode_string(name) + struct.pack("<B", len(dims)) + b"".join(struct.pack("<I", d) for d in dims)
            + struct.pack("<BI", code, len(payload)) + payload)


def raw_model(records, count=None):
    header = struct.pack("<I", 6) + ct2_writer.encode_string("TransformerSpec") + struct.pack("<I", 7)
    return header + struct.pack("<I", len(records) if count is None else count) + b"".join(records) + struct.pack("<I", 0)


def model_loader_regressions():
    nan_rows = np.array([[np.nan, 1.0], [1e-45, 0.0]], dtype=np.float32)
    cases = {
        # 2^32 - 1 variables claimed by a file of a few bytes: nothing may be reserved for them
        "regression_variable_count": raw_model([], count=0xFFFFFFFF),
        # dimensions whose product wraps to zero bytes in 64 bits
        "regression_wrapping_shape": raw_model([raw_variable("w/weight", [0x10000] * 4, 0, b"")]),
        # no elements but 2^32 - 1 rows, which int8 quantization would allocate a scale for
        "regression_empty_rows": raw_model([raw_variable("w/weight", [0xFFFFFFFF, 0], 0, b"")]),
        # a payload of 4 GiB - 1 bytes in a file of a hundred
        "regression_payload_beyond_file": raw_model([raw_variable("w", [0x3FFFFFFF], 0, b"")])[:-4]
        .replace(struct.pack("<BI", 0, 0), struct.pack("<BI", 0, 0xFFFFFFFC)),
        # not-a-number and a row too small for 127 / amax to be finite, quantized to int8
        "regression_nonfinite_weight": raw_model([raw_variable("w/weight", [2, 2], 0, nan_rows.tobytes())]),
        # an int8 weight of 3 rows with 2 scales, converted to float32
        "regression_short_scale": raw_model([raw_variable("w/weight", [3, 2], 1, bytes(6)),
                                             raw_variable("w/weight_scale", [2], 0, bytes(8))]),
    }
    for name, model in cases.items():
        write("fuzz_model_loader", name, loader_seed(model, compute=2 if name == "regression_short_scale" else 1))


# ---- fuzz_settings: the settings file as shipped ----

def settings_seeds():
    with open(os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith"), "rb") as shipped:
        write("fuzz_settings", "speech-activity.vocalith", shipped.read())


if __name__ == "__main__":
    frame_loop_seeds()
    voxsplit_seeds()
    model_loader_seeds()
    model_loader_regressions()
    settings_seeds()

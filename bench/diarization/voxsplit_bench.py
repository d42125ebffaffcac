#!/usr/bin/env python3
"""Runs voxsplit with the vocalith library on long WAV files (10 minutes, 1 hour and the 4-hour
limit of 230 400 000 samples) and prints wall time, CPU time, real-time factor and peak resident
memory. On a busy machine the CPU time is the steadier figure.

    bench/diarization/voxsplit_bench.py [BUILD_DIR] [AUDIO_DIR]

BUILD_DIR defaults to build/release; the files are generated once into AUDIO_DIR (default
BUILD_DIR/bench-audio) and reused while their size is right. Needs only the standard library.
"""
import array
import json
import math
import os
import random
import struct
import subprocess
import sys
import time

SAMPLE_RATE = 16000
PIECE = 435200  # one push of the worker: 27.2 seconds
LENGTHS = [("10 min", 600 * SAMPLE_RATE), ("1 h", 3600 * SAMPLE_RATE), ("4 h", 230_400_000)]
TARGET_RSS_MIB = 32
TARGET_4H_SECONDS = 60


def speech_like_piece():
    """27.2 s of quiet noise with tone bursts of 0.6 to 3 s (two pitches), a stand-in for talk."""
    rng = random.Random(2024)
    samples = array.array("f", (rng.uniform(-0.002, 0.002) for _ in range(PIECE)))
    t = 0.3
    pitch = 180.0
    while t < PIECE / SAMPLE_RATE - 3.5:
        length = rng.uniform(0.6, 3.0)
        first, last = int(t * SAMPLE_RATE), int((t + length) * SAMPLE_RATE)
        step = 2.0 * math.pi * pitch / SAMPLE_RATE
        for i in range(first, last):
            samples[i] += 0.25 * math.sin(step * i)
        t += length + rng.uniform(0.2, 1.0)
        pitch = 300.0 if pitch == 180.0 else 180.0
    return samples.tobytes()


def wave_header(sample_count):
    data_size = sample_count * 4
    fmt = struct.pack("<HHIIHH", 3, 1, SAMPLE_RATE, SAMPLE_RATE * 4, 4, 32)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + data_size) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_size))


def make_wave(path, sample_count, piece):
    header = wave_header(sample_count)
    if os.path.exists(path) and os.path.getsize(path) == len(header) + sample_count * 4:
        return
    with open(path + ".part", "wb") as out:
        out.write(header)
        remaining = sample_count
        while remaining > 0:
            count = min(remaining, PIECE)
            out.write(piece[: count * 4])
            remaining -= count
    os.replace(path + ".part", path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release"))
    audio_dir = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "bench-audio"))
    voxsplit = os.path.join(build, "diarization", "voxsplit")
    settings = os.path.join(root, "vocalith", "settings", "speech-activity.vocalith")
    os.makedirs(audio_dir, exist_ok=True)

    piece = speech_like_piece()
    print(f"voxsplit: {voxsplit}")
    print(f"{'audio':>8} {'samples':>12} {'wall s':>8} {'cpu s':>8} {'x real time':>12} {'peak RSS MiB':>13} "
          f"{'progress':>9} {'turns':>7}")
    failures = []
    for name, sample_count in LENGTHS:
        path = os.path.join(audio_dir, f"voxsplit-{sample_count}.wav")
        make_wave(path, sample_count, piece)
        output, status, wall, cpu, peak_kib = measure(voxsplit, path, settings)
        lines = output.splitlines()
        progress = sum(1 for line in lines if '"type":"progress"' in line)
        turns = lines[-1].count('"speaker":') if lines else 0
        seconds = sample_count / SAMPLE_RATE
        peak_mib = peak_kib / 1024
        print(f"{name:>8} {sample_count:>12} {wall:>8.2f} {cpu:>8.2f} {seconds / wall:>12.0f} {peak_mib:>13.1f} "
              f"{progress:>9} {turns:>7}")
        if status != 0 or not lines or '"type":"result"' not in lines[-1]:
            failures.append(f"{name}: exit status {status}, last frame {lines[-1] if lines else '(none)'}")
        if peak_mib >= TARGET_RSS_MIB:
            failures.append(f"{name}: peak RSS {peak_mib:.1f} MiB is not under {TARGET_RSS_MIB} MiB")
        if sample_count == 230_400_000 and wall >= TARGET_4H_SECONDS:
            failures.append(f"{name}: {wall:.1f} s is not under {TARGET_4H_SECONDS} s")
    for failure in failures:
        print("MISSED:", failure)
    return 1 if failures else 0


def measure(voxsplit, audio, settings):
    """Runs one diarize request; returns output, exit status, wall and CPU seconds and peak RSS in KiB."""
    request = json.dumps({"type": "diarize", "version": 2, "backend": "vulkan",
                          "audioPath": audio, "modelPath": settings}, separators=(",", ":")) + "\n"
    read_end, write_end = os.pipe()
    out_read, out_write = os.pipe()
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.dup2(read_end, 0)
        os.dup2(out_write, 1)
        for fd in (read_end, write_end, out_read, out_write):
            os.close(fd)
        os.execv(voxsplit, [voxsplit])
    os.close(read_end)
    os.close(out_write)
    os.write(write_end, request.encode())
    os.close(write_end)
    chunks = []
    while True:
        chunk = os.read(out_read, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(out_read)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return (b"".join(chunks).decode(), os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime,
            usage.ru_maxrss)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs both workers on fixed workloads with the C library's allocator and with mimalloc and jemalloc
from Debian preloaded into the worker process, and prints wall time, CPU time and peak resident memory
of the worker, best of REPEATS runs each.

    bench/allocators/compare_allocators.py [BUILD_DIR]

verbator --fixture: 64 translate requests of about 1 MiB of mixed-script groups, 4 at a time, then 4000
single-group requests one after another. voxsplit: one diarize request of a 10-minute file through the
vocalith library. Needs only the standard library (and the allocator packages).
"""
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "diarization"))
import voxsplit_bench  # noqa: E402

LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu"
ALLOCATORS = [("glibc", None), ("mimalloc", "libmimalloc.so.2"), ("jemalloc", "libjemalloc.so.2")]
REPEATS = 3
TEXTS = ["The quick brown fox jumps over the lazy dog. ", "Grüße aus München, schöne Straße. ",
         "日本語のテキストです。", "中文文本翻译测试。", "She said \"hello\"\nand left. ", "한국어 문장입니다. "]


def translate_frame(request_id, group_count, fragments):
    groups = [{"id": i, "text": "".join(TEXTS[(i + k) % len(TEXTS)] for k in range(fragments))}
              for i in range(group_count)]
    return json.dumps({"type": "translate", "requestId": request_id, "sourceLanguage": "en",
                       "targetLanguage": "de", "groups": groups}, ensure_ascii=False,
                      separators=(",", ":")).encode() + b"\n"


class Worker:
    """A verbator process on pipes; final frames are counted as they arrive."""

    def __init__(self, program, arguments, preload):
        environment = dict(os.environ)
        if preload:
            environment["LD_PRELOAD"] = os.path.join(LIBRARY_DIR, preload)
        in_read, self.input = os.pipe()
        self.output, out_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            os.dup2(in_read, 0)
            os.dup2(out_write, 1)
            for fd in (in_read, self.input, self.output, out_write):
                os.close(fd)
            os.execve(program, [program] + arguments, environment)
        os.close(in_read)
        os.close(out_write)
        self.finals = 0
        self.condition = threading.Condition()
        self.reader = threading.Thread(target=self.read_frames)
        self.reader.start()

    def read_frames(self):
        with os.fdopen(self.output, "rb", buffering=1 << 20) as frames:
            for line in frames:
                if line.startswith((b'{"type":"result"', b'{"type":"error"', b'{"type":"cancelled"')):
                    with self.condition:
                        self.finals += 1
                        self.condition.notify()

    def send(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.input, view):]

    def await_finals(self, count):
        with self.condition:
            self.condition.wait_for(lambda: self.finals >= count)

    def finish(self):
        self.send(b'{"type":"shutdown"}\n')
        os.close(self.input)
        self.reader.join()
        _, status, usage = os.wait4(self.pid, 0)
        return os.waitstatus_to_exitcode(status), usage


def run_verbator(verbator, preload, large, small, log_path):
    start = time.perf_counter()
    worker = Worker(verbator, [f"--log-path={log_path}", "--fixture"], preload)
    worker.send(b'{"type":"hello","protocolVersion":1}\n')
    sent = 0
    for batch in range(0, len(large), 4):
        for frame in large[batch:batch + 4]:
            worker.send(frame)
            sent += 1
        worker.await_finals(sent)
    for frame in small:
        worker.send(frame)
        sent += 1
        worker.await_finals(sent)
    status, usage = worker.finish()
    return status, time.perf_counter() - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def run_voxsplit(voxsplit, preload, audio, settings):
    saved = os.environ.get("LD_PRELOAD")
    if preload:
        os.environ["LD_PRELOAD"] = os.path.join(LIBRARY_DIR, preload)
    try:
        start_cpu = os.times()
        output, status, wall, peak_kib = voxsplit_bench.measure(voxsplit, audio, settings)
        end_cpu = os.times()
    finally:
        os.environ.pop("LD_PRELOAD", None)
        if saved is not None:
            os.environ["LD_PRELOAD"] = saved
    ok = status == 0 and '"type":"result"' in output.splitlines()[-1]
    cpu = (end_cpu.children_user - start_cpu.children_user) + (end_cpu.children_system - start_cpu.children_system)
    return (0 if ok else 1), wall, cpu, peak_kib


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    verbator = os.path.join(build, "translation", "verbator")
    voxsplit = os.path.join(build, "diarization", "voxsplit")
    settings = os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith")
    audio_dir = os.path.join(build, "bench-audio")
    os.makedirs(audio_dir, exist_ok=True)
    audio = os.path.join(audio_dir, "allocators-600s.wav")
    voxsplit_bench.make_wave(audio, 600 * voxsplit_bench.SAMPLE_RATE, voxsplit_bench.speech_like_piece())
    large = [translate_frame(f"large-{i}", 2000, 12) for i in range(64)]
    small = [translate_frame(f"small-{i}", 1, 2) for i in range(4000)]
    log_path = os.path.join(audio_dir, "allocators-verbator.log")

    print(f"{'worker':>9} {'allocator':>10} {'wall s':>8} {'cpu s':>8} {'peak RSS MiB':>13}")
    failures = 0
    for name, runner in (("verbator", lambda preload: run_verbator(verbator, preload, large, small, log_path)),
                         ("voxsplit", lambda preload: run_voxsplit(voxsplit, preload, audio, settings))):
        for allocator, preload in ALLOCATORS:
            runs = [runner(preload) for _ in range(REPEATS)]
            failures += sum(1 for run in runs if run[0] != 0)
            best = min(runs, key=lambda run: run[1])
            print(f"{name:>9} {allocator:>10} {best[1]:>8.3f} {best[2]:>8.3f} {best[3] / 1024:>13.1f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

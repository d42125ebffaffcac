#!/usr/bin/env python3
"""Runs both workers on fixed workloads with each allocator: the C library's, the same without its fast
bins, and mimalloc and jemalloc from Debian preloaded into the worker process. Prints the worker's wall
time, CPU time and peak resident memory from the run of least CPU time out of REPEATS.

    bench/allocators/compare_allocators.py [BUILD_DIR]

verbator --fixture: 8 translate requests of nearly 16 MiB (the frame limit) of mixed-script groups,
2 at a time, then 4000 single-group requests one after another. voxsplit: one diarize request of a 1-hour file through the
vocalith library (the file of voxsplit_bench.py, generated once). Needs GNU time (/usr/bin/time).
"""
import json
import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "diarization"))
import voxsplit_bench  # noqa: E402

LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu"
# Name and the environment that selects the allocator. "glibc-nofast" is the C library's allocator without
# its fast bins, whose consolidation dominates freeing a large parsed frame.
ALLOCATORS = [("glibc", {}), ("glibc-nofast", {"GLIBC_TUNABLES": "glibc.malloc.mxfast=0"}),
              ("mimalloc", {"LD_PRELOAD": os.path.join(LIBRARY_DIR, "libmimalloc.so.2")}),
              ("jemalloc", {"LD_PRELOAD": os.path.join(LIBRARY_DIR, "libjemalloc.so.2")})]
REPEATS = 5
LARGE_AT_A_TIME = 2
TEXTS = ["The quick brown fox jumps over the lazy dog. ", "Grüße aus München, schöne Straße. ",
         "日本語のテキストです。", "中文文本翻译测试。", "She said \"hello\"\nand left. ", "한국어 문장입니다. "]


def environment(allocator):
    return {**os.environ, **allocator}


def timed(command, usage_file):
    """The command under GNU time, which writes "elapsed user system peak-KiB" of it to usage_file.
    (The rusage of a child of this Python process would count the interpreter's memory.)"""
    return ["/usr/bin/time", "-f", "%e %U %S %M", "-o", usage_file] + command


def read_usage(usage_file):
    with open(usage_file) as usage:
        elapsed, user, system, peak_kib = usage.read().split()[-4:]
    return float(elapsed), float(user) + float(system), int(peak_kib)


def translate_frame(request_id, group_count, fragments):
    groups = [{"id": i, "text": "".join(TEXTS[(i + k) % len(TEXTS)] for k in range(fragments))}
              for i in range(group_count)]
    return json.dumps({"type": "translate", "requestId": request_id, "sourceLanguage": "en",
                       "targetLanguage": "de", "groups": groups}, ensure_ascii=False,
                      separators=(",", ":")).encode() + b"\n"


class Worker:
    """A verbator process on pipes; final frames are counted as they arrive."""

    def __init__(self, command, chosen):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=environment(chosen))
        self.finals = 0
        self.condition = threading.Condition()
        self.reader = threading.Thread(target=self.read_frames)
        self.reader.start()

    def read_frames(self):
        for line in self.process.stdout:
            if line.startswith((b'{"type":"result"', b'{"type":"error"', b'{"type":"cancelled"')):
                with self.condition:
                    self.finals += 1
                    self.condition.notify()

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def await_finals(self, count):
        with self.condition:
            self.condition.wait_for(lambda: self.finals >= count)

    def finish(self):
        self.send(b'{"type":"shutdown"}\n')
        self.process.stdin.close()
        self.reader.join()
        return self.process.wait()


def run_verbator(verbator, chosen, large, small, work_dir):
    usage_file = os.path.join(work_dir, "verbator.usage")
    worker = Worker(timed([verbator, "--log-path=" + os.path.join(work_dir, "verbator.log"), "--fixture"],
                          usage_file), chosen)
    worker.send(b'{"type":"hello","protocolVersion":1}\n')
    sent = 0
    for batch in range(0, len(large), LARGE_AT_A_TIME):
        for frame in large[batch:batch + LARGE_AT_A_TIME]:
            worker.send(frame)
            sent += 1
        worker.await_finals(sent)
    for frame in small:
        worker.send(frame)
        sent += 1
        worker.await_finals(sent)
    status = worker.finish()
    return (status, *read_usage(usage_file))


def run_voxsplit(voxsplit, chosen, audio, settings, work_dir):
    usage_file = os.path.join(work_dir, "voxsplit.usage")
    request = json.dumps({"type": "diarize", "version": 2, "backend": "vulkan", "audioPath": audio,
                          "modelPath": settings}, separators=(",", ":")).encode() + b"\n"
    process = subprocess.run(timed([voxsplit], usage_file), input=request, stdout=subprocess.PIPE,
                             env=environment(chosen), check=False)
    ok = process.returncode == 0 and b'"type":"result"' in process.stdout.splitlines()[-1]
    return (0 if ok else 1, *read_usage(usage_file))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    verbator = os.path.join(build, "translation", "verbator")
    voxsplit = os.path.join(build, "diarization", "voxsplit")
    settings = os.path.join(ROOT, "vocalith", "settings", "speech-activity.vocalith")
    audio_dir = os.path.join(build, "bench-audio")
    os.makedirs(audio_dir, exist_ok=True)
    audio = os.path.join(audio_dir, f"voxsplit-{3600 * voxsplit_bench.SAMPLE_RATE}.wav")
    voxsplit_bench.make_wave(audio, 3600 * voxsplit_bench.SAMPLE_RATE, voxsplit_bench.speech_like_piece())
    large = [translate_frame(f"large-{i}", 39000, 12) for i in range(8)]  # 16.5 MB each
    small = [translate_frame(f"small-{i}", 1, 2) for i in range(4000)]

    print(f"{'worker':>9} {'allocator':>12} {'wall s':>8} {'cpu s':>8} {'peak RSS MiB':>13}", flush=True)
    failures = 0
    for name, runner in (("verbator", lambda chosen: run_verbator(verbator, chosen, large, small, audio_dir)),
                         ("voxsplit", lambda chosen: run_voxsplit(voxsplit, chosen, audio, settings, audio_dir))):
        for allocator, chosen in ALLOCATORS:
            runs = [runner(chosen) for _ in range(REPEATS)]
            failures += sum(1 for run in runs if run[0] != 0)
            best = min(runs, key=lambda run: run[2])  # least CPU time: the machine may be shared
            print(f"{name:>9} {allocator:>12} {best[1]:>8.3f} {best[2]:>8.3f} {best[3] / 1024:>13.1f}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

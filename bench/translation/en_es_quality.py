#!/usr/bin/python3
"""Translation quality and speed of English->Spanish models, decoded by the C++ engine (beam 5).

Usage: bench/translation/en_es_quality.py [--build DIR] [--speed] [MODEL_DIR ...]
       (default: build/release and the bundled model tests/data/models/m2m100-en-es)

For each model, sends two held-out sets to `verbator --engine=ctranslate2` in one translate request:
- the test set (bench/translation/en_es_test.en, WordNet and Bible sentences; the teacher's translations in
  .es, written by `engine/tools/en_es_teacher.py < en_es_test.en > en_es_test.es`);
- the everyday set (engine/tools/en_es_everyday_heldout.txt, written by hand; its references are made
  here by the teacher, en_es_teacher.py).
Neither is ever trained on.  --tuning WORK scores instead the training's validation pairs (WORK/valid.en and
valid.es of train_en_es.py) and, where the corpus has them, its development pairs (WORK/dev.en and dev.es: GCIDE
definitions, never trained on), to choose between candidate models before measuring one on the held-out sets.
Prints chrF and BLEU against the teacher (chrF also over the sentences whose every word the teacher knows: it
copies the others, so a model that translates them loses chrF for it), the stutters (a word three times
in a row, or a pair of words repeated back to back), the English words left where the teacher translates
them (and how many of those outputs keep only names, capitalised inside the source sentence), the outputs
that reach the decoding limit, and every everyday sentence beside its translation.

--speed adds engine throughput (bench_engine_translate, int8, beam 5, 64 test sentences) at batch 1 and
8 with 1 and 2 intra-op threads: target tokens/s, sentences/s and peak memory per model.

--guard ngram=N and --guard penalty=P (repeatable) decode both sets again with the engine's repetition
controls (no_repeat_ngram_size, repetition_penalty), which the translation worker leaves off, beside the
same decoding without them (bench_engine_translate, one sentence at a time, beam 5).
"""

import argparse
import json
import os
import platform
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOLS = os.path.join(ROOT, "engine", "tools")
sys.path.insert(0, TOOLS)

import en_es_metrics  # noqa: E402
import en_es_teacher  # noqa: E402
import sentencepiece  # noqa: E402

DECODING_LIMIT = 256  # the engine's max_decoding_length, counted with the language token
BUNDLED = os.path.join(ROOT, "tests", "data", "models", "m2m100-en-es")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def translate(verbator, model, texts, log_path):
    """Translations of texts in one translate request, and the seconds it took."""
    worker = subprocess.Popen([verbator, "--engine=ctranslate2", "--model-path=" + model,
                               "--tokenizer-path=" + os.path.join(model, "sentencepiece.model"),
                               "--language-map=en=en", "--language-map=es=es", "--log-path=" + log_path],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")

    def send(frame):
        worker.stdin.write(json.dumps(frame, ensure_ascii=False) + "\n")
        worker.stdin.flush()

    send({"type": "hello", "protocolVersion": 1})
    worker.stdout.readline()
    start = time.monotonic()
    send({"type": "translate", "requestId": "quality", "sourceLanguage": "en", "targetLanguage": "es",
          "groups": [{"id": i, "text": text} for i, text in enumerate(texts)]})
    while True:
        frame = json.loads(worker.stdout.readline())
        if frame["type"] != "progress":
            break
    seconds = time.monotonic() - start
    send({"type": "shutdown"})
    worker.stdin.close()
    worker.wait()
    if frame["type"] != "result":
        sys.exit("verbator answered %s" % json.dumps(frame))
    return [group["text"] for group in sorted(frame["groups"], key=lambda g: g["id"])], seconds


def words(text):
    return re.findall(r"\w+", text.casefold())


def stutter(text):
    """The repeated words when a word comes three times in a row or a word pair twice back to back."""
    w = words(text)
    for i in range(len(w) - 2):
        if w[i] == w[i + 1] == w[i + 2]:
            return " ".join(w[i:i + 3])
    for i in range(len(w) - 3):
        if w[i:i + 2] == w[i + 2:i + 4] and w[i] != w[i + 1]:
            return " ".join(w[i:i + 4])
    return None


def english_left(source, output, reference):
    """Words of three letters or more copied from the source that the teacher's translation does not keep."""
    return sorted(en_es_metrics.copied_words(source, output) - set(words(reference)))


def names(source):
    """Words capitalised inside the source sentence (not its first word): mostly names, which the teacher
    often translates word for word ("Mark" -> "Marca", "Cape Cod" -> "Bacalao de Cabo")."""
    return {w.casefold() for w in re.findall(r"\w+", source)[1:] if w[0].isupper()}


def score(name, sources, outputs, references, known):
    stutters = [(s, o, stutter(o)) for s, o in zip(sources, outputs) if stutter(o)]
    left = [(s, o, english_left(s, o, r)) for s, o, r in zip(sources, outputs, references)]
    left = [item for item in left if item[2]]
    names_only = sum(1 for s, _, words_left in left if set(words_left) <= names(s))
    known_pairs = [(o, r) for o, r, k in zip(outputs, references, known) if k]
    return {"set": name, "sentences": len(sources), "chrF": en_es_metrics.chrf(outputs, references),
            "BLEU": en_es_metrics.bleu(outputs, references), "stutters": stutters, "english": left,
            "names only": names_only, "known": len(known_pairs),
            "known chrF": en_es_metrics.chrf(*zip(*known_pairs)) if known_pairs else 0.0}


def quality(verbator, model, sets):
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(model, "sentencepiece.model"))
    texts = [s for _, sources, _, _ in sets for s in sources]
    with tempfile.TemporaryDirectory() as work:
        outputs, seconds = translate(verbator, model, texts, os.path.join(work, "verbator.log"))
    results, start = [], 0
    for name, sources, references, known in sets:
        results.append(score(name, sources, outputs[start:start + len(sources)], references, known))
        results[-1]["outputs"] = outputs[start:start + len(sources)]
        start += len(sources)
    at_limit = [(s, o) for s, o in zip(texts, outputs) if len(sp.encode(o)) + 1 >= DECODING_LIMIT]
    return results, at_limit, len(texts) / seconds


def speed(build, model, work):
    """Engine figures for int8, batch 1 and 8, threads 1 and 2."""
    subprocess.run([sys.executable, os.path.join(TOOLS, "make_en_es_bench_inputs.py"), work, model], check=True)
    rows = []
    for threads in (1, 2):
        for batch in (1, 8):
            line = subprocess.run([os.path.join(build, "bench", "engine", "bench_engine_translate"), work, "int8",
                                   str(batch), "2", str(threads)], check=True, capture_output=True,
                                  text=True).stdout.strip().splitlines()[-1]
            figures = dict(item.split("=", 1) for item in line.split())
            rows.append((threads, batch, float(figures["tokens_per_second"]), float(figures["sentences_per_second"]),
                         float(figures["peak_memory_mib"])))
    return rows


def guarded(build, model, sets, guard, work):
    """Scores of both sets decoded by the engine with one repetition control ("off" for none)."""
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(model, "sentencepiece.model"))
    subprocess.run([sys.executable, os.path.join(TOOLS, "make_en_es_bench_inputs.py"), work, model, "--count", "0"],
                   check=True)
    texts = [s for _, sources, _, _ in sets for s in sources]
    with open(os.path.join(work, "bench_sources.txt"), "w", encoding="utf-8") as f:
        f.write("".join(" ".join(sp.encode(t, out_type=str) + ["</s>", "__en__"]) + "\n" for t in texts))
    env = dict(os.environ, BENCH_OUTPUT=os.path.join(work, "hypotheses.txt"))
    if guard != "off":
        name, value = guard.split("=", 1)
        env[{"ngram": "BENCH_NO_REPEAT_NGRAM_SIZE", "penalty": "BENCH_REPETITION_PENALTY"}[name]] = value
    subprocess.run([os.path.join(build, "bench", "engine", "bench_engine_translate"), work, "int8", "1", "0", "1"],
                   env=env, check=True, capture_output=True)
    with open(os.path.join(work, "hypotheses.txt"), encoding="utf-8") as f:
        outputs = [sp.decode([piece for piece in line.split() if piece != "__es__"]) for line in f]
    results, start = [], 0
    for name, sources, references, known in sets:
        results.append(score(name, sources, outputs[start:start + len(sources)], references, known))
        start += len(sources)
    return results


def cpu_name():
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        info = f.read()
    model = re.search(r"model name\s*:\s*(.*)", info)
    flags = set(re.search(r"flags\s*:\s*(.*)", info).group(1).split())
    wanted = ["sse4_2", "avx", "avx2", "fma", "f16c", "avx512f", "avx512bw", "avx512_vnni", "avx_vnni", "amx_int8"]
    return "%s (%s; %d cores)" % (model.group(1) if model else platform.processor(),
                                   " ".join(f for f in wanted if f in flags), os.cpu_count())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--speed", action="store_true")
    parser.add_argument("--show", type=int, default=1000, help="everyday sentences to print per model")
    parser.add_argument("--guard", action="append", default=[], help="ngram=N or penalty=P")
    parser.add_argument("--tuning", metavar="WORK", help="the validation pairs of WORK instead of the held-out sets")
    parser.add_argument("models", nargs="*")
    args = parser.parse_args()
    if args.models and os.path.exists(os.path.join(args.models[0], "translation", "verbator")):
        args.build = args.models.pop(0)  # the older form: build directory first
    args.models = args.models or [BUNDLED]
    verbator = os.path.join(args.build, "translation", "verbator")
    test_sources = read_lines(os.path.join(HERE, "en_es_test.en"))
    test_references = read_lines(os.path.join(HERE, "en_es_test.es"))
    everyday = read_lines(os.path.join(TOOLS, "en_es_everyday_heldout.txt"))
    if args.tuning:
        sets = [("%s (tuning)" % title, read_lines(os.path.join(args.tuning, name + ".en")),
                 read_lines(os.path.join(args.tuning, name + ".es")))
                for name, title in (("valid", "validation"), ("dev", "development"))
                if os.path.exists(os.path.join(args.tuning, name + ".en"))]
    else:
        sets = [("test (WordNet, Bible)", test_sources, test_references),
                ("everyday", everyday, en_es_teacher.translate(everyday))]
    # The teacher copies the words it does not know, so a model that translates them loses chrF against it:
    # chrF is also given over the sentences whose every word the teacher knows.
    sets = [(name, sources, references, [not words for words in en_es_teacher.unknown_words(sources)])
            for name, sources, references in sets]

    print("CPU: %s" % cpu_name())
    table = []
    for model in args.models:
        results, at_limit, rate = quality(verbator, model, sets)
        table.append((model, results, at_limit, rate))
        print("\nmodel %s: %.1f sentences/s through verbator (beam 5)" % (model, rate))
        for r in results:
            for source, output, repeated in r["stutters"]:
                print("  stutter [%s] %s -> %s" % (repeated, source, output))
            for source, output, left in r["english"]:
                print("  English left %s: %s -> %s" % (",".join(left), source, output))
        for source, output in at_limit:
            print("  at the decoding limit: %s -> %s..." % (source, output[:80]))
        shown = [] if args.tuning else list(zip(everyday, results[1]["outputs"], sets[1][2]))[:args.show]
        for source, output, reference in shown:
            print("  %s\n    %s\n    teacher: %s" % (source, output, reference))

    print("\n| model | set | sentences | chrF | BLEU | chrF where the teacher knows every word (sentences) | stutters "
          "| English left | of them names only | at limit |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for model, results, at_limit, _ in table:
        for r in results:
            print("| %s | %s | %d | %.1f | %.1f | %.1f (%d) | %d | %d | %d | %d |"
                  % (os.path.basename(model.rstrip("/")), r["set"], r["sentences"], r["chrF"], r["BLEU"],
                     r["known chrF"], r["known"], len(r["stutters"]), len(r["english"]), r["names only"],
                     sum(1 for s, _ in at_limit if s in set(sets[results.index(r)][1]))))

    if args.guard:
        print("\nrepetition controls (engine, int8, beam 5, one sentence at a time)")
        print("| model | control | set | chrF | BLEU | stutters | English left |")
        print("|---|---|---|---:|---:|---:|---:|")
        with tempfile.TemporaryDirectory() as work:
            for model in args.models:
                for guard in ["off"] + args.guard:
                    for r in guarded(args.build, model, sets, guard, work):
                        print("| %s | %s | %s | %.1f | %.1f | %d | %d |"
                              % (os.path.basename(model.rstrip("/")), guard, r["set"], r["chrF"], r["BLEU"],
                                 len(r["stutters"]), len(r["english"])), flush=True)

    if args.speed:
        print("\nengine speed, int8, beam 5, 64 test sentences, CPU %s" % cpu_name())
        print("| model | threads | batch | target tokens/s | sentences/s | peak memory MiB |")
        print("|---|---:|---:|---:|---:|---:|")
        with tempfile.TemporaryDirectory() as work:
            for n, model in enumerate(args.models):
                for row in speed(args.build, model, os.path.join(work, str(n))):
                    print("| %s | %d | %d | %.0f | %.1f | %.1f |" % ((os.path.basename(model.rstrip("/")),) + row))


if __name__ == "__main__":
    main()

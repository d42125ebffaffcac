#!/usr/bin/python3
"""Train the English->Spanish M2M100-style model on the corpus of en_es_corpus.py, and export it.

Usage:
  train_en_es.py train [--work DIR] [--until HH:MM] [--max-steps N] [--fresh] [--d-ff N]
  train_en_es.py warm-start [--work DIR] [--checkpoint best|last] [--average N]
  train_en_es.py export [--work DIR] [--checkpoint best|last] [--average N] [--out MODEL_DIR] [--d-ff N]

`train` runs until stopped (or the given wall-clock time / step count), saving DIR/last.pt every
few minutes and DIR/best.pt whenever validation chrF improves; rerunning it resumes.  Without
DIR/last.pt it starts from the float16 weights in en_es_warm_start/ (written by `warm-start`, with the
SentencePiece model they belong to) with a fresh optimiser and a short warm-up, or from scratch; with a
--d-ff wider than theirs, their feed-forward layers fill the first units of the wider ones.  Progress goes
to DIR/train.log.  Over the last minutes before --until each checkpoint is also kept as DIR/snapshot-STEP.pt
(a run stopped and resumed within them keeps its snapshots);
`--average N` exports (or warm-starts from) the mean weights of the last N of them instead of one checkpoint.
`export` writes an int8 model directory with the SentencePiece model beside it.

Token layout (the translation worker's): source = pieces + "</s>" + "__en__"; decoder start
"</s>"; target = "__es__" + pieces + "</s>".  Vocabulary: SentencePiece pieces (<s>, <pad>, </s>,
<unk> first), then "__en__" and "__es__", padded to a multiple of 8.
"""

import argparse
import math
import os
import random
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def threads_argument(argv):
    for i, argument in enumerate(argv):
        if argument.startswith("--threads="):
            return argument.split("=", 1)[1]
        if argument == "--threads" and i + 1 < len(argv):
            return argv[i + 1]
    return "1"


# Freed tensor memory stays with the process instead of going back to the kernel each step: elementwise work runs
# many times faster.  OpenBLAS otherwise starts a thread for every core beside torch's own, which oversubscribes
# the machine.  These settings only act at process start.
PROCESS_SETTINGS = {"MALLOC_MMAP_THRESHOLD_": "1073741824", "MALLOC_TRIM_THRESHOLD_": "4294967296",
                    "MALLOC_TOP_PAD_": "1073741824", "OPENBLAS_NUM_THREADS": threads_argument(sys.argv)}
if any(name not in os.environ for name in PROCESS_SETTINGS):
    os.execve(sys.executable, [sys.executable] + sys.argv, {**PROCESS_SETTINGS, **os.environ})

import torch  # noqa: E402
import sentencepiece  # noqa: E402

import ct2_writer  # noqa: E402
import en_es_corpus  # noqa: E402
import en_es_templates  # noqa: E402
import en_es_metrics  # noqa: E402
from seq2seq_reference import Config, Forward, Seq2Seq, pad, widened  # noqa: E402

# A deeper encoder than decoder: decoding cost grows with the decoder only.
CONFIG = Config("m2m100", vocab_size=0, d_model=256, num_heads=4, d_ff=1024, encoder_layers=6,
                decoder_layers=3, max_positions=1024)
MAX_PIECES = 80
BATCH_TOKENS = 1600
# Training sees each pair about once within the time available, so no dropout; a high peak rate after a
# short warm-up, inverse square root decay, and a linear cool-down over the last minutes before --until.
PEAK_LR, WARMUP, DECAY_START, RESTART_WARMUP = 1.5e-3, 100, 300, 100
COOLDOWN_SECONDS, COOLDOWN_FLOOR = 900, 0.1
DROPOUT, LABEL_SMOOTHING = 0.0, 0.1
CHECKPOINT_SECONDS = 300
SNAPSHOT_SECONDS = 2700
VALIDATE_SECONDS = 600
VALIDATION_PAIRS = 100
# Weights in float16 (no optimiser state) and their SentencePiece model, to start the next training from.
WARM_START = os.path.join(HERE, "en_es_warm_start")


class Vocabulary:
    def __init__(self, sp):
        self.sp = sp
        self.tokens = [sp.id_to_piece(i) for i in range(sp.get_piece_size())] + ["__en__", "__es__"]
        while len(self.tokens) % 8:
            self.tokens.append("madeupword%d" % (len(self.tokens) % 8))
        self.ids = {t: i for i, t in enumerate(self.tokens)}
        self.eos = self.ids["</s>"]
        self.en, self.es = self.ids["__en__"], self.ids["__es__"]

    def source(self, pieces):
        return pieces[:MAX_PIECES - 2] + [self.eos, self.en]


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f]


def load_pairs(vocab, work, name):
    english, spanish = read_lines(os.path.join(work, name + ".en")), read_lines(os.path.join(work, name + ".es"))
    src, tgt = vocab.sp.encode(english), vocab.sp.encode(spanish)
    return [(vocab.source(s), t, text, e) for s, t, text, e in zip(src, tgt, spanish, english)
            if len(s) < MAX_PIECES - 2 and len(t) < MAX_PIECES - 2]


def grammar_pairs(pairs):
    """Which pairs have English from the sentence grammar of en_es_templates.py (the rest is real text)."""
    generated = set(en_es_templates.everyday_sentences(en_es_corpus.GENERATED))
    return [english in generated for _, _, _, english in pairs]


def make_batches(pairs, seed, generated=None, generated_share=1.0):
    """Batches of similar lengths holding about BATCH_TOKENS tokens per side, in random order; each epoch
    takes every real pair and a random generated_share of the generated ones."""
    rng = random.Random(seed)
    chosen = [i for i in range(len(pairs)) if generated_share >= 1 or not generated[i] or rng.random() < generated_share]
    order = sorted(chosen, key=lambda i: (len(pairs[i][0]), len(pairs[i][1]), rng.random()))
    batches, current, longest = [], [], 0
    for i in order:
        length = max(len(pairs[i][0]), len(pairs[i][1]) + 1)
        if current and max(longest, length) * (len(current) + 1) > BATCH_TOKENS:
            batches.append(current)
            current, longest = [], 0
        current.append(i)
        longest = max(longest, length)
    if current:
        batches.append(current)
    rng.shuffle(batches)
    return batches


def batch_tensors(vocab, examples):
    src, lengths = pad([e[0] for e in examples])
    dec, _ = pad([[vocab.eos, vocab.es] + e[1] for e in examples])
    labels = torch.full(dec.shape, -100, dtype=torch.long)
    for row, (_, t, _, _) in enumerate(examples):
        labels[row, :len(t) + 2] = torch.tensor([vocab.es] + t + [vocab.eos])
    return src, lengths, dec, labels


def learning_rate(step, start_step=0, warmup=WARMUP, seconds_left=None):
    """The peak rate until DECAY_START, then inverse square root decay, both counted over the whole
    training; a linear warm-up over the first steps of this run (after start_step); cooled down linearly
    before the deadline."""
    step = max(step, 1)
    rate = PEAK_LR * min((step - start_step) / warmup, 1.0) * math.sqrt(DECAY_START / max(step, DECAY_START))
    if seconds_left is not None and seconds_left < COOLDOWN_SECONDS:
        rate *= max(COOLDOWN_FLOOR, seconds_left / COOLDOWN_SECONDS)
    return rate


class LastPositionForward(Forward):
    """Projects only the last decoder position to the vocabulary: what greedy decoding needs."""

    def dense(self, x, scope):
        return super().dense(x[:, -1:] if scope == "decoder/projection" else x, scope)


def greedy(fwd, vocab, sources):
    """Greedy decoding of a batch (validation only; the engine's beam search decides the real output)."""
    with torch.no_grad():
        ids, lengths = pad(sources)
        memory = fwd.encode(ids, lengths)
        rows = torch.tensor([[vocab.eos, vocab.es]] * len(sources))
        done = torch.zeros(len(sources), dtype=torch.bool)
        for _ in range(int(1.5 * int(lengths.max())) + 5):
            logits = fwd.decode(rows, memory, lengths)[:, -1, :]
            nxt = logits.argmax(-1)
            nxt = torch.where(done, torch.full_like(nxt, vocab.eos), nxt)
            rows = torch.cat([rows, nxt[:, None]], dim=1)
            done |= nxt == vocab.eos
            if bool(done.all()):
                break
    out = []
    for row in rows[:, 2:].tolist():
        out.append(row[:row.index(vocab.eos)] if vocab.eos in row else row)
    pieces = vocab.sp.get_piece_size()
    return [vocab.sp.decode([i for i in r if i < pieces]) for r in out]


def validate(model, vocab, valid):
    fwd = LastPositionForward({n: t.detach() for n, t in model.tensors().items()}, CONFIG, fused=True)
    with torch.no_grad():
        total, count = 0.0, 0
        for start in range(0, len(valid), 50):
            src, lengths, dec, labels = batch_tensors(vocab, valid[start:start + 50])
            logits = Forward(fwd.w, CONFIG, fused=True).decode(dec, fwd.encode(src, lengths), lengths)
            total += torch.nn.functional.cross_entropy(logits.reshape(-1, logits.shape[-1]), labels.reshape(-1),
                                                       ignore_index=-100, reduction="sum").item()
            count += int((labels != -100).sum())
    hypotheses = []
    for start in range(0, len(valid), 50):
        hypotheses += greedy(fwd, vocab, [e[0] for e in valid[start:start + 50]])
    return total / count, en_es_metrics.chrf(hypotheses, [e[2] for e in valid]), hypotheses


def train(args):
    torch.set_num_threads(args.threads)
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(args.work, "sentencepiece.model"))
    vocab = Vocabulary(sp)
    CONFIG.vocab_size = len(vocab.tokens)
    log = open(os.path.join(args.work, "train.log"), "a", encoding="utf-8")

    def say(text):
        line = "%s %s" % (time.strftime("%H:%M:%S"), text)
        print(line, flush=True)
        log.write(line + "\n")
        log.flush()

    pairs = load_pairs(vocab, args.work, "train")
    valid = load_pairs(vocab, args.work, "valid")[:VALIDATION_PAIRS]
    model = Seq2Seq(CONFIG, seed=1)
    optimizer = torch.optim.Adam(model.parameters(), lr=PEAK_LR, betas=(0.9, 0.98), eps=1e-9)
    state = {"step": 0, "epoch": 0, "batch": 0, "seconds": 0.0, "tokens": 0, "best_chrf": -1.0, "history": [],
             "warmup": WARMUP, "start_step": 0}
    last = os.path.join(args.work, "last.pt")
    warm = os.path.join(WARM_START, "weights.fp16.pt")
    resumed = os.path.exists(last)
    if resumed:
        saved = torch.load(last)
        model.load_state_dict(saved["model"])
        optimizer.load_state_dict(saved["optimizer"])
        state = saved["state"]
        say("resumed at step %d (epoch %d, batch %d)" % (state["step"], state["epoch"], state["batch"]))
    elif os.path.exists(warm) and not args.fresh:
        # Earlier training: its weights, a fresh optimiser and a short warm-up; the step count goes on.
        with open(os.path.join(WARM_START, "sentencepiece.model"), "rb") as a, \
                open(os.path.join(args.work, "sentencepiece.model"), "rb") as b:
            if a.read() != b.read():
                sys.exit("the warm-start weights belong to %s/sentencepiece.model: copy it to %s"
                         % (WARM_START, args.work))
        saved = torch.load(warm)
        model.load_state_dict(widened(model.state_dict(), saved["model"]))
        # The data go on where the earlier training stopped (a run from scratch takes one batch a step).
        state.update(step=saved["step"], start_step=saved["step"], warmup=RESTART_WARMUP,
                     epoch=saved.get("epoch", 0), batch=saved.get("batch", saved["step"]))
        say("warm start from %s (step %d, epoch %d, batch %d)" % (warm, saved["step"], state["epoch"], state["batch"]))
    else:
        params = sum(p.numel() for p in model.parameters())
        say("training %d pairs, %d validation, vocabulary %d, %d parameters"
            % (len(pairs), len(valid), len(vocab.tokens), params))

    def save(path, with_optimizer=True):
        tmp = path + ".tmp"
        saved = {"model": model.state_dict(), "state": state}
        if with_optimizer:
            saved["optimizer"] = optimizer.state_dict()
        torch.save(saved, tmp)
        os.replace(tmp, path)

    for old in snapshot_paths(args.work):
        # An earlier run's snapshots are not to be averaged with this one's; those kept before this run was
        # stopped and resumed, no later than the checkpoint it resumes from, are.
        step_of_old = int(os.path.basename(old)[len("snapshot-"):-len(".pt")])
        if not resumed or time.time() - os.path.getmtime(old) > SNAPSHOT_SECONDS or step_of_old > state["step"]:
            os.remove(old)

    deadline = None
    if args.until:
        hour, minute = map(int, args.until.split(":"))
        now = time.localtime()
        deadline = time.mktime(now[:3] + (hour, minute, 0) + now[6:])
        if deadline < time.time():
            deadline += 86400
    generated = grammar_pairs(pairs) if args.generated_share < 1 else None
    if generated:
        say("%d of %d pairs generated; each epoch takes %.0f%% of them"
            % (sum(generated), len(pairs), 100 * args.generated_share))
    batches = make_batches(pairs, state["epoch"], generated, args.generated_share)
    last_save = last_validation = time.time()
    began = time.time() - state["seconds"]
    running, running_tokens = 0.0, 0
    while True:
        if state["batch"] >= len(batches):
            state["epoch"] += 1
            state["batch"] = 0
            batches = make_batches(pairs, state["epoch"], generated, args.generated_share)
        examples = [pairs[i] for i in batches[state["batch"]]]
        state["batch"] += 1
        state["step"] += 1
        rate = learning_rate(state["step"], state["start_step"], state["warmup"],
                             deadline - time.time() if deadline is not None else None)
        for group in optimizer.param_groups:
            group["lr"] = rate
        src, lengths, dec, labels = batch_tensors(vocab, examples)
        fwd = Forward(model.tensors(), CONFIG, fused=True, dropout=DROPOUT)
        logits = fwd.decode(dec, fwd.encode(src, lengths), lengths)
        loss = torch.nn.functional.cross_entropy(logits.reshape(-1, logits.shape[-1]), labels.reshape(-1),
                                                 ignore_index=-100, label_smoothing=LABEL_SMOOTHING)
        optimizer.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimizer.step()
        tokens = int((labels != -100).sum())
        running += loss.item() * tokens
        running_tokens += tokens
        state["tokens"] += tokens
        state["seconds"] = time.time() - began
        step = state["step"]
        if step % 50 == 0:
            say("step %6d  epoch %d  loss %.3f  lr %.2e  %.0f s  %d target tokens"
                % (step, state["epoch"], running / running_tokens, rate, state["seconds"], state["tokens"]))
            running, running_tokens = 0.0, 0
        stop = (deadline is not None and time.time() >= deadline) or (args.max_steps and step >= args.max_steps)
        if time.time() - last_validation >= VALIDATE_SECONDS or stop:
            loss_value, score, hypotheses = validate(model, vocab, valid)
            last_validation = time.time()
            state["history"].append((step, state["seconds"], loss_value, score, state["tokens"]))
            say("validation step %d, %d target tokens: loss %.3f  chrF %.1f  | %s"
                % (step, state["tokens"], loss_value, score, hypotheses[0]))
            if score > state["best_chrf"]:
                state["best_chrf"] = score
                save(os.path.join(args.work, "best.pt"))
                say("best checkpoint (chrF %.1f)" % score)
        if time.time() - last_save >= CHECKPOINT_SECONDS or stop:
            save(last)
            if deadline is not None and deadline - time.time() < SNAPSHOT_SECONDS:
                save(os.path.join(args.work, "snapshot-%06d.pt" % step), with_optimizer=False)
            last_save = time.time()
        if stop:
            say("stopped at step %d after %.0f s" % (step, state["seconds"]))
            return


def snapshot_paths(work):
    return [os.path.join(work, name) for name in os.listdir(work)
            if name.startswith("snapshot-") and name.endswith(".pt")]


def load_checkpoint(args):
    """The chosen checkpoint, or with --average N the mean weights of the last N snapshots (the newest's state)."""
    if not args.average:
        return torch.load(os.path.join(args.work, args.checkpoint + ".pt"))
    snapshots = sorted((torch.load(path) for path in snapshot_paths(args.work)), key=lambda s: s["state"]["step"])
    if len(snapshots) < args.average:
        sys.exit("%d snapshots in %s, fewer than --average %d" % (len(snapshots), args.work, args.average))
    chosen = snapshots[-args.average:]
    mean = {name: sum(s["model"][name].float() for s in chosen) / len(chosen) for name in chosen[-1]["model"]}
    print("mean of %d snapshots: steps %s" % (len(chosen), ", ".join(str(s["state"]["step"]) for s in chosen)))
    return {"model": mean, "state": chosen[-1]["state"]}


def checkpoint_name(args):
    return "mean of %d snapshots" % args.average if args.average else args.checkpoint + " checkpoint"


def export(args):
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(args.work, "sentencepiece.model"))
    vocab = Vocabulary(sp)
    CONFIG.vocab_size = len(vocab.tokens)
    saved = load_checkpoint(args)
    model = Seq2Seq(CONFIG)
    model.load_state_dict(saved["model"])
    if os.path.isdir(args.out):
        for name in os.listdir(args.out):
            if name != "README.md":
                os.remove(os.path.join(args.out, name))
    ct2_writer.write_model_dir(args.out, model.variables(), ct2_writer.default_config("m2m100"), vocab.tokens,
                               quantization="int8")
    shutil.copy(os.path.join(args.work, "sentencepiece.model"), os.path.join(args.out, "sentencepiece.model"))
    state = saved["state"]
    print("exported %s: step %d, epoch %d, %.0f s of training, validation chrF %.1f"
          % (checkpoint_name(args), state["step"], state["epoch"], state["seconds"], state["best_chrf"]))
    for step, seconds, loss_value, score, tokens in state["history"]:
        print("  step %6d  %6.0f s  %9d target tokens  validation loss %.3f  chrF %.1f"
              % (step, seconds, tokens, loss_value, score))


def warm_start(args):
    """Float16 weights of a checkpoint, with its SentencePiece model, for the next training to start from."""
    saved = load_checkpoint(args)
    os.makedirs(WARM_START, exist_ok=True)
    weights = {name: t.half() for name, t in saved["model"].items() if name != "positions"}  # positions are fixed
    torch.save({"model": weights, "step": saved["state"]["step"], "epoch": saved["state"]["epoch"],
                "batch": saved["state"]["batch"]},
               os.path.join(WARM_START, "weights.fp16.pt"))
    shutil.copy(os.path.join(args.work, "sentencepiece.model"), os.path.join(WARM_START, "sentencepiece.model"))
    print("wrote %s from the %s (step %d)" % (WARM_START, checkpoint_name(args), saved["state"]["step"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["train", "export", "warm-start"])
    parser.add_argument("--work", default=os.path.join(HERE, "..", "..", "build", "en-es"))
    parser.add_argument("--until", help="train: stop at this wall-clock time (HH:MM)")
    parser.add_argument("--max-steps", type=int, default=0)
    parser.add_argument("--generated-share", type=float, default=1.0,
                        help="train: share of the generated everyday pairs in each epoch (real text is always whole)")
    parser.add_argument("--fresh", action="store_true", help="train: ignore the committed warm-start weights")
    # One thread: on a busy machine a second OpenMP thread mostly waits for the first at every barrier.
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--checkpoint", choices=["best", "last"], default="best")
    parser.add_argument("--average", type=int, default=0,
                        help="export, warm-start: the mean weights of the last N snapshots")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "tests", "data", "models", "m2m100-en-es"))
    parser.add_argument("--d-ff", type=int, default=CONFIG.d_ff,
                        help="units of the feed-forward layers; train widens narrower warm-start weights to them")
    args = parser.parse_args()
    CONFIG.d_ff = args.d_ff
    {"train": train, "export": export, "warm-start": warm_start}[args.command](args)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Train the small copy models of both families and write them as model directories.

Usage: train_copy_models.py [--family m2m100|t5|both] [--steps N] [--out DIR] [--work DIR]
(about 30 min for m2m100 and 20 min for t5 on a busy 2-core machine; one thread each)

For each family the script writes a corpus of simple sentences in five languages, trains a
SentencePiece model on it with `spm_train`, trains a small transformer whose output equals its
input, exports it with the model-directory writer (float32 store) next to the SentencePiece
model, and checks with beam search (float32 and int8 emulation) that held-out sentences come
back unchanged.

- m2m100-copy: source = pieces + "</s>" + "__xx__" (source language), decoder start "</s>",
  forced prefix "__yy__" (target language); output "__yy__" + the source pieces.
- t5-copy: source = pieces of "<2yy> " + text, then "</s>"; decoder start "<pad>"; output the
  pieces of the text alone, i.e. the leading marker is dropped.
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import time

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ct2_writer  # noqa: E402
import copy_corpus  # noqa: E402
from seq2seq_reference import Config, Forward, SearchOptions, Seq2Seq, beam_search, pad  # noqa: E402

import sentencepiece  # noqa: E402

SPM_VOCAB_SIZE = 600
MAX_PIECES = 40
EVAL_DECODING_LENGTH = 100
DEFAULT_STEPS = {"m2m100": 1500, "t5": 2500}

CONFIGS = {
    "m2m100": Config("m2m100", vocab_size=0, d_model=64, num_heads=4, d_ff=128, encoder_layers=2,
                     decoder_layers=2, max_positions=1024),
    "t5": Config("t5", vocab_size=0, d_model=64, num_heads=4, d_ff=128, encoder_layers=2, decoder_layers=2,
                 d_kv=16, num_buckets=32, max_distance=128),
}


def train_tokenizer(family, corpus_path, prefix):
    args = ["spm_train", "--input=" + corpus_path, "--model_prefix=" + prefix,
            "--vocab_size=%d" % SPM_VOCAB_SIZE, "--character_coverage=1.0", "--model_type=unigram",
            "--num_threads=2", "--minloglevel=2", "--random_seed=7"]
    if family == "m2m100":
        args += ["--bos_id=0", "--pad_id=1", "--eos_id=2", "--unk_id=3"]
    else:
        markers = ",".join("<2%s>" % code for code in copy_corpus.LANGUAGE_CODES)
        args += ["--pad_id=0", "--eos_id=1", "--unk_id=2", "--bos_id=-1", "--user_defined_symbols=" + markers]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return sentencepiece.SentencePieceProcessor(model_file=prefix + ".model")


class Task:
    """Token layout of one family: vocabulary, training pairs and the worker's input/output handling."""

    def __init__(self, family, sp):
        self.family = family
        self.sp = sp
        self.vocab = [sp.id_to_piece(i) for i in range(sp.get_piece_size())]
        if family == "m2m100":
            self.vocab += ["__%s__" % code for code in copy_corpus.LANGUAGE_CODES]
            while len(self.vocab) % 8:
                self.vocab.append("madeupword%d" % (len(self.vocab) % 8))
        self.ids = {t: i for i, t in enumerate(self.vocab)}
        self.eos = self.ids["</s>"]
        self.start = self.ids["</s>"] if family == "m2m100" else self.ids["<pad>"]
        specials = {"<s>", "</s>", "<pad>", "<unk>"}
        # Share of random piece sequences: text without sentence structure can only be copied.
        self.random_share = 0.25 if family == "m2m100" else 0.5
        self.plain = [i for i in range(sp.get_piece_size())
                      if self.vocab[i] not in specials and not self.vocab[i].startswith("<2")]

    def source_tokens(self, text, source_language, target_language):
        """What the translation worker sends: (source tokens, target prefix)."""
        if self.family == "m2m100":
            return (self.sp.encode(text, out_type=str) + ["</s>", "__%s__" % source_language],
                    ["__%s__" % target_language])
        return self.sp.encode("<2%s> %s" % (target_language, text), out_type=str) + ["</s>"], []

    def output_text(self, tokens, target_language):
        """What the worker makes of an output (None where it would fail)."""
        if self.family == "m2m100":
            if not tokens or tokens[0] != "__%s__" % target_language:
                return None
            return self.sp.decode(tokens[1:])
        kept = []
        for token in tokens:
            if token == "</s>":
                break
            if token != "<pad>":
                kept.append(token)
        return self.sp.decode(kept) if kept else None

    def pair(self, pieces, rng):
        """(source ids, decoder input ids, labels) for copying the given text pieces."""
        src_lang, tgt_lang = rng.choice(copy_corpus.LANGUAGE_CODES), rng.choice(copy_corpus.LANGUAGE_CODES)
        if self.family == "m2m100":
            source = pieces + [self.eos, self.ids["__%s__" % src_lang]]
            output = [self.ids["__%s__" % tgt_lang]] + pieces
        else:
            source = self.sp.encode("<2%s> " % tgt_lang) + pieces + [self.eos]
            output = pieces
        return source, [self.start] + output, output + [self.eos]

    def sample(self, sentences, rng):
        if rng.random() < self.random_share:
            pieces = [rng.choice(self.plain) for _ in range(rng.randint(1, MAX_PIECES))]
        else:
            pieces = self.sp.encode(rng.choice(sentences))[:MAX_PIECES]
        return self.pair(pieces, rng)


def batch_tensors(examples):
    src, lengths = pad([e[0] for e in examples])
    dec, _ = pad([e[1] for e in examples])
    labels = torch.full(dec.shape, -100, dtype=torch.long)
    for row, e in enumerate(examples):
        labels[row, :len(e[2])] = torch.tensor(e[2])
    return src, lengths, dec, labels


def add_position_hints(model):
    """Start T5 with heads that look at the neighbouring tokens.

    Cross-attention carries no position, so copying relies on encoder states that know their
    neighbours; seeding one encoder head with the previous and one with the next token (and a
    decoder head with the previous output) lets training find the copy mechanism.
    Bidirectional buckets: distance -1 is bucket 1, +1 is bucket num_buckets/2 + 1;
    unidirectional: the previous token is bucket 1.  T5 does not scale attention scores, so
    the query rows start scaled down by 1/sqrt(head width) instead; otherwise random content
    scores would drown the position bias.
    """
    cfg = model.cfg
    head_width = cfg.inner // cfg.num_heads
    with torch.no_grad():
        encoder = model.params[model.keys["encoder/layer_0/self_attention/relative_attention_bias"]]
        encoder[1, 0] += 10.0
        encoder[cfg.num_buckets // 2 + 1, 1] += 10.0
        decoder = model.params[model.keys["decoder/layer_0/self_attention/relative_attention_bias"]]
        decoder[1, 0] += 10.0
        for name, key in model.keys.items():
            if name.endswith("attention/linear_0/weight"):
                model.params[key][:cfg.inner] /= math.sqrt(head_width)


def train(task, cfg, sentences, steps, batch_size, seed):
    torch.manual_seed(seed)
    rng = random.Random(seed)
    model = Seq2Seq(cfg, seed=seed)
    if cfg.family == "t5":
        add_position_hints(model)
    optimizer = torch.optim.Adam(model.parameters(), lr=2e-3, betas=(0.9, 0.98), eps=1e-9)
    warmup = 200

    def schedule(step):
        if step < warmup:
            return (step + 1) / warmup
        return max(0.05, 0.5 * (1 + math.cos(math.pi * (step - warmup) / max(1, steps - warmup))))

    lr_schedule = torch.optim.lr_scheduler.LambdaLR(optimizer, schedule)
    begin = time.time()
    pending = []
    for step in range(steps):
        if not pending:
            # Batches of similar lengths waste little on padding.
            pool = sorted((task.sample(sentences, rng) for _ in range(8 * batch_size)), key=lambda e: len(e[0]))
            pending = [pool[i:i + batch_size] for i in range(0, len(pool), batch_size)]
            rng.shuffle(pending)
        src, lengths, dec, labels = batch_tensors(pending.pop())
        fwd = Forward(model.tensors(), cfg, fused=True)
        logits = fwd.decode(dec, fwd.encode(src, lengths), lengths)
        loss = torch.nn.functional.cross_entropy(logits.reshape(-1, logits.shape[-1]), labels.reshape(-1),
                                                 ignore_index=-100)
        optimizer.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimizer.step()
        lr_schedule.step()
        if step % 200 == 0 or step == steps - 1:
            print("  step %5d  loss %.4f  %.0f s" % (step, loss.item(), time.time() - begin), flush=True)
    return model, time.time() - begin


def evaluate(task, fwd, sentences, rng, label):
    """Fraction of sentences the worker's path returns unchanged, with beam 5."""
    good = 0
    failures = []
    for text in sentences:
        src_lang, tgt_lang = rng.choice(copy_corpus.LANGUAGE_CODES), rng.choice(copy_corpus.LANGUAGE_CODES)
        source, prefix = task.source_tokens(text, src_lang, tgt_lang)
        ids = [task.ids.get(t, task.ids["<unk>"]) for t in source]
        prefix_ids = [task.ids[t] for t in prefix]
        out, _ = beam_search(fwd, ids, task.start, task.eos, prefix_ids,
                             SearchOptions(max_decoding_length=EVAL_DECODING_LENGTH))
        result = task.output_text([task.vocab[i] for i in out], tgt_lang)
        expected = task.sp.decode(task.sp.encode(text))
        if result == expected:
            good += 1
        else:
            failures.append((text, result))
    print("  %s: %d/%d sentences copied exactly" % (label, good, len(sentences)))
    for text, result in failures[:5]:
        print("    %r -> %r" % (text, result))
    return good, len(sentences)


def held_out_sentences(train_set, count, seed):
    """Sentences of the same kind that the training corpus does not contain, plus fixed ones."""
    rng = random.Random(seed)
    seen = set(train_set)
    fixed = ["Hello world", "Guten Morgen", "The small cat reads a book today.", "Der alte Hund sieht die Katze!",
             "J'aime le thé vert", "¿Dónde está la estación?", "Il treno arriva domani 42", "The green house"]
    out = list(fixed)
    while len(out) < count:
        code = rng.choice(list(copy_corpus.LANGUAGES))
        text = copy_corpus.sentence(rng, copy_corpus.LANGUAGES[code])
        if text not in seen:
            out.append(text)
    return out


def build(family, args):
    work = os.path.join(args.work, family)
    os.makedirs(work, exist_ok=True)
    lines = copy_corpus.corpus(4000, seed=1)
    corpus_path = os.path.join(work, "corpus.txt")
    with open(corpus_path, "w", encoding="utf-8") as f:
        f.write("".join(text + "\n" for _, text in lines))
    sp = train_tokenizer(family, corpus_path, os.path.join(work, "sentencepiece"))
    task = Task(family, sp)
    cfg = CONFIGS[family]
    cfg.vocab_size = len(task.vocab)
    sentences = [text for _, text in lines]
    steps = args.steps or DEFAULT_STEPS[family]
    print("%s: vocabulary %d, training %d steps" % (family, len(task.vocab), steps), flush=True)
    model, seconds = train(task, cfg, sentences, steps, args.batch, seed=3)
    print("%s: trained in %.0f s" % (family, seconds))

    target = os.path.join(args.out, family + "-copy")
    if os.path.isdir(target):
        shutil.rmtree(target)
    ct2_writer.write_model_dir(target, model.variables(), ct2_writer.default_config(family), task.vocab)
    shutil.copy(os.path.join(work, "sentencepiece.model"), os.path.join(target, "sentencepiece.model"))

    held_out = held_out_sentences(sentences, args.eval_count, seed=5)
    tensors = {n: t.detach() for n, t in model.tensors().items()}
    with torch.no_grad():
        for int8 in (False, True):
            evaluate(task, Forward(tensors, cfg, int8=int8), held_out, random.Random(9),
                     "held-out, %s" % ("int8" if int8 else "float32"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--family", choices=["m2m100", "t5", "both"], default="both")
    parser.add_argument("--steps", type=int, default=None, help="default: %s" % DEFAULT_STEPS)
    parser.add_argument("--batch", type=int, default=32)
    parser.add_argument("--eval-count", type=int, default=60)
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "tests", "data", "models"))
    parser.add_argument("--work", default=os.path.join(HERE, "..", "..", "build", "copy-training"))
    args = parser.parse_args()
    # One thread each: two trainings can run side by side on two cores without spinning.
    torch.set_num_threads(1)
    for family in (["m2m100", "t5"] if args.family == "both" else [args.family]):
        build(family, args)


if __name__ == "__main__":
    main()

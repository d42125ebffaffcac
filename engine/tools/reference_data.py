#!/usr/bin/python3
"""Writer of reference files: per-step decoder outputs and expected translations.

Text format, whitespace separated, one record per line (floats printed with 9 significant
digits, enough to round-trip float32):

    reference 1
    model <model directory name>
    compute <float32|int8>
    vocabulary <V>
    example <name> <T> <source ids...> <S> <decoder input ids...>
    encoder <T> <d>            followed by T lines of d floats (final encoder output)
    logits <S> <V>             followed by S lines of V floats (decoder output before log-softmax)
    log_probs <S> <V>          followed by S lines of V floats (log-softmax of the logits)
    batch <name> <k> <example names...>
    translation <name> <max_decoding_length> <n> <source tokens...> <p> <prefix tokens...>
                <m> <output tokens...> <score>      (all on one line)
    end

Decoder input ids start with the decoder start token; row s of `logits` is the output of step s
(the distribution of the token after input s).  A `batch` line names examples that are meant to
be run together (their rows must match the per-example rows).  A `translation` line is one
beam-search result: beam 5, the given `max_decoding_length`, other options at their
defaults; output tokens exclude the trailing end token;
score is the length-normalized score.
"""


def fmt(value):
    return "%.9g" % value


class ReferenceWriter:
    def __init__(self, path, model_name, compute, vocab_size):
        self.f = open(path, "w", encoding="utf-8")
        self.f.write("reference 1\nmodel %s\ncompute %s\nvocabulary %d\n" % (model_name, compute, vocab_size))

    def matrix(self, label, rows):
        rows = [list(r) for r in rows]
        self.f.write("%s %d %d\n" % (label, len(rows), len(rows[0]) if rows else 0))
        for r in rows:
            self.f.write(" ".join(fmt(v) for v in r) + "\n")

    def example(self, name, source, target, encoder, logits, log_probs):
        self.f.write("example %s %d %s %d %s\n" % (
            name, len(source), " ".join(map(str, source)), len(target), " ".join(map(str, target))))
        self.matrix("encoder", encoder)
        self.matrix("logits", logits)
        self.matrix("log_probs", log_probs)

    def batch(self, name, names):
        self.f.write("batch %s %d %s\n" % (name, len(names), " ".join(names)))

    def translation(self, name, max_decoding_length, source, prefix, output, score):
        def seq(tokens):
            for t in tokens:
                if not t or any(c.isspace() for c in t):
                    raise ValueError("token not representable in a reference file: %r" % t)
            return " ".join([str(len(tokens))] + list(tokens))
        self.f.write("translation %s %d %s %s %s %s\n" % (
            name, max_decoding_length, seq(source), seq(prefix), seq(output), fmt(score)))

    def close(self):
        self.f.write("end\n")
        self.f.close()

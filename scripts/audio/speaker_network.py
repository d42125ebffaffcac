#!/usr/bin/python3
"""Trains a small network that maps the 99 window features onto a speaker embedding, measures it
against the linear discriminant on voices it never saw, and writes it as a C++ table.

    scripts/audio/speaker_network.py [--build DIR] [--train 300 500 700] [--test 900 1100] [--hidden 32...]
                                     [--linear-rows 20...] [--rows 20] [--epochs 40]
                                     [--loss episodes|voices...] [--decay 1e-4...] [--repeats 1] [--residual]
                                     [--members 3 5] [--seed 0] [--without VOICE...] [--speeds 0.9 1.1]
                                     [--turn-shift 0.5] [--pool 120] [--write]
                                     && scripts/format.sh vocalith/src tests/vocalith

Data: the cached windows of scripts/audio/window_feature_cache.py (tuning seeds only). The network is
features -> hidden (tanh) -> rows (linear), trained per conversation: each speaker's turns are split in
two halves, the windows of one half are classified by their squared distance to the centroids that the
other half gives every speaker of the conversation (so one voice must stay together across its own
turns, and the voices of one conversation must lie apart); or (--loss voices) every window is classified
by its voice through a linear layer on top of the embedding.

Measure: the recorded voices are split in two folds; for each fold a network and a discriminant
(scripts/audio/speaker_projection.py's recipe) are fitted on the --train seeds without that fold's
voices and scored on the --test seeds with that fold's voices only (synthetic voices: all of them, other
conversations). The score is the separation statistic of scripts/audio/embedding_separation.py: the
chance that two speakers of a conversation lie further apart than the two 2-means groups of one speaker.
--residual measures networks added to the discriminant's rows instead (starting from it).

--members K measures besides each network the ensembles of K networks of consecutive random starts: their
outputs side by side, scaled by 1/sqrt(K) so that a squared distance is the members' mean one, and the same
reduced to the --rows principal directions of those outputs on the training windows (what --write keeps).

--speeds adds to the training data (of the networks, not of the discriminants) the recorded conversations
of the --train seeds (and of the --pool) with their voices played that many times faster (window_feature_cache.py
--speed), each
copy a speaker of its own; the folds keep every copy of a voice on the side of the voice.

--turn-shift S trains with every turn's cepstral means (over all, voiced and unvoiced speech alike) moved by
one random offset, S times each feature's spread, drawn anew every epoch: as a change of channel, level or
session moves a recorded voice between its turns.

--pool N adds to the training data (of the networks and the discriminants) the first N conversations made for
fitting from the enlarged pool of recorded voices (window_feature_cache.py --pool): the tuning voices and the
"fitting" group of scripts/audio/conversation.py, more than twice as many recorded voices.

--write fits on the --train seeds (and the --pool conversations), all voices, and writes
vocalith/src/speaker_network_table.cpp (input standardisation folded into the first layer; with --members K,
K networks from random starts --seed onwards, reduced to their principal rows, as K members; the output
scaled so that windows of one speaker lie as far apart as in the unprojected embedding), and the test
fixture tests/vocalith/speaker_network_cases.h (a few tuning windows and their embeddings).
"""
import argparse
import os
import re

import numpy as np
import torch

import project_module

ROOT = project_module.ROOT
EMBEDDING_SIZE = 39
OUTPUT = os.path.join(ROOT, "vocalith", "src", "speaker_network_table.cpp")
FIXTURE = os.path.join(ROOT, "tests", "vocalith", "speaker_network_cases.h")
FIXTURE_CASES = 3

cache = project_module.load("window_feature_cache", "scripts/audio/window_feature_cache.py")
separation = project_module.load("embedding_separation", "scripts/audio/embedding_separation.py")


def talks_of(build, seeds, speed=1.0):
    """[(group, {(recorded, voice): (windows, turns)})] of the seeds (with speed: their recorded conversations,
    voices played that many times faster)."""
    return [(group, {(group == 2, voice): found for voice, found in speakers.items()})
            for seed in seeds for group, _, speakers in cache.load(build, seed, speed)]


def pool_talks(build, count, speed=1.0):
    """[(group, {(recorded, voice): (windows, turns)})] of the first count conversations of the enlarged pool
    (their voices played speed times faster)."""
    return [(group, {(True, voice): found for voice, found in speakers.items()})
            for group, _, speakers in cache.load_pool(build, count, speed=speed)] if count else []


# Feature positions of the window layout (vocalith/src/window_features.h): the cepstral means over all, voiced
# and unvoiced speech.
BAND = 19
MEAN_POSITIONS = list(range(0, BAND)) + list(range(2 * BAND + 1, 4 * BAND + 1))


def source(speaker):
    """The voice a speaker was made from: its name without the @speed ending of a faster or slower copy."""
    return speaker[1].split("@")[0]


def only(talks, keep):
    """The talks with the speakers that keep accepts."""
    return [(group, {s: f for s, f in speakers.items() if keep(s)}) for group, speakers in talks]


class Network(torch.nn.Module):
    def __init__(self, inputs, hidden, rows, mean, spread):
        super().__init__()
        self.register_buffer("mean", torch.tensor(mean, dtype=torch.float32))
        self.register_buffer("spread", torch.tensor(spread, dtype=torch.float32))
        self.hidden = torch.nn.Linear(inputs, hidden)
        self.out = torch.nn.Linear(hidden, rows)

        self.direct = None  # optional fixed linear rows added to the output

    def forward(self, x):
        out = self.out(torch.tanh(self.hidden((x - self.mean) / self.spread)))
        return out if self.direct is None else out + x @ self.direct.T


def shifted_turns(windows, turns, size, spread, rng):
    """The windows with one random offset per turn added to their cepstral means (the same for all, voiced
    and unvoiced speech, as a change of channel or session moves them), size times the features' spread."""
    offsets = rng.normal(0.0, size, (int(turns.max()) + 1, BAND))
    out = windows.copy()
    for block in range(3):
        positions = MEAN_POSITIONS[block * BAND:(block + 1) * BAND]
        out[:, positions] += offsets[turns] * spread[positions]
    return out


def episodes(talks, rng, turn_shift=0.0, spread=None):
    """Per conversation with two or more speakers: (windows, speaker index, half) tensors, shuffled; with a
    turn_shift, each turn's cepstral means moved (shifted_turns)."""
    out = []
    for _, speakers in talks:
        parts = [(w, t) for w, t in speakers.values() if len(np.unique(t)) >= 2]
        if len(parts) < 2:
            continue
        windows, labels, halves = [], [], []
        for index, (w, t) in enumerate(parts):
            kinds = np.unique(t)
            first = rng.permutation(kinds)[: len(kinds) // 2]
            windows.append(shifted_turns(w, t, turn_shift, spread, rng) if turn_shift > 0 else w)
            labels.append(np.full(len(w), index))
            halves.append(np.isin(t, first).astype(int))
        out.append(tuple(torch.tensor(np.concatenate(x)) for x in (windows, labels, halves)))
    return out


def episode_loss(network, scale, windows, labels, halves):
    embedded = network(windows.float())
    speakers = int(labels.max()) + 1
    total = 0.0
    for half in (0, 1):
        centre_of = halves == half
        centres = torch.stack([embedded[centre_of & (labels == s)].mean(0) for s in range(speakers)])
        queries = embedded[~centre_of]
        distances = ((queries[:, None] - centres[None]) ** 2).sum(-1)
        total = total + torch.nn.functional.cross_entropy(-scale * distances, labels[~centre_of])
    return total / 2


def train(talks, hidden, rows, epochs, loss="episodes", seed=0, decay=1e-4, residual=False, turn_shift=0.0):
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    features = np.concatenate([w for _, speakers in talks for w, _ in speakers.values()])
    network = Network(features.shape[1], hidden, rows, features.mean(0), features.std(0) + 1e-6)
    if residual:  # start from the discriminant; the network learns a correction to it
        direct, _ = separation.discriminant_rows(talks, (0, 1, 2), 0.3, 1.0, rows)
        network.direct = torch.tensor(direct, dtype=torch.float32)
        torch.nn.init.zeros_(network.out.weight)
    if loss == "voices":
        return train_on_voices(network, talks, epochs, rng)
    scale = torch.nn.Parameter(torch.tensor(1.0))
    optimiser = torch.optim.Adam(list(network.parameters()) + [scale], lr=3e-3, weight_decay=decay)
    for _ in range(epochs):
        batch = episodes(talks, rng, turn_shift, features.std(0))
        for index in rng.permutation(len(batch)):
            windows, labels, halves = batch[index]
            if not all(((labels == s) & (halves == h)).any() for s in range(int(labels.max()) + 1) for h in (0, 1)):
                continue
            optimiser.zero_grad()
            loss = episode_loss(network, scale, windows, labels, halves)
            loss.backward()
            optimiser.step()
    network.eval()
    return network


def train_on_voices(network, talks, epochs, rng, batch=256):
    """Classification of every window by its voice, through a linear layer on top of the embedding."""
    voices = sorted({s for _, speakers in talks for s in speakers})
    windows = torch.tensor(np.concatenate([w for _, speakers in talks for w, _ in speakers.values()]),
                           dtype=torch.float32)
    labels = torch.tensor(np.concatenate([np.full(len(w), voices.index(s)) for _, speakers in talks
                                          for s, (w, _) in speakers.items()]))
    head = torch.nn.Linear(network.out.out_features, len(voices))
    optimiser = torch.optim.Adam(list(network.parameters()) + list(head.parameters()), lr=3e-3, weight_decay=1e-4)
    for _ in range(epochs):
        order = torch.tensor(rng.permutation(len(windows)))
        for start in range(0, len(order), batch):
            chosen = order[start:start + batch]
            optimiser.zero_grad()
            torch.nn.functional.cross_entropy(head(network(windows[chosen])), labels[chosen]).backward()
            optimiser.step()
    network.eval()
    return network


def as_map(network):
    def apply(w):
        with torch.no_grad():
            return network(torch.tensor(w, dtype=torch.float32)).numpy().astype(np.float64)
    return apply


def ensemble_map(networks):
    """The members' outputs side by side, scaled so that a squared distance is the members' mean one."""
    maps = [as_map(network) for network in networks]
    return lambda w: np.concatenate([m(w) for m in maps], axis=-1) / np.sqrt(len(maps))


def linear_map(talks, rows):
    return separation.discriminant(talks, (0, 1, 2), 0.3, 1.0, rows)


def measure(train_talks, copied_talks, test_talks, args):
    recorded = sorted({source(s) for group, speakers in train_talks + test_talks if group == 2 for s in speakers})
    folds = [recorded[0::2], recorded[1::2]]
    results = {}
    for fold in folds:
        fitted = only(train_talks, lambda s: source(s) not in fold)
        copies = only(copied_talks, lambda s: source(s) not in fold)
        scored = only(test_talks, lambda s: not s[0] or source(s) in fold)
        maps = {f"discriminant, {rows} rows": linear_map(fitted, rows) for rows in args.linear_rows}
        for hidden in args.hidden:
            for loss in args.loss:
                for decay in args.decay:
                    setting = f"network, {hidden} hidden, {loss}, decay {decay:g}"
                    seeds = range(args.seed, args.seed + args.repeats)
                    networks = [train(fitted + copies, hidden, args.rows, args.epochs, loss, seed, decay,
                                      args.residual, args.turn_shift) for seed in seeds]
                    maps.update({f"{setting}, seed {seed}": as_map(n) for seed, n in zip(seeds, networks)})
                    ensembles = [(first, size) for size in args.members if size > 1
                                 for first in range(0, len(networks) - size + 1, size)]
                    for first, size in ensembles:
                        ensemble = ensemble_map(networks[first:first + size])
                        name = f"{setting}, ensemble of seeds {seeds[first]}-{seeds[first] + size - 1}"
                        maps[name] = ensemble
                        maps[f"{name}, {args.rows} principal rows"] = principal_rows(ensemble, fitted + copies,
                                                                                     args.rows)
        for name, transform in maps.items():
            found = separation.ratios(scored, transform)
            for group, (between, drift) in found.items():
                pooled = results.setdefault(name, {}).setdefault(group, ([], []))
                pooled[0].extend(between)
                pooled[1].extend(drift)
    for name, groups in results.items():
        print(f"{name}:")
        for group, label in enumerate(("2-4", "6-8", "recorded")):
            print(f"    {label:<9} {separation.summary(groups.get(group, ([], [])))}", flush=True)


def header_size(name):
    with open(os.path.join(ROOT, "vocalith", "src", "speaker_network.h")) as header:
        return int(re.search(rf"{name} = (\d+);", header.read()).group(1))


def principal_directions(transform, talks):
    """The centre of transform's output on the talks' windows and its principal directions, largest first."""
    mapped = transform(np.concatenate([w for _, speakers in talks for w, _ in speakers.values()]))
    centre = mapped.mean(0)
    return centre, np.linalg.svd(mapped - centre, full_matrices=False)[2]


def principal_rows(transform, talks, rows):
    """transform followed by the projection onto the rows principal directions of its output on the talks."""
    centre, directions = principal_directions(transform, talks)
    return lambda w: (transform(w) - centre) @ directions[:rows].T


def folded(networks, talks, rows):
    """The ensemble as C++ members (hidden weights and bias with the standardisation folded in, output
    weights) and one output bias: one network as it is, more reduced to the rows principal directions of
    their side-by-side outputs on the talks (so the embedding keeps its size)."""
    members = []
    for network in networks:
        w1 = network.hidden.weight.detach().double().numpy() / network.spread.double().numpy()[None]
        b1 = network.hidden.bias.detach().double().numpy() - w1 @ network.mean.double().numpy()
        members.append((w1, b1, network.out.weight.detach().double().numpy(),
                        network.out.bias.detach().double().numpy()))
    if len(networks) == 1:
        w1, b1, w2, b2 = members[0]
        return [(w1, b1, w2)], b2, as_map(networks[0])
    ensemble = ensemble_map(networks)
    centre, directions = principal_directions(ensemble, talks)
    blocks = np.split(directions[:rows] / np.sqrt(len(networks)), len(networks), axis=1)
    bias = sum(block @ b2 for block, (*_, b2) in zip(blocks, members)) - directions[:rows] @ centre
    return ([(w1, b1, block @ w2) for block, (w1, b1, w2, _) in zip(blocks, members)], bias,
            lambda w: (ensemble(w) - centre) @ directions[:rows].T)


def write(networks, talks, fitted, seeds, speeds, pool, table=OUTPUT):
    sizes = (len(networks), networks[0].hidden.out_features, networks[0].out.out_features)
    if sizes != tuple(header_size(f"speaker_network_{name}") for name in ("members", "hidden", "rows")):
        raise SystemExit("the network's sizes differ from vocalith/src/speaker_network.h: change both")
    members, bias, transform = folded(networks, fitted, sizes[2])
    plain_within, _ = separation.scatters(talks, (0, 1, 2), 0.0)
    mapped = [(g, {s: (transform(w), t) for s, (w, t) in speakers.items()}) for g, speakers in talks]
    net_within, _ = separation.scatters(mapped, (0, 1, 2), 0.0)
    factor = np.sqrt(np.trace(plain_within[:EMBEDDING_SIZE, :EMBEDDING_SIZE]) / np.trace(net_within))

    def numbers(values):
        return ", ".join(f"{v:.8g}F" if ("." in f"{v:.8g}" or "e" in f"{v:.8g}") else f"{v:.8g}.0F" for v in values)

    def matrix(rows):
        return "{{\n" + "".join(f"            {{{numbers(row)}}},\n" for row in rows) + "        }}"

    with open(table, "w") as out:
        played = " and ".join(f"{v:g}" for v in speeds)
        copies = f"\n// and their recorded voices played {played} times as fast" if speeds else ""
        copies += f"\n// and {pool} conversations of the enlarged pool of recorded voices" if pool else ""
        out.write(f"""// Made by scripts/audio/speaker_network.py --write from the tuning conversations of seeds
// {", ".join(map(str, seeds))}{copies}.
#include "speaker_network.h"

namespace halvora::vocalith {{

const SpeakerNetworkWeights speaker_network{{
    {{{{
""")
        out.write("".join(f"        {{\n        {matrix(w1)},\n        {{{numbers(b1)}}},\n        {matrix(w2 * factor)},\n"
                          "        },\n" for w1, b1, w2 in members))
        out.write(f"    }}}},\n    {{{numbers(bias * factor)}}},\n}};\n\n}}  // namespace halvora::vocalith\n")
    if table == OUTPUT:
        write_fixture(transform, factor, talks)
    w1, _, w2 = members[0]
    print(f"{table}: {len(members)} x ({w1.shape[1]} -> {w1.shape[0]}) -> {w2.shape[0]}, output scale {factor:.3g}")


def write_fixture(transform, factor, talks):
    """A few tuning windows and the trained network's embeddings of them, for the C++ forward pass's test."""
    windows = np.concatenate([w for _, speakers in talks for w, _ in speakers.values()])
    chosen = windows[np.linspace(0, len(windows) - 1, FIXTURE_CASES).astype(int)].astype(np.float32)
    expected = transform(chosen) * factor

    def numbers(values):
        return ", ".join(f"{float(v):.9g}F" if ("." in f"{float(v):.9g}" or "e" in f"{float(v):.9g}")
                         else f"{float(v):.9g}.0F" for v in values)

    with open(FIXTURE, "w") as out:
        out.write("""// Made by scripts/audio/speaker_network.py --write: tuning windows and the trained network's embeddings of them.
#pragma once

#include <array>

#include "speaker_network.h"

namespace halvora::vocalith::speaker_network_cases {

""")
        out.write(f"inline constexpr std::array<WindowFeatures, {FIXTURE_CASES}> features{{{{\n")
        out.write("".join(f"    {{{numbers(row)}}},\n" for row in chosen))
        out.write(f"}}}};\n\ninline constexpr std::array<std::array<float, speaker_network_rows>, {FIXTURE_CASES}> embeddings{{{{\n")
        out.write("".join(f"    {{{numbers(row)}}},\n" for row in expected))
        out.write("}};\n\n}  // namespace halvora::vocalith::speaker_network_cases\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--train", type=int, nargs="+", default=[300, 500, 700])
    parser.add_argument("--test", type=int, nargs="+", default=[900, 1100])
    parser.add_argument("--hidden", type=int, nargs="+", default=[32], help="hidden units (one value with --write)")
    parser.add_argument("--linear-rows", type=int, nargs="+", default=[20], help="rows of the discriminants measured")
    parser.add_argument("--rows", type=int, default=20)
    parser.add_argument("--epochs", type=int, default=40)
    parser.add_argument("--loss", nargs="+", choices=("episodes", "voices"), default=["episodes"],
                        help="episodes: per conversation, by turn halves; voices: classification by voice")
    parser.add_argument("--decay", type=float, nargs="+", default=[1e-4], help="weight decay (one value with --write)")
    parser.add_argument("--repeats", type=int, default=1, help="networks per setting, from different random starts")
    parser.add_argument("--members", type=int, nargs="+", default=[1],
                        help="also measure ensembles of this many networks (consecutive random starts); with --write "
                             "one value: the written ensemble's size")
    parser.add_argument("--residual", action="store_true", help="measure networks added to the discriminant's rows")
    parser.add_argument("--seed", type=int, default=0,
                        help="random start of the (first) written network (the first one measured)")
    parser.add_argument("--without", nargs="+", default=[], help="voices (RTTM names) left out of the fitting")
    parser.add_argument("--speeds", type=float, nargs="+", default=[],
                        help="add the recorded voices of the --train seeds played this many times faster")
    parser.add_argument("--turn-shift", type=float, default=0.0,
                        help="train with a random offset per turn added to the cepstral means, this many spreads")
    parser.add_argument("--pool", type=int, default=0,
                        help="add this many conversations of the enlarged pool of recorded voices to the training")
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--table", default=OUTPUT,
                        help="with --write: the table's path (another than the tree's writes no test fixture)")
    args = parser.parse_args()
    torch.set_num_threads(1)
    build = os.path.abspath(args.build)

    def kept(talks):
        return only(talks, lambda s: source(s) not in args.without)

    train_talks = kept(talks_of(build, args.train) + pool_talks(build, args.pool))
    copied_talks = kept([talk for speed in args.speeds for talk in talks_of(build, args.train, speed)] +
                        [talk for speed in args.speeds for talk in pool_talks(build, args.pool, speed)])
    if args.write:
        networks = [train(train_talks + copied_talks, args.hidden[0], args.rows, args.epochs, args.loss[0], seed,
                          args.decay[0], turn_shift=args.turn_shift)
                    for seed in range(args.seed, args.seed + args.members[0])]
        write(networks, train_talks, train_talks + copied_talks, args.train, args.speeds, args.pool,
              os.path.abspath(args.table))
    else:
        measure(train_talks, copied_talks, talks_of(build, args.test), args)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

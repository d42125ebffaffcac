#!/usr/bin/python3
"""Generates a synthetic multi-speaker conversation with its ground truth.

    scripts/audio/conversation.py OUTPUT_PREFIX --seed N --speakers K --seconds S [--reverb] [--fast]
                                  [--recorded tuning|held-out|held-out-2|fitting|selection [--speed FACTOR]]

Writes OUTPUT_PREFIX.wav (mono, 16 000 Hz, 32-bit float: the one format voxsplit reads) and
OUTPUT_PREFIX.rttm (one SPEAKER line per stretch of speech, pauses inside an utterance left out).
Each speaker is a distinct synthetic voice (espeak-ng variants, flite and festival voices). Speakers
take turns with pauses of 0.2 to 1.5 s; 10 to 25 % of the turns overlap the previous one by 0.3 to
1.5 s; each speaker has its own level; pink noise at 15 to 30 dB SNR; with --reverb the speech is
reverberated by sox. --fast uses only espeak-ng voices. --recorded takes recorded human voices
instead (the prompts of the asterisk sound packages, the words of ktuberling-data, the letters and
syllables of klettres-data and the speech samples of codec2-examples), from one of five disjoint groups
of speakers: "tuning" for development, "held-out" and "held-out-2" for figures never tuned on,
"fitting" (the voice packs of hedgewars-data, the Mandarin syllables of gcin-voice and more ktuberling words),
voices only for fitting the speaker tables, and "selection" (game voices of warzone2100-data, 0ad-data and
megaglest-data), voices that no table was fitted on, for choosing between candidates; an utterance is a run of
one to four prompts or words (or stretches of a recording), or of three to eight letters or syllables.
--speed plays every recorded voice FACTOR times faster (sox's speed: tempo and pitch together), the standard
way to make new speakers from recorded ones for training a speaker embedding; the speakers are named
VOICE@speedFACTOR in the RTTM. The same seed picks the same voices and utterances as without it.
The same arguments give the same files.
Needs espeak-ng, flite, festival (with festvox voices), sox, python3-numpy; the recorded voices need
the asterisk sound, ktuberling-data, klettres-data, codec2-examples, hedgewars-data, gcin-voice, warzone2100-data,
0ad-data and megaglest-data packages.
"""
import argparse
import fnmatch
import glob
import os
import random
import subprocess
import sys
import tempfile
import zipfile

import numpy as np

RATE = 16000

# Distinct speakers. flite's and festival's "kal" are one speaker, so only one of them is used;
# en-gb+VARIANT ignores its variant, so only en-us variants of espeak-ng.
ESPEAK_VOICES = ["en-us+m3", "en-us+f2", "en-us+m7", "en-us+f4", "en-us+m1", "en-us+klatt", "en-us+croak"]
OTHER_VOICES = ["flite:awb", "flite:rms", "flite:slt", "flite:kal16", "festival:ked_diphone"]

# Recorded human voices, one speaker per entry: a folder of prompts or words (asterisk-core-sounds-*-wav,
# asterisk-prompt-*, ktuberling-data, klettres-data) or one recording (codec2-examples). Disjoint groups of speakers;
# the Spanish prompts of es_MX_f_Allison are left out, as en_US_f_Allison is the same speaker.
# The tuning voices after hts1 were added later and checked not to be a held-out speaker:
# - by provenance: the ktuberling words of languages that a held-out voice speaks (fr, ru, it) are left
#   out, as are the codec2 files that hold a held-out recording (hts2a is a part of hts2, all.wav joins
#   many samples) and those of unknown or doubtful speaker or with no clear speech (david4, 700d_end_over,
#   cq_ref, g3plx, mmt1, morig, forig, big_dog, cross, wia_16kHz); so are ktuberling's da (the two halves
#   of its words lie far apart: possibly two speakers), ca (too near speech_orig_16k to tell, below) and nn
#   (opus, which sox does not read); vk2tpm_004 passed the checks below but is left out too: its radio
#   noise stays at speech level, so speech_stretches finds almost none of its speech and the truth is wrong;
# - by embedding distance (scripts/audio/speaker_identity_check.py): the mean of each added voice lies at
#   least 1.3 times its own halves' distance (and the nearest held-out voice's) from every held-out voice;
#   for calibration, hts2a against hts2 (one speaker) gives 0.5, the first tuning voices 1.8 to 6.3.
# The letters and syllables of klettres-data were added last, one speaker per language folder (the folders
# differ in recording set-up and tags). Left out by provenance: the languages of a held-out voice (fr, it, ru)
# and those of a ktuberling voice (de, en, en_GB, lt, uk: both are KDE programs voiced by their translators,
# so possibly one person; de's letters and syllables also lie far apart, 4.3). Checked against every other
# entry of every group (speaker_identity_check.py --all), with the rule above: ar and cs (0.9), he and da
# (0.9), pt_BR and tn (1.2) lay too near each other, so the later of each pair was left out (cs, da, tn), then
# ar (1.2 against nb); the rest pass at 1.5 to 2.1. Left out for a wrong truth, like vk2tpm_004: he, ml and nl,
# whose letters carry long noisy tails or lead-ins that speech_stretches takes for speech (43 to 75 % of their
# marked speech lies 25 dB below the turn's peak; 0 to 36 % for the other recorded voices, 1 to 14 % for the
# letters kept). Of the rest, in the order of their language codes, every third from the first (es, nb)
# forms the second held-out group, chosen before any measurement of them.
# The "fitting" group holds more voices for fitting the speaker network, never in a benchmark's tuning
# conversations (so those stay as they were): the voice packs of hedgewars-data (short game phrases, GFDL-1.3),
# the Mandarin syllables of gcin-voice (two speakers: 3.ogg GPL-3 or LGPL-3, 5.ogg CC-BY-3), the ktuberling words
# of the languages that no other entry speaks (fi, ga, nl, pt, ro, sr, sv; GPL-2+; sr@latin and
# sr@ijekavian are copies of sr). Left out by provenance: ktuberling's es and nds (klettres holds the same
# languages, es held out), klettres' nn (beside the held-out nb; id holds no sounds). Checked as above
# (speaker_identity_check.py): against the held-out voices ktuberling's sr lay at 1.0 from klettres-nb and is
# left out (the rest 1.4 to 6.1); against every other entry (--all) several hedgewars packs lie near each other
# (one actor may voice several characters), so the later of each pair below 1.3 is left out: Russian (0.7 from
# British), Default (0.8 from Classic), HillBilly (0.7 from Default_es), Default_uk (0.9 from klettres-pt_BR),
# and gcin's 3 (1.2 from ktuberling's en); checked again without them, Default_ru (0.8 from British) and Surfer
# (1.1 from Classic); the 16 kept lie 1.3 to 3.6 from every other entry.
# The "selection" group holds voices that no fit, fold or tuned benchmark has used, for choosing between candidate
# tables and settings on unseen voices (der_bench.py --recorded-voices selection, never with the held-out seed):
# the tutorial narrator of warzone2100-data (read in place from its base.wz archive; GPL-2+), the civilians' command
# replies of 0ad-data (one woman and one man per language, from its public.zip; CC-BY-SA-3.0) and the units' replies
# of megaglest-data (the *_ack* and *_select* lines of one unit each, their attack shouts, death cries and work
# sounds left out; CC-BY-SA-3.0). Left out by provenance: warzone2100's announcer lines (memressp, countdown and the
# pcv lines of extra: the one computer voice, by their shared numbering), the processed NEXUS and Collective voices,
# and the taunts, the transport and VTOL pilots (several speakers per folder, over radio); 0ad's Napatan voices
# (several takes of one line, possibly several speakers) and its Greek man (4 lines); MegaGlest's creatures and
# animals (mummy, genie, ghost armour, golem, daemon, behemoth, dragons, chicken, bull, thunderbird), the berserk
# and flying variants of a unit, the units whose files carry another unit's names (Indian spearman and fire archer,
# Norse spearman and battleaxe: that unit's voice) and those with fewer than 10 lines (Indian worker). Checked with
# speaker_identity_check.py --all, in the order of how many windows each voice gives (so of two near voices the
# one with more speech stays), the later of each pair below 1.3 left out: 0ad's Napatan woman (0.8 from
# ktuberling-ro), the summoner (0.8 from hedgewars-Default_es), the axe thrower (0.8 from the battlemage), the
# princess (1.1 from hedgewars-Classic), the anubis warrior (0.9 from klettres-nds), the guard (1.2 from the Norse
# swordman), the Persian (1.0 from the tutorial) and Indian (0.9 from hedgewars-Classic) stickfighters, the Glest
# swordman (1.26 from en_US_f_Allison), the initiate, fakir, magician, shaman, Indian archer and horseman, Egyptian
# spearman, dragon rider, flying carpet and valkyrie (0.8 to 1.27); the 15 kept lie 1.36 to 2.0 from their nearest
# other entry. Their marked speech lies 25 dB below the turn's peak for 1 to 25 %, like the other recorded voices.
SHORT_ITEMS = "/usr/share/klettres/"
SYLLABLES = "/usr/share/gcin-voice/"
HEDGEWARS = "/usr/share/games/hedgewars/Data/Sounds/voices/"
MEGAGLEST = "/usr/share/games/megaglest/techs/megapack/"
SPOKEN_LINES = "_[as][ce][kl]*.wav"  # a MegaGlest unit's replies (its *_ack* and *_select* files)
WARZONE = "/usr/share/games/warzone2100/base.wz/"
ZERO_AD = "/usr/share/games/0ad/mods/public/public.zip/audio/voice/"
ARCHIVES = (".wz", ".zip")  # zip archives whose members are read in place
SHORTEST_ITEM = 0.1  # seconds; shorter sounds around a letter are clicks
NEW_TUNING = ("hu", "nds", "pt_BR")
HEDGEWARS_VOICES = ("British", "Classic", "Default", "Default_es", "Default_pl", "Default_ru", "Default_uk",
                    "HillBilly", "Mobster", "Pirate", "Robot", "Russian", "Russian_pl", "Singer", "Surfer")
FITTING_LEFT_OUT = tuple(f"{HEDGEWARS}{name}/*.ogg" for name in ("Russian", "Default", "HillBilly", "Default_uk",
                                                                 "Default_ru", "Surfer")) + (
    f"{SYLLABLES}ogg/*/3.ogg", "/usr/share/ktuberling/sounds/sr/*.ogg")
RECORDED_VOICES = {
    "tuning": ["/usr/share/asterisk/sounds/en_US_f_Allison/*.wav", "/usr/share/asterisk/sounds/it_IT_m_Carlo/*.wav",
               "/usr/share/asterisk/sounds/es/*.gsm", "/usr/share/codec2/wav/ve9qrp.wav",
               "/usr/share/codec2/raw/hts1.raw", "/usr/share/codec2/wav/vk5qi.wav"] +
              [f"/usr/share/ktuberling/sounds/{language}/*.ogg"
               for language in ("de", "el", "en", "gl", "lt", "sl", "uk", "wa")] +
              [f"{SHORT_ITEMS}{language}/*/*.ogg" for language in NEW_TUNING],
    "held-out": ["/usr/share/asterisk/sounds/fr_CA_f_June/*.wav", "/usr/share/asterisk/sounds/it_IT_f_Menardi/*.wav",
                 "/usr/share/asterisk/sounds/ru_RU_f_IvrvoiceRU/*.wav", "/usr/share/asterisk/sounds/fr/*.gsm",
                 "/usr/share/codec2/raw/speech_orig_16k.wav", "/usr/share/codec2/raw/kristoff.raw",
                 "/usr/share/codec2/raw/hts2.raw"],
    "held-out-2": [f"{SHORT_ITEMS}{language}/*/*.ogg" for language in ("es", "nb")],
    "fitting": [voice for voice in
                [f"{HEDGEWARS}{name}/*.ogg" for name in HEDGEWARS_VOICES] +
                [f"{SYLLABLES}ogg/*/{speaker}.ogg" for speaker in (3, 5)] +
                [f"/usr/share/ktuberling/sounds/{language}/*.wav" for language in ("fi", "ga", "nl", "pt", "ro", "sv")] +
                ["/usr/share/ktuberling/sounds/sr/*.ogg"]
                if voice not in FITTING_LEFT_OUT],
    "selection": [f"{WARZONE}audio/tutorial/*.ogg"] +
                 [f"{ZERO_AD}{language}/civ/civ_{gender}_*.ogg" for language, gender in
                  (("greek", "female"), ("latin", "female"), ("latin", "male"), ("persian", "female"),
                   ("persian", "male"))] +
                 [f"{MEGAGLEST}commondata/sounds/{unit}{SPOKEN_LINES}"
                  for unit in ("archer", "archmage", "horseman", "technician", "worker")] +
                 [f"{MEGAGLEST}factions/{faction}/units/{unit}/sounds/*{SPOKEN_LINES}" for faction, unit in
                  (("magic", "battlemage"), ("norsemen", "cudgel_lady"), ("norsemen", "swordman"),
                   ("persian", "swordman"))],
}

WORDS = ("the schedule release testing team audio format recording customer meeting morning afternoon "
         "summary question answer project budget office report window garden station market weather "
         "problem solution version review update message letter number minute evening coffee table "
         "doctor teacher river mountain village engine picture history language music kitchen").split()
VERBS = ("moved changed found fixed sent wrote asked showed checked started finished opened closed "
         "brought needed wanted liked planned tested explained").split()
OPENERS = ["I think", "Yesterday", "As far as I know", "To be honest", "Last week", "In my opinion",
           "Well", "Actually", "Of course", "Right", "So", "By the way"]


def sentence(rng):
    words = [rng.choice(OPENERS), "the", rng.choice(WORDS), rng.choice(VERBS), "the", rng.choice(WORDS)]
    if rng.random() < 0.6:
        words += ["and", "the", rng.choice(WORDS), rng.choice(VERBS), "a", rng.choice(WORDS)]
    if rng.random() < 0.4:
        words += ["before", "the", rng.choice(WORDS)]
    return " ".join(words) + "."


def synthesize(voice, text, work, rate):
    """The utterance as float samples at 16 000 Hz."""
    raw = os.path.join(work, "raw.wav")
    if voice.startswith("flite:"):
        subprocess.run(["flite", "-voice", voice[6:], "-t", text, "-o", raw], check=True)
    elif voice.startswith("festival:"):
        subprocess.run(["text2wave", "-eval", f"(voice_{voice[9:]})", "-o", raw], input=text.encode(),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-w", raw, text], check=True)
    out = subprocess.run(["sox", raw, "-t", "f32", "-r", str(RATE), "-c", "1", "-"], check=True,
                         stdout=subprocess.PIPE).stdout
    return np.frombuffer(out, dtype=np.float32).astype(np.float64)


def in_archive(path):
    """(archive, member) of a path that runs through a zip archive (ARCHIVES/...), else (None, path)."""
    for ending in ARCHIVES:
        archive, found, member = path.partition(ending + "/")
        if found:
            return archive + ending, member
    return None, path


def recorded_files(voice):
    """The sorted files of a voice's glob; in an archive, its members matched one folder level at a time."""
    archive, member = in_archive(voice)
    if archive is None:
        return sorted(glob.glob(voice))
    with zipfile.ZipFile(archive) as packed:
        names = packed.namelist()
    return sorted(f"{archive}/{name}" for name in names
                  if name.count("/") == member.count("/") and fnmatch.fnmatchcase(name, member))


def recording(path, speed=1.0):
    """A whole recording as float samples at 16 000 Hz (.raw files: 8 000 Hz, 16-bit), played speed times faster;
    a member of an archive is read from it without unpacking."""
    options = ["-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1"] if path.endswith(".raw") else []
    effects = ["speed", str(speed), "rate", str(RATE)] if speed != 1.0 else []
    archive, member = in_archive(path)
    data = None
    if archive is not None:
        with zipfile.ZipFile(archive) as packed:
            data = packed.read(member)
        options, path = options + ["-t", os.path.splitext(member)[1][1:]], "-"
    out = subprocess.run(["sox"] + options + [path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"] + effects,
                         input=data, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return np.frombuffer(out, dtype=np.float32).astype(np.float64)


def voice_name(voice, speed=1.0):
    """The speaker's name in the RTTM: its folder for prompts, its file for one recording; @speedFACTOR added
    for a voice played faster or slower."""
    ending = f"@speed{speed:g}" if speed != 1.0 else ""
    if "*" in voice:
        folder = os.path.dirname(voice)
        if voice.startswith(SYLLABLES):  # gcin-voice/ogg/*/SPEAKER.ogg
            return "gcin-" + os.path.splitext(os.path.basename(voice))[0] + ending
        if "*" in folder:  # <package>/<language>/*/*: letters and syllables of one speaker
            return "-".join(folder.split(os.sep)[-3:-1]) + ending
        if voice.startswith(HEDGEWARS):
            return "hedgewars-" + os.path.basename(folder) + ending
        if voice.startswith(MEGAGLEST):  # factions/FACTION/units/UNIT/sounds/... or commondata/sounds/UNIT_...
            parts = voice[len(MEGAGLEST):].split("/")
            if parts[0] == "factions":
                return f"megaglest-{parts[1]}-{parts[3]}{ending}"
            return f"megaglest-common-{parts[2][: -len(SPOKEN_LINES)]}{ending}"
        if voice.startswith(WARZONE):
            return "warzone2100-" + os.path.basename(folder) + ending
        if voice.startswith(ZERO_AD):  # LANGUAGE/civ/civ_GENDER_*.ogg
            return "0ad-" + folder.split("/")[-2] + "-" + os.path.basename(voice).split("_")[1] + ending
        if voice.startswith("/usr/share/ktuberling/") and os.path.basename(folder) in ("fi", "ga", "nl", "pt", "ro", "sr", "sv"):
            return "ktuberling-" + os.path.basename(folder) + ending
        return os.path.basename(folder) + ending
    return os.path.splitext(os.path.basename(voice))[0] + ending


class RecordedVoice:
    """The pieces of speech of one recorded speaker: its prompts, or the stretches of its one
    recording between pauses, loaded when first used."""

    def __init__(self, voice, speed=1.0):
        self.speed = speed
        self.files = recorded_files(voice)
        self.items = voice.startswith((SHORT_ITEMS, SYLLABLES))
        if not self.files:
            raise SystemExit(f"no recordings at {voice}: install the packages of "
                             "scripts/debian-packages.txt (and, for the selection group, "
                             "scripts/debian-packages-selection-voices.txt)")
        self.loaded = {}
        if len(self.files) == 1:
            samples = recording(self.files[0], self.speed)
            self.loaded = {i: samples[a:b] for i, (a, b) in enumerate(speech_stretches(samples, 0.25, True))}
            self.files = list(self.loaded)

    def piece(self, index):
        if index not in self.loaded:
            samples = recording(self.files[index], self.speed)
            stretches = speech_stretches(samples, above_noise=True)
            if self.items:  # a click before or after a letter is no speech
                stretches = [(a, b) for a, b in stretches if b - a >= SHORTEST_ITEM * RATE]
            self.loaded[index] = samples[stretches[0][0]: stretches[-1][1]] if stretches else samples[:0]
        return self.loaded[index]

    def utterance(self, rng):
        """One to four consecutive pieces (three to eight letters or syllables) with short pauses between them."""
        first = rng.randrange(len(self.files))
        parts = []
        count = rng.choice([3, 4, 5, 6, 7, 8] if self.items else [1, 1, 2, 3, 4])
        for index in range(first, min(len(self.files), first + count)):
            parts += [self.piece(index), np.zeros(int(rng.uniform(0.3, 0.6) * RATE))]
        return np.concatenate(parts[:-1])


def speech_stretches(samples, min_pause=0.3, above_noise=False):
    """(first, end) sample ranges of speech: 10 ms frames within 45 dB of the loudest (and, with
    above_noise, for recordings with background noise, at least 6 dB above their quietest tenth,
    digital silence left out), joined over pauses shorter than min_pause seconds."""
    frame = RATE // 100
    count = len(samples) // frame
    if count == 0:
        return []
    power = (samples[: count * frame].reshape(count, frame) ** 2).mean(axis=1)
    threshold = power.max() * 10 ** (-45 / 10)
    sounding = power[power > 0]
    if above_noise and len(sounding):
        threshold = max(threshold, np.percentile(sounding, 10) * 10 ** (6 / 10))
    active = power > threshold
    stretches = []
    for f in np.flatnonzero(active):
        if stretches and f - stretches[-1][1] < min_pause * 100:
            stretches[-1][1] = f + 1
        else:
            stretches.append([f, f + 1])
    return [(a * frame, b * frame) for a, b in stretches]


def pink_noise(rng, n):
    spectrum = np.fft.rfft(rng.standard_normal(n))
    spectrum[1:] /= np.sqrt(np.arange(1, len(spectrum)))
    spectrum[0] = 0
    noise = np.fft.irfft(spectrum, n)
    return noise / np.sqrt((noise ** 2).mean())


def reverberate(samples, work, rng):
    path = os.path.join(work, "dry.f32")
    samples.astype(np.float32).tofile(path)
    out = subprocess.run(["sox", "-t", "f32", "-r", str(RATE), "-c", "1", path, "-t", "f32", "-",
                          "reverb", str(rng.randint(20, 50)), "50", str(rng.randint(30, 80))],
                         check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(out, dtype=np.float32).astype(np.float64)[: len(samples)]


def write_wave(path, samples):
    data = samples.astype("<f4").tobytes()
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little") +
              (3).to_bytes(2, "little") + (1).to_bytes(2, "little") + RATE.to_bytes(4, "little") +
              (RATE * 4).to_bytes(4, "little") + (4).to_bytes(2, "little") + (32).to_bytes(2, "little") +
              b"data" + len(data).to_bytes(4, "little"))
    with open(path, "wb") as out:
        out.write(header + data)


def write_monologue(voice, path, seconds):
    """Writes one recorded voice's pieces, each peak-normalised, with short pauses and faint pink noise, up to
    about `seconds`; returns (file name, first sample, end sample) of each piece (empty: nothing written)."""
    recorded = RecordedVoice(voice)
    pause = np.zeros(int(0.4 * RATE))
    parts, spans, length = [], [], 0
    for index in range(len(recorded.files)):
        piece = recorded.piece(index)
        if len(piece) == 0:
            continue
        parts += [0.3 * piece / (np.abs(piece).max() + 1e-9), pause]
        spans.append((os.path.basename(str(recorded.files[index])), length, length + len(piece)))
        length += len(piece) + len(pause)
        if length > seconds * RATE:
            break
    if not parts:
        return spans
    samples = np.concatenate(parts)
    noise = pink_noise(np.random.default_rng(1), len(samples))
    samples = samples + noise * np.sqrt((samples[np.abs(samples) > 1e-4] ** 2).mean() / 10 ** 3)
    write_wave(path, samples / max(1.0, np.abs(samples).max()))
    return spans


def generate(prefix, seed, speakers, seconds, reverb, fast, recorded=None, speed=1.0):
    """Writes prefix.wav and prefix.rttm; recorded names a group of RECORDED_VOICES or is a list of voices."""
    rng = random.Random(seed)
    if recorded:
        pool = RECORDED_VOICES[recorded] if isinstance(recorded, str) else list(recorded)
    else:
        pool = ESPEAK_VOICES if fast else ESPEAK_VOICES + OTHER_VOICES
    voices = rng.sample(pool, speakers)
    recordings = {voice: RecordedVoice(voice, speed) for voice in voices} if recorded else {}
    gains = {v: 10 ** (rng.uniform(-6, 6) / 20) for v in voices}
    rates = {v: rng.randint(140, 185) for v in voices}
    overlap_share = rng.uniform(0.10, 0.25)
    total = int(seconds * RATE)
    mix = np.zeros(total)
    segments = []  # (start, end, speaker) in samples
    with tempfile.TemporaryDirectory() as work:
        position = int(rng.uniform(0.3, 1.0) * RATE)
        speaker = rng.choice(voices)
        while True:
            if recorded:
                utterance = recordings[speaker].utterance(rng)
            else:
                text = " ".join(sentence(rng) for _ in range(rng.choice([1, 1, 2, 3])))
                utterance = synthesize(speaker, text, work, rates[speaker])
            stretches = speech_stretches(utterance, above_noise=bool(recorded))
            if not stretches:
                continue
            first, last = stretches[0][0], stretches[-1][1]
            utterance = utterance[first:last] * gains[speaker] * 0.3 / (np.abs(utterance).max() + 1e-9)
            if position + len(utterance) > total - RATE // 2:
                break
            mix[position: position + len(utterance)] += utterance
            segments += [(position + a - first, position + b - first, speaker) for a, b in stretches]
            end = position + len(utterance)
            speaker = rng.choice([v for v in voices if v != speaker] or voices)
            if rng.random() < overlap_share:
                position = max(end - int(rng.uniform(0.3, 1.5) * RATE), end - len(utterance) // 2)
            else:
                position = end + int(rng.uniform(0.2, 1.5) * RATE)
        if reverb:
            mix = reverberate(mix, work, rng)
    speech_power = (mix[np.abs(mix) > 1e-4] ** 2).mean()
    noise_rng = np.random.default_rng(seed)
    snr_db = rng.uniform(15, 30)
    mix += pink_noise(noise_rng, total) * np.sqrt(speech_power / 10 ** (snr_db / 10))
    write_wave(prefix + ".wav", mix / max(1.0, np.abs(mix).max()))
    name = os.path.basename(prefix)
    with open(prefix + ".rttm", "w") as out:
        for start, end, voice in sorted(segments):
            out.write(f"SPEAKER {name} 1 {start / RATE:.3f} {(end - start) / RATE:.3f} <NA> <NA> "
                      f"{(voice_name(voice, speed) if recorded else voice).replace(':', '-')} <NA> <NA>\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("prefix")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--speakers", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--reverb", action="store_true")
    parser.add_argument("--fast", action="store_true")
    parser.add_argument("--recorded", choices=sorted(RECORDED_VOICES))
    parser.add_argument("--speed", type=float, default=1.0, help="recorded voices played this many times faster")
    args = parser.parse_args()
    if args.speed != 1.0 and not args.recorded:
        parser.error("--speed changes recorded voices only")
    if args.recorded:
        available = len(RECORDED_VOICES[args.recorded])
    else:
        available = len(ESPEAK_VOICES) if args.fast else len(ESPEAK_VOICES) + len(OTHER_VOICES)
    if not 1 <= args.speakers <= available:
        parser.error("too many speakers for the voices at hand")
    generate(args.prefix, args.seed, args.speakers, args.seconds, args.reverb, args.fast, args.recorded,
             args.speed)


if __name__ == "__main__":
    sys.exit(main())

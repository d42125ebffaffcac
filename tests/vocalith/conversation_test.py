#!/usr/bin/python3
"""Diarizes generated speech with the real voxsplit and its vocalith library, and checks the DER
scorer against NIST md-eval.

    tests/vocalith/conversation_test.py VOXSPLIT SETTINGS

The audio is made at test time by scripts/audio/conversation.py with espeak-ng voices.
"""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
AUDIO = os.path.join(ROOT, "scripts", "audio")
MD_EVAL = "/usr/lib/sctk/bin/md-eval.pl"
VOXSPLIT, SETTINGS = sys.argv[1:3] if len(sys.argv) >= 3 else (None, None)


def load(name, file):
    spec = importlib.util.spec_from_file_location(name, os.path.join(AUDIO, file))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


der = load("der", "der.py")
conversation = load("conversation", "conversation.py")
der_bench_spec = importlib.util.spec_from_file_location("der_bench", os.path.join(ROOT, "bench", "diarization",
                                                                                  "der_bench.py"))
der_bench = importlib.util.module_from_spec(der_bench_spec)
der_bench_spec.loader.exec_module(der_bench)


class RttmConverterTest(unittest.TestCase):
    def test_help_shows_the_whole_description(self):
        converter = load("voxsplit_to_rttm", "voxsplit-to-rttm.py")
        shown = subprocess.run([os.path.join(AUDIO, "voxsplit-to-rttm.py"), "--help"], stdout=subprocess.PIPE,
                               check=True).stdout.decode()
        self.assertIn(converter.__doc__.strip(), shown)


class RecordedSpeedTest(unittest.TestCase):
    def test_faster_voice_is_shorter_and_named_apart(self):
        voice = conversation.RECORDED_VOICES["tuning"][0]
        plain, faster = conversation.RecordedVoice(voice), conversation.RecordedVoice(voice, 1.25)
        for index in (0, 1):
            self.assertAlmostEqual(len(plain.piece(index)) / len(faster.piece(index)), 1.25, delta=0.1)
        self.assertEqual(conversation.voice_name(voice, 1.25), conversation.voice_name(voice) + "@speed1.25")


class VoiceGroupTest(unittest.TestCase):
    def test_every_recorded_voice_has_its_own_name_and_group(self):
        voices = [v for group in conversation.RECORDED_VOICES.values() for v in group]
        names = [conversation.voice_name(v) for v in voices]
        self.assertEqual(len(set(voices)), len(voices))
        self.assertEqual(sorted(set(names)), sorted(names))

    def test_voices_left_out_of_the_fitting_are_in_no_group(self):
        voices = {v for group in conversation.RECORDED_VOICES.values() for v in group}
        self.assertTrue(conversation.FITTING_LEFT_OUT)
        self.assertFalse(voices & set(conversation.FITTING_LEFT_OUT))

    def test_syllables_are_short_items_and_phrases_are_not(self):
        cases = ((conversation.SYLLABLES + "ogg/*/5.ogg", True), (conversation.HEDGEWARS + "Classic/*.ogg", False))
        for voice, items in cases:
            with self.subTest(voice=voice):
                self.assertEqual(conversation.RecordedVoice(voice).items, items)


class ArchivedVoiceTest(unittest.TestCase):
    def test_members_of_one_folder_are_read_in_place(self):
        with tempfile.TemporaryDirectory() as work:
            tone = 0.3 * np.sin(np.arange(8000) * 0.2)
            hiss = 1e-4 * np.random.default_rng(5).standard_normal(16000)
            wave = os.path.join(work, "tone.wav")
            conversation.write_wave(wave, hiss + np.concatenate([np.zeros(4000), tone, np.zeros(4000)]))
            archive = os.path.join(work, "voices.wz")
            with zipfile.ZipFile(archive, "w") as packed:
                for member in ("audio/a/two.wav", "audio/a/one.wav", "audio/a/deeper/three.wav", "audio/b/four.wav"):
                    packed.write(wave, member)
            voice = conversation.RecordedVoice(archive + "/audio/a/*.wav")
            self.assertEqual(voice.files, [archive + "/audio/a/one.wav", archive + "/audio/a/two.wav"])
            self.assertAlmostEqual(len(voice.piece(1)), len(tone), delta=conversation.RATE // 50)


class SelectionSetTest(unittest.TestCase):
    def test_selection_voices_replace_the_tuning_voices_under_names_of_their_own(self):
        cases = ((300, "tuning", "tuning", "-rec"), (300, "selection", "selection", "-sel"),
                 (der_bench.BENCHMARK_SEED, "tuning", "held-out", "-rec"))
        for seed, asked, voices, ending in cases:
            with self.subTest(seed=seed, asked=asked):
                groups = der_bench.conversations(seed, asked)
                recorded = groups[der_bench.GROUPS.index("recorded voices")]
                self.assertEqual({v for *_, v in recorded}, {voices})
                self.assertTrue(all(name.endswith(ending) for name, *_ in recorded), recorded)
                self.assertEqual(groups[:2], der_bench.conversations(seed)[:2])

    def test_held_out_seed_refuses_the_selection_voices(self):
        refused = subprocess.run([os.path.join(ROOT, "bench", "diarization", "der_bench.py"), "--recorded-voices",
                                  "selection", "--build", "/nonexistent"], capture_output=True, text=True)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("held-out seed", refused.stderr)


class ConversationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.dir = cls.work.name
        for name, speakers, seconds in (("two", 2, 90), ("one", 1, 40)):
            subprocess.run([os.path.join(AUDIO, "conversation.py"), os.path.join(cls.dir, name), "--seed", "7",
                            "--speakers", str(speakers), "--seconds", str(seconds), "--fast"], check=True)
        rng = np.random.default_rng(3)
        conversation.write_wave(os.path.join(cls.dir, "noise.wav"), 0.01 * conversation.pink_noise(rng, 20 * 16000))
        conversation.write_wave(os.path.join(cls.dir, "silence.wav"), np.zeros(20 * 16000))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def diarize(self, name):
        """voxsplit's turns as RTTM (through voxsplit-to-rttm.py), written beside the audio."""
        request = json.dumps({"type": "diarize", "version": 2, "backend": "vulkan",
                              "audioPath": os.path.join(self.dir, name + ".wav"), "modelPath": SETTINGS})
        frames = subprocess.run([VOXSPLIT], input=(request + "\n").encode(), stdout=subprocess.PIPE, check=True).stdout
        rttm = subprocess.run([os.path.join(AUDIO, "voxsplit-to-rttm.py"), "--file-id", name], input=frames,
                              stdout=subprocess.PIPE, check=True).stdout.decode()
        path = os.path.join(self.dir, name + ".hyp.rttm")
        with open(path, "w") as out:
            out.write(rttm)
        return path

    def test_two_voices_give_two_speakers(self):
        hypothesis = der.read_rttm(self.diarize("two"))
        result = der.score(der.read_rttm(os.path.join(self.dir, "two.rttm")), hypothesis, collar=0.25)
        self.assertEqual(result["hypothesis_speakers"], 2, result)
        self.assertLess(result["der"], 25.0, result)

    def test_one_voice_gives_one_slot(self):
        speakers = {speaker for _, _, speaker in der.read_rttm(self.diarize("one"))}
        self.assertEqual(speakers, {"speaker0"})

    def test_noise_and_silence_give_no_turns(self):
        for name in ("noise", "silence"):
            with self.subTest(name):
                self.assertEqual(der.read_rttm(self.diarize(name)), [])

    def test_scorer_agrees_with_md_eval(self):
        reference = os.path.join(self.dir, "two.rttm")
        # A hypothesis with misses, false alarms and confusion: voxsplit's turns moved by 0.3 s,
        # and every fifth turn given to a third speaker.
        moved = os.path.join(self.dir, "moved.rttm")
        with open(self.diarize("two")) as source, open(moved, "w") as out:
            for index, line in enumerate(source):
                fields = line.split()
                fields[3] = f"{float(fields[3]) + 0.3:.2f}"
                fields[7] = "other" if index % 5 == 0 else fields[7]
                out.write(" ".join(fields) + "\n")
        for hypothesis in (os.path.join(self.dir, "two.hyp.rttm"), moved):
            for collar in (0.0, 0.25):
                with self.subTest(hypothesis=hypothesis, collar=collar):
                    ours = der.score(der.read_rttm(reference), der.read_rttm(hypothesis), collar=collar)["der"]
                    report = subprocess.run(["perl", MD_EVAL, "-c", str(collar), "-r", reference, "-s", hypothesis],
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout.decode()
                    line = next(l for l in report.splitlines() if "OVERALL SPEAKER DIARIZATION ERROR" in l)
                    nist = float(line.split("=")[1].split()[0])
                    self.assertGreater(ours, 0.0)
                    self.assertAlmostEqual(ours, nist, delta=0.3)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

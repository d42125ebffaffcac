#!/usr/bin/python3
"""Short sentences that put each English word of WordNet in a plain frame, so that the model meets
every word the teacher knows (a word it never saw is copied untranslated).

Words: every WordNet lemma of one word (the index files), as nouns, verbs, adjectives and adverbs; each
gets frames of its part of speech, chosen at random, more of them the more often the word is tagged in the
sense-tagged corpus (`cntlist.rev`, FRAMES_BY_TAGS); a word never tagged gets one, so that rare words
(horticulture -> horticultura) are met at least once, and rare_word_sentences gives the rarely tagged words
further frames; top_up_sentences then gives each form of a word the teacher translates that the corpus shows
rarely frames up to TOP_UP_FLOOR, frames that open with it up to OPENING_FLOOR, and (when MARKED_FLOOR is set)
frames that hold it capitalised inside the sentence or in double quotes up to MARKED_FLOOR each.  Verbs also appear in their -s, -ing
and regular past forms, and every part of speech has frames that open the sentence with the word, capitalised.
"""

import collections
import os
import random
import re

import en_es_templates

WORDNET = en_es_templates.WORDNET
# (tagged at least, frames): a common word is met often enough to be learned, not only seen.
FRAMES_BY_TAGS = [(20, 6), (5, 4), (1, 2), (0, 1)]
RARE_TAGS, RARE_WORD_FRAMES = 5, 2
TOP_UP_FLOOR, OPENING_FLOOR = 8, 2
# Frames that show a word capitalised inside the sentence or in quotes: 2 each made the corpus of run 19, which
# did not beat run 18's (the model README); 0 builds the corpus the bundled model was trained on.
MARKED_FLOOR = 0
# Part of speech in cntlist.rev's sense keys: 1 noun, 2 verb, 3 adjective, 4 adverb, 5 adjective satellite.
PART_OF_SPEECH = {"1": "noun", "2": "verb", "3": "adjective", "4": "adverb", "5": "adjective"}
INDEX_FILES = {"noun": "index.noun", "verb": "index.verb", "adjective": "index.adj", "adverb": "index.adv"}

FRAMES = {
    "noun": ["This is {a}.", "I can see the {noun}.", "Where is the {noun}?", "We need {a}.",
             "The {noun} is here.", "There are two {plural}.", "I like the {plural}.", "Do you have {a}?",
             "She talked about the {noun}.", "My {noun} is new.", "{Plural} are not cheap.",
             "{Plural} were everywhere.", "{Noun} is important."],
    "verb": ["I want to {verb}.", "They {verb} every day.", "Please do not {verb}.", "She {third} often.",
             "We are {ing} now.", "He likes {ing}.", "Yesterday they {past}.", "Did you {verb}?",
             "You must {verb}.", "It was {past} last week.", "{Verb} now!", "{Past} by the people."],
    "adjective": ["It is very {adjective}.", "She is {adjective}.", "The house is {adjective}.",
                  "They are not {adjective}.", "Is it {adjective}?", "The answer was {adjective}.",
                  "{Adjective} people live here."],
    "adverb": ["He spoke {adverb}.", "She did it {adverb}.", "They worked {adverb}.", "We left {adverb}.",
               "{Adverb}, they stayed."],
}
# Further frames, for the top-up only (the sentences above, some of which validate, stay as they are): FRAMES has
# one or two frames for a plural, a third person, an -ing or a past form, too few to reach TOP_UP_FLOOR.
TOP_UP_FRAMES = {
    "noun": ["We found {a} there.", "The old {noun} was gone.", "She has no {noun}.", "Some {plural} were here.",
             "We saw many {plural}.", "They sold the {plural}.", "He asked about the {plural}."],
    "verb": ["He {third} every morning.", "Nobody {third} here.", "It often {third}.", "They were {ing} all day.",
             "I am not {ing}.", "She started {ing}.", "They {past} yesterday.", "We {past} together.",
             "She never {past} again.", "I will {verb} tomorrow.", "Can they {verb}?", "We did not {verb}."],
    "adjective": ["The room looks {adjective}.", "He was {adjective} yesterday.", "It seems {adjective} to me.",
                  "We are {adjective}."],
    "adverb": ["She answered {adverb}.", "It moved {adverb}.", "They spoke {adverb} today."],
}


def regular_past(base):
    """The -ed form of a regular verb (None when the verb is irregular or the spelling is unsure)."""
    if base.endswith("e"):
        return base + "d"
    if re.search(r"[^aeiou]y$", base):
        return base[:-1] + "ied"
    if re.fullmatch(r"[^aeiou]*[aeiou][bdgmnprt]", base):
        return base + base[-1] + "ed"  # one syllable ending in vowel + consonant: stop -> stopped
    if stress_unsure(base):
        return None
    return base + "ed"


def stress_unsure(base):
    """visit -> visited but prefer -> preferred: past two syllables, the stress decides the doubling."""
    return bool(re.search(r"[aeiou][bdgmnprt]$", base)) and not re.fullmatch(r"[^aeiou]*[aeiou][bdgmnprt]", base)


def lexicon_words():
    """{part of speech: {lemma: times tagged}} of every one-word lemma (0 when never tagged)."""
    tags = collections.Counter()
    for pos, name in INDEX_FILES.items():
        with open(os.path.join(WORDNET, name), encoding="utf-8") as f:
            for line in f:
                if not line.startswith(" "):
                    tags[(line.split(" ", 1)[0], pos)] += 0
    with open(os.path.join(WORDNET, "cntlist.rev"), encoding="utf-8") as f:
        for line in f:
            sense_key, _, count = line.split()
            lemma, _, rest = sense_key.partition("%")
            tags[(lemma, PART_OF_SPEECH[rest[0]])] += int(count)
    words = collections.defaultdict(dict)
    for (lemma, pos), count in sorted(tags.items()):
        if re.fullmatch(r"[a-z]{3,}", lemma):
            words[pos][lemma] = count
    return words


def frame_count(tags):
    return next(frames for least, frames in FRAMES_BY_TAGS if tags >= least)


def irregular_verbs():
    with open(os.path.join(WORDNET, "verb.exc"), encoding="utf-8") as f:
        return {line.split()[1] for line in f}


def framed_words(frames=FRAMES):
    """(times tagged, [(frame filled in, the lower-case form of the word it holds)]) for every one-word lemma, in
    a fixed order."""
    lexicon = en_es_templates.Lexicon()
    irregular = irregular_verbs()
    for pos, lemmas in sorted(lexicon_words().items()):
        for word, tags in lemmas.items():
            # A word opening a sentence is another token to the model ("Dinner", not "dinner"), so every
            # part of speech has frames that begin with it.
            forms = {pos: word}
            if pos == "noun":
                forms.update(a=en_es_templates.article(word), plural=lexicon.plural(word))
                forms.update(Noun=word.capitalize(), Plural=forms["plural"].capitalize())
            elif pos == "verb":
                past = None if word in irregular else regular_past(word)
                ing = None if stress_unsure(word) else en_es_templates.ing_form(word)
                forms.update(third=en_es_templates.third_person(word), ing=ing, past=past, Verb=word.capitalize(),
                             Past=past and past.capitalize())
            else:
                forms[pos.capitalize()] = word.capitalize()
            framed = []
            for frame in frames[pos]:
                name = re.search(r"{(\w+)}", frame).group(1)  # every frame holds the word once
                if forms.get(name):
                    framed.append((frame.format(**forms), word if name == "a" else forms[name].lower()))
            yield tags, framed


def vocabulary_sentences(seed=13):
    rng = random.Random(seed)
    out = set()
    for tags, framed in framed_words():
        out.update(sentence for sentence, _ in rng.sample(framed, min(frame_count(tags), len(framed))))
    return sorted(out)


def rare_word_sentences(seed=14):
    """RARE_WORD_FRAMES more frames of each word tagged fewer than RARE_TAGS times (some repeat a frame of
    vocabulary_sentences): a word met in one frame only is often still copied after many passes, and one whose
    only frame went to the validation pairs is never met at all."""
    rng = random.Random(seed)
    out = set()
    for tags, framed in framed_words():
        if tags < RARE_TAGS:
            out.update(sentence for sentence, _ in rng.sample(framed, min(RARE_WORD_FRAMES, len(framed))))
    return sorted(out)


def first_word(sentence):
    """The word a sentence opens with, in lower case."""
    return re.sub(r"\W+$", "", sentence.split()[0]).lower() if sentence.split() else ""


def marked_words(sentence):
    """The lower-case words that a sentence shows capitalised after its first word, and those it shows in double
    quotes: to the model "Receptacle" and '"receptacle' are other tokens than " receptacle", and a word learned
    only in lower case is copied where a line of verse, a title or a quotation marks it."""
    words = re.findall(r"\w+", sentence)[1:]
    return ({w.lower() for w in words if w[0].isupper()},
            {w.lower() for w in re.findall(r'"(\w+)', sentence)})


def marked_frames(sentence, form):
    """The frame with its word capitalised, and with it in double quotes."""
    word = re.compile(r"\b%s\b" % re.escape(form))
    return word.sub(form.capitalize(), sentence, count=1), word.sub('"%s"' % form, sentence, count=1)


def top_up_sentences(exposure, openings, marked, used, met, floor=TOP_UP_FLOOR, opening_floor=OPENING_FLOOR,
                     marked_floor=MARKED_FLOOR, seed=15):
    """For each form of a word (walk, walks, walking, walked) that the training text holds fewer than `floor`
    times (`exposure`: lower-case word -> times met), frames not in `used` that hold it inside the sentence, as
    many as it lacks; for each form that opens fewer than `opening_floor` training sentences (`openings`:
    lower-case word -> sentences it opens), frames that open with it ("Disdain", not "disdain", is another
    token to the model); and for each form that `marked` (two counters, as marked_words) shows capitalised inside
    a sentence, or in quotes, fewer than `marked_floor` times, frames that show it so.  A word none of whose forms
    is in `met` (the lower-case words of every translated sentence, kept or not) is left out: the teacher copied
    it wherever it was framed, so it does not know it."""
    rng = random.Random(seed)
    out = set()
    frames = {pos: FRAMES[pos] + TOP_UP_FRAMES[pos] for pos in FRAMES}
    for _, framed in framed_words(frames):
        if not any(form in met for _, form in framed):
            continue
        unused = collections.defaultdict(list)  # (form, opens the sentence) -> frames
        for sentence, form in framed:
            if sentence not in used:
                unused[form, first_word(sentence) == form].append(sentence)
        for (form, opens), frames in sorted(unused.items()):
            lacking = opening_floor - openings.get(form, 0) if opens else floor - exposure.get(form, 0)
            if lacking > 0:
                out.update(rng.sample(frames, min(lacking, len(frames))))
            if opens:
                continue
            for shape, shown in enumerate(marked):
                lacking = marked_floor - shown.get(form, 0)
                if lacking > 0:
                    out.update(marked_frames(f, form)[shape] for f in rng.sample(frames, min(lacking, len(frames))))
    return sorted(out)


if __name__ == "__main__":
    sentences = vocabulary_sentences()
    print(len(sentences))
    for line in random.Random(1).sample(sentences, 30):
        print(line)

#!/usr/bin/python3
"""Everyday English sentences generated from a small grammar over real vocabulary.

Nouns come from WordNet by category (a lemma is taken when its most frequent sense belongs to the
category and it is tagged often enough in the sense-tagged corpus), the rest from the lists below:
verbs with their forms and the kind of object they take, names, cities, places in town, family,
times, numbers.  The grammar covers statements, questions, negation, the common tenses,
imperatives, modal verbs, possessives and prepositions of place and time.
"""

import collections
import os
import random
import re

WORDNET = "/usr/share/wordnet"

# WordNet lexicographer files of nouns: kind of object -> (file number, minimum tag count).
NOUN_FILES = {"food": (13, 1), "animal": (5, 2), "thing": (6, 6), "person": (18, 10), "plant": (20, 2),
              "body": (8, 3), "feeling": (12, 3), "event": (11, 4), "communication": (10, 6)}

NAMES = ("Anna Peter Maria John Carlos Laura David Sarah Tom Lucy Michael Emma James Sofia Daniel Julia Paul "
         "Elena Mark Clara Robert Alice Luis Marta George Helen Pablo Rosa Jack Kate Oliver Irene Sam Lisa "
         "Hugo Nina Adam Eva Victor Olga Martin Sara Ben Lily Frank Ana Tony Mary").split()
CITIES = ("London Madrid Paris Rome Berlin Lisbon Barcelona Seville Valencia Dublin Mexico Lima Bogota Chicago "
          "Boston Toronto Sydney Tokyo Moscow Vienna Prague Athens Cairo Amsterdam Brussels Oslo Granada "
          "Bilbao Malaga Edinburgh Manchester Florence Venice Milan Munich Buenos Aires").split()
COUNTRIES = ("Spain France Italy Germany Portugal England Ireland Mexico Peru Chile Argentina Canada Japan China "
             "India Brazil Greece Norway Sweden Poland Egypt Morocco Cuba Colombia").split()
PLACES = ["station", "hospital", "museum", "airport", "library", "bank", "beach", "market", "hotel", "school",
          "park", "office", "restaurant", "church", "post office", "pharmacy", "supermarket", "bakery",
          "cinema", "theatre", "bus stop", "town hall", "square", "bridge", "river", "cafe", "bar", "shop",
          "university", "garden", "kitchen", "bathroom", "bedroom", "living room", "garage", "street",
          "city centre", "village", "farm", "mountain", "lake", "forest", "harbour", "factory", "stadium",
          "swimming pool", "hairdresser's", "police station", "petrol station", "car park", "zoo", "castle",
          "cathedral", "gym", "clinic", "butcher's", "bookshop", "classroom", "island", "coast"]
FAMILY = [("mother", "mothers"), ("father", "fathers"), ("brother", "brothers"), ("sister", "sisters"),
          ("son", "sons"), ("daughter", "daughters"), ("wife", "wives"), ("husband", "husbands"),
          ("grandmother", "grandmothers"), ("grandfather", "grandfathers"), ("aunt", "aunts"),
          ("uncle", "uncles"), ("cousin", "cousins"), ("friend", "friends"), ("neighbour", "neighbours"),
          ("boss", "bosses"), ("teacher", "teachers"), ("doctor", "doctors"), ("child", "children"),
          ("baby", "babies"), ("parents", None), ("grandparents", None), ("family", None)]
DAYS = "Monday Tuesday Wednesday Thursday Friday Saturday Sunday".split()
MONTHS = "January February March April May June July August September October November December".split()
SEASONS = ["spring", "summer", "autumn", "winter"]
NUMBER_WORDS = ("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                "sixteen seventeen eighteen nineteen twenty").split()
TENS = "twenty thirty forty fifty sixty seventy eighty ninety".split()
PAST_TIMES = ["yesterday", "last night", "last week", "last year", "last month", "two days ago", "an hour ago",
              "this morning", "last summer", "on Sunday", "in 2019", "three weeks ago", "the day before yesterday"]
FUTURE_TIMES = ["tomorrow", "tonight", "next week", "next year", "next month", "on Friday", "this afternoon",
                "in two hours", "soon", "tomorrow morning", "next summer", "at the weekend", "later"]
HABIT_TIMES = ["every day", "every morning", "on Mondays", "at the weekend", "every week", "in the evening",
               "twice a week", "every summer", "after work", "before breakfast", "at night", "on Saturdays"]
ADVERBS_FREQ = ["always", "usually", "often", "sometimes", "never", "rarely"]
ADJECTIVES = ("big small old new young good bad cold hot warm cool beautiful ugly cheap expensive happy sad "
              "tired hungry thirsty busy free early late open closed ready far near clean dirty quiet noisy "
              "easy difficult important interesting boring dangerous safe strong weak tall short long fast slow "
              "rich poor full empty dry wet heavy light dark bright sick ill angry nervous calm kind friendly "
              "funny serious famous modern delicious fresh sweet salty sunny cloudy rainy windy nice wonderful "
              "terrible strange different right wrong true sure lucky careful polite").split()
WEATHER = ["It is sunny", "It is raining", "It is snowing", "It is cold", "It is hot", "It is windy",
           "It is cloudy", "It is warm", "It was very cold", "It will rain", "It will be sunny", "It rained",
           "It snowed", "It is foggy"]
PERSON_PREPS = ["with", "for", "to", "about", "without"]
PLACE_PREPS = ["in", "at", "near", "behind", "in front of", "next to", "opposite", "outside", "inside",
               "far from", "around", "across from", "beside", "between the bank and"]
THING_PREPS = ["on", "under", "in", "next to", "behind", "near", "on top of", "inside"]
POSSESSIVES = ["my", "your", "his", "her", "our", "their"]

# base, past, past participle, kind of object ("" = no object); the -s and -ing forms follow the rules.
VERBS = [
    ("eat", "ate", "eaten", "food"), ("cook", "cooked", "cooked", "food"), ("buy", "bought", "bought", "thing"),
    ("sell", "sold", "sold", "thing"), ("want", "wanted", "wanted", "thing"), ("need", "needed", "needed", "thing"),
    ("find", "found", "found", "thing"), ("lose", "lost", "lost", "thing"), ("bring", "brought", "brought", "thing"),
    ("carry", "carried", "carried", "thing"), ("open", "opened", "opened", "thing"), ("close", "closed", "closed", "thing"),
    ("clean", "cleaned", "cleaned", "thing"), ("break", "broke", "broken", "thing"), ("fix", "fixed", "fixed", "thing"),
    ("use", "used", "used", "thing"), ("make", "made", "made", "thing"), ("take", "took", "taken", "thing"),
    ("give", "gave", "given", "thing"), ("send", "sent", "sent", "communication"), ("read", "read", "read", "communication"),
    ("write", "wrote", "written", "communication"), ("like", "liked", "liked", "food"), ("love", "loved", "loved", "animal"),
    ("see", "saw", "seen", "animal"), ("watch", "watched", "watched", "animal"), ("feed", "fed", "fed", "animal"),
    ("drink", "drank", "drunk", "drink"), ("order", "ordered", "ordered", "food"), ("prefer", "preferred", "preferred", "drink"),
    ("visit", "visited", "visited", "place"), ("leave", "left", "left", "place"), ("paint", "painted", "painted", "place"),
    ("call", "called", "called", "person"), ("meet", "met", "met", "person"), ("help", "helped", "helped", "person"),
    ("know", "knew", "known", "person"), ("wait for", "waited for", "waited for", "person"),
    ("look for", "looked for", "looked for", "thing"), ("ask", "asked", "asked", "person"), ("pay", "paid", "paid", "person"),
    ("invite", "invited", "invited", "person"), ("thank", "thanked", "thanked", "person"), ("miss", "missed", "missed", "person"),
    ("wash", "washed", "washed", "thing"), ("borrow", "borrowed", "borrowed", "thing"), ("keep", "kept", "kept", "thing"),
    ("forget", "forgot", "forgotten", "thing"), ("choose", "chose", "chosen", "thing"), ("try", "tried", "tried", "food"),
    ("plant", "planted", "planted", "plant"), ("grow", "grew", "grown", "plant"), ("water", "watered", "watered", "plant"),
    ("wear", "wore", "worn", "clothing"), ("put on", "put on", "put on", "clothing"), ("drive", "drove", "driven", "vehicle"),
    ("park", "parked", "parked", "vehicle"), ("rent", "rented", "rented", "vehicle"), ("catch", "caught", "caught", "vehicle"),
    ("hear", "heard", "heard", "communication"), ("understand", "understood", "understood", "communication"),
    ("answer", "answered", "answered", "communication"), ("explain", "explained", "explained", "communication"),
    ("work", "worked", "worked", ""), ("sleep", "slept", "slept", ""), ("live", "lived", "lived", ""),
    ("wait", "waited", "waited", ""), ("study", "studied", "studied", ""), ("run", "ran", "run", ""),
    ("swim", "swam", "swum", ""), ("walk", "walked", "walked", ""), ("play", "played", "played", ""),
    ("sing", "sang", "sung", ""), ("dance", "danced", "danced", ""), ("arrive", "arrived", "arrived", ""),
    ("stay", "stayed", "stayed", ""), ("travel", "travelled", "travelled", ""), ("rest", "rested", "rested", ""),
    ("sit", "sat", "sat", ""), ("go", "went", "gone", "to"), ("come", "came", "come", "to"), ("return", "returned", "returned", "to"),
    ("move", "moved", "moved", "to"), ("fly", "flew", "flown", "to"), ("get", "got", "got", "to"),
]
DRINKS = ["water", "coffee", "tea", "milk", "orange juice", "beer", "wine", "lemonade", "hot chocolate", "soup"]
CLOTHING = ["coat", "jacket", "hat", "shirt", "dress", "skirt", "scarf", "gloves", "shoes", "boots", "jumper",
            "trousers", "jeans", "socks", "sunglasses", "uniform", "tie", "belt"]
VEHICLES = ["car", "bus", "train", "bike", "taxi", "van", "lorry", "motorbike", "boat", "plane", "tram"]
COMMON_THINGS = ["key", "phone", "bag", "book", "ticket", "umbrella", "wallet", "passport", "map", "letter",
                 "newspaper", "computer", "glass", "cup", "plate", "chair", "table", "window", "door", "bed",
                 "box", "camera", "watch", "pen", "bottle", "card", "present", "suitcase", "lamp", "clock"]


class Lexicon:
    def __init__(self):
        self.plural_irregular = {}
        with open(os.path.join(WORDNET, "noun.exc"), encoding="utf-8") as f:
            for line in f:
                plural, singular = line.split()[:2]
                self.plural_irregular.setdefault(singular, plural)
        tags = collections.Counter()
        with open(os.path.join(WORDNET, "cntlist.rev"), encoding="utf-8") as f:
            for line in f:
                key, _, count = line.split()
                tags[key.split("%")[0]] += int(count)
        lexfile = {}
        with open(os.path.join(WORDNET, "data.noun"), encoding="utf-8") as f:
            for line in f:
                if not line.startswith("  "):
                    fields = line.split(" ", 2)
                    lexfile[fields[0]] = int(fields[1])
        with open(os.path.join(WORDNET, "index.adj"), encoding="utf-8") as f:
            adjectives = {line.split()[0] for line in f if not line.startswith(" ")}
        self.nouns = collections.defaultdict(list)
        wanted = {number: (kind, least) for kind, (number, least) in NOUN_FILES.items()}
        with open(os.path.join(WORDNET, "index.noun"), encoding="utf-8") as f:
            for line in f:
                if line.startswith(" "):
                    continue
                fields = line.split()
                lemma, first_sense = fields[0], fields[-int(fields[2])]
                kind, least = wanted.get(lexfile.get(first_sense), (None, 0))
                if kind and re.fullmatch(r"[a-z]{3,}", lemma) and tags[lemma] >= least and not (
                        kind in ("person", "thing") and lemma in adjectives):
                    self.nouns[kind].append(lemma)
        self.nouns["thing"] += COMMON_THINGS * 3
        self.nouns["drink"] = DRINKS
        self.nouns["clothing"] = CLOTHING
        self.nouns["vehicle"] = VEHICLES
        self.nouns["food"] += ["bread", "cheese", "fish", "rice", "pasta", "salad", "cake", "apple", "egg"] * 2

    def plural(self, noun):
        if noun in self.plural_irregular:
            return self.plural_irregular[noun]
        if re.search(r"(s|x|z|ch|sh)$", noun):
            return noun + "es"
        if re.search(r"[^aeiou]y$", noun):
            return noun[:-1] + "ies"
        return noun + "s"


def third_person(base):
    head, _, rest = base.partition(" ")
    if head == "have":
        head = "has"
    elif re.search(r"(s|x|z|ch|sh|o)$", head):
        head += "es"
    elif re.search(r"[^aeiou]y$", head):
        head = head[:-1] + "ies"
    else:
        head += "s"
    return (head + " " + rest).strip()


def ing_form(base):
    head, _, rest = base.partition(" ")
    if head.endswith("ie"):
        head = head[:-2] + "ying"
    elif head.endswith("e") and head not in ("see", "be"):
        head = head[:-1] + "ing"
    elif re.fullmatch(r"[^aeiou]*[aeiou][bdgmnprt]", head) and head not in ("open", "visit", "answer", "order"):
        head += head[-1] + "ing"
    else:
        head += "ing"
    return (head + " " + rest).strip()


def article(noun):
    return ("an " if noun[0] in "aeiou" else "a ") + noun


# Subjects: (text, person) with person in "1s", "2", "3s", "1p", "3p".
PRONOUNS = [("I", "1s"), ("You", "2"), ("He", "3s"), ("She", "3s"), ("We", "1p"), ("They", "3p")]


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.lex = Lexicon()

    def c(self, items):
        return self.rng.choice(items)

    def number(self, low=2, high=99):
        n = self.rng.randint(low, high)
        if self.rng.random() < 0.4:
            return str(n), n
        if n <= 20:
            return NUMBER_WORDS[n - 1], n
        word = TENS[n // 10 - 2] + ("-" + NUMBER_WORDS[n % 10 - 1] if n % 10 else "")
        return word, n

    def clock(self):
        hour = self.rng.randint(1, 12)
        word = NUMBER_WORDS[hour - 1]
        return self.c(["%s o'clock" % word, "half past %s" % word, "a quarter past %s" % word,
                       "a quarter to %s" % word, "%d:%02d" % (hour, self.c([0, 15, 30, 45, 10, 20])),
                       "%s in the morning" % word, "%s in the evening" % word, "noon", "midnight"])

    def time_phrase(self, tense):
        r = self.rng.random()
        if r < 0.2:
            return "at " + self.clock()
        if r < 0.3:
            return "on " + self.c(DAYS)
        if r < 0.38:
            return "in " + self.c(MONTHS + SEASONS)
        if r < 0.45:
            return self.c(["before", "after"]) + " " + self.c(["lunch", "dinner", "breakfast", "work", "school",
                                                                "the meeting", "the concert", "the film"])
        return self.c(PAST_TIMES if tense == "past" else FUTURE_TIMES if tense == "future" else HABIT_TIMES)

    def person_noun(self, plural=False):
        r = self.rng.random()
        if r < 0.35:
            return self.c(NAMES), False
        if r < 0.75:
            word, many = self.c(FAMILY)
            if many and plural:
                return self.c(POSSESSIVES) + " " + many, True
            return self.c(POSSESSIVES + [self.c(NAMES) + "'s"]) + " " + word, many is None
        noun = self.c(self.lex.nouns["person"])
        if plural:
            return "the " + self.lex.plural(noun), True
        return self.c(["the " + noun, "my " + noun, "our " + noun, article(noun)]), False

    def subject(self):
        if self.rng.random() < 0.55:
            return self.c(PRONOUNS)
        text, plural = self.person_noun(self.rng.random() < 0.3)
        return text[0].upper() + text[1:], "3p" if plural else "3s"

    def object_phrase(self, kind):
        if kind == "person":
            r = self.rng.random()
            if r < 0.3:
                return self.c(["me", "you", "him", "her", "us", "them"])
            return self.person_noun(self.rng.random() < 0.2)[0]
        if kind == "place":
            return self.place()
        if kind == "to":
            r = self.rng.random()
            if r < 0.4:
                return "to " + self.place()
            if r < 0.7:
                return "to " + self.c(CITIES + COUNTRIES)
            return self.c(["home", "to work", "to school", "to bed", "to the doctor", "to the beach"])
        noun = self.c(self.lex.nouns[kind])
        r = self.rng.random()
        if kind in ("drink",) and r < 0.5:
            return self.c(["some ", "a glass of ", "a cup of ", "", "a bottle of "]) + noun
        if r < 0.3:
            return "the " + noun
        if r < 0.5:
            return article(noun)
        if r < 0.65:
            return self.c(POSSESSIVES) + " " + noun
        if r < 0.78:
            return self.number(2, 12)[0] + " " + self.lex.plural(noun)
        if r < 0.88:
            return self.c(["the ", "some ", "these ", "those "]) + self.lex.plural(noun)
        return self.c(["the ", "this ", "that ", "my "]) + self.c(ADJECTIVES) + " " + noun

    def place(self):
        r = self.rng.random()
        if r < 0.7:
            return "the " + self.c(PLACES)
        if r < 0.85:
            return self.c(POSSESSIVES) + " " + self.c(["house", "office", "room", "garden", "car", "school", "flat"])
        return self.c(NAMES) + "'s " + self.c(["house", "office", "room", "shop", "flat"])

    def extras(self, verb_kind, tense):
        parts = []
        if verb_kind in ("", "to") or self.rng.random() < 0.25:
            if self.rng.random() < 0.5:
                parts.append(self.c(PLACE_PREPS) + " " + self.place())
        if self.rng.random() < 0.55:
            parts.append(self.time_phrase(tense))
        if self.rng.random() < 0.08:
            parts.append(self.c(PERSON_PREPS) + " " + self.person_noun()[0])
        return (" " + " ".join(parts)) if parts else ""

    def be(self, person, tense, negative=False):
        forms = {"present": {"1s": "am", "3s": "is"}, "past": {"1s": "was", "3s": "was"}}
        if tense == "future":
            return "will not be" if negative else "will be"
        word = forms[tense].get(person, "are" if tense == "present" else "were")
        return word + (" not" if negative else "")

    def clause(self):
        """A statement in one of the tenses, sometimes negative; returns text without final stop."""
        subj, person = self.subject()
        base, past, participle, kind = self.c(VERBS)
        obj = "" if kind == "" else " " + self.object_phrase(kind)
        negative = self.rng.random() < 0.25
        tense = self.c(["present", "present", "progressive", "past", "past", "future", "going", "perfect",
                        "past_progressive"])
        third = person == "3s"
        if tense == "present":
            if negative:
                aux = self.c(["doesn't", "does not"] if third else ["don't", "do not"])
                verb = aux + " " + base
            else:
                freq = self.c(ADVERBS_FREQ) + " " if self.rng.random() < 0.2 else ""
                verb = freq + (third_person(base) if third else base)
            when = "present"
        elif tense == "progressive":
            verb = self.be(person, "present", negative) + " " + ing_form(base)
            when = "future" if self.rng.random() < 0.3 else "now"
        elif tense == "past_progressive":
            verb = self.be(person, "past", negative) + " " + ing_form(base)
            when = "past"
        elif tense == "past":
            verb = (self.c(["didn't", "did not"]) + " " + base) if negative else past
            when = "past"
        elif tense == "future":
            verb = (self.c(["won't", "will not"]) + " " + base) if negative else "will " + base
            when = "future"
        elif tense == "going":
            verb = self.be(person, "present", negative) + " going to " + base
            when = "future"
        else:
            have = "has" if third else "have"
            verb = (have + self.c(["n't", " not", " never"]) if negative else have + self.c(["", " already", " just"])) \
                + " " + participle
            when = "perfect"
        tail = self.extras(kind, "present" if when in ("now", "perfect") else when) if when != "now" else \
            self.c(["", " now", " right now", " at the moment"]) + (" " + self.c(PLACE_PREPS) + " " + self.place()
                                                                       if self.rng.random() < 0.3 else "")
        return subj + " " + verb + obj + tail

    def question(self):
        subj, person = self.subject()
        if subj != "I" and subj.split()[0].rstrip("'s") not in NAMES:
            subj = subj[0].lower() + subj[1:]
        base, past, participle, kind = self.c(VERBS)
        obj = "" if kind == "" else " " + self.object_phrase(kind)
        third = person == "3s"
        form = self.rng.random()
        if form < 0.4:
            aux, tense = self.c([("Does" if third else "Do", "present"), ("Did", "past"), ("Will", "future"),
                                 ("Can", "present"), ("Could", "present"), ("Should", "present")])
            return "%s %s %s%s%s?" % (aux, subj, base, obj, self.extras(kind, tense) if self.rng.random() < 0.5 else "")
        if form < 0.55:
            return "%s %s %s%s?" % (self.be(person, "present").capitalize(), subj, ing_form(base), obj)
        if form < 0.65:
            return "%s %s ever %s%s?" % ("Has" if third else "Have", subj, participle, obj)
        aux = self.c(["does" if third else "do", "did", "will", "can", "should"])
        if form < 0.8 and kind not in ("", "to", "person"):
            # The object is asked for: "What did you buy?", "Which book does she want?"
            noun = self.c(self.lex.nouns[kind] or COMMON_THINGS)
            wh = self.c(["What", "What", "Which " + noun, "Which " + self.lex.plural(noun), "What kind of " + noun])
            return "%s %s %s %s?" % (wh, aux, subj, base)
        if form < 0.85:
            # The subject is asked for: "Who cooked the fish?", "Which bus goes to Madrid?"
            tense = self.c(["present", "past"])
            verb = third_person(base) if tense == "present" else past
            who = self.c(["Who", "Who", "Which " + self.c(FAMILY[:18])[0]])
            return "%s %s%s%s?" % (who, verb, obj, self.extras(kind, tense) if self.rng.random() < 0.4 else "")
        wh = self.c(["Where", "When", "Why", "How often", "What time", "How"])
        return "%s %s %s %s%s?" % (wh, aux, subj, base, obj)

    def imperative(self):
        base, _, _, kind = self.c(VERBS)
        obj = "" if kind == "" else " " + self.object_phrase(kind)
        tail = self.extras(kind, "future") if self.rng.random() < 0.4 else ""
        form = self.rng.random()
        if form < 0.3:
            return "Please %s%s%s." % (base, obj, tail)
        if form < 0.45:
            return "%s%s%s, please." % (base.capitalize(), obj, tail)
        if form < 0.65:
            return "%s %s%s%s." % (self.c(["Don't", "Do not", "Please don't"]), base, obj, tail)
        if form < 0.8:
            return "Let's %s%s%s." % (base, obj, tail)
        return "%s%s%s!" % (base.capitalize(), obj, tail)

    def modal(self):
        subj, person = self.subject()
        base, _, _, kind = self.c(VERBS)
        obj = "" if kind == "" else " " + self.object_phrase(kind)
        modal = self.c(["can", "can't", "cannot", "could", "should", "shouldn't", "must", "mustn't", "might",
                        "may", "would like to", "want to", "wants to" if person == "3s" else "want to",
                        "need to", "has to" if person == "3s" else "have to", "would rather", "is able to"
                        if person == "3s" else "would"])
        return "%s %s %s%s%s." % (subj, modal, base, obj, self.extras(kind, "future"))

    def description(self):
        r = self.rng.random()
        adjective = self.c(ADJECTIVES)
        very = self.c(["", "", "very ", "too ", "quite ", "really ", "not very "])
        if r < 0.25:
            subj, person = self.subject()
            tense = self.c(["present", "present", "past", "future"])
            neg = self.rng.random() < 0.2
            tail = " " + self.time_phrase(tense) if self.rng.random() < 0.4 else ""
            return "%s %s %s%s%s." % (subj, self.be(person, tense, neg), very, adjective, tail)
        if r < 0.5:
            kind = self.c(["thing", "food", "animal", "clothing", "vehicle", "drink", "thing"])
            noun = self.c(self.lex.nouns[kind])
            owner = self.c(["The", "My", "Your", "Our", "This", "That", "Her", "His", self.c(NAMES) + "'s",
                            "My " + self.c(FAMILY[:14])[0] + "'s"])
            if self.rng.random() < 0.25:
                return "%s %s %s %s%s." % (owner if owner not in ("This", "That") else "These",
                                           self.lex.plural(noun), self.c(["are", "were", "aren't"]), very, adjective)
            return "%s %s %s %s%s." % (owner, noun, self.c(["is", "was", "isn't", "will be", "looks", "seems"]),
                                       very, adjective)
        if r < 0.65:
            noun = self.c(self.lex.nouns[self.c(["thing", "food", "animal", "clothing"])])
            return "The %s %s %s the %s." % (noun, self.c(["is", "was", "isn't"]), self.c(THING_PREPS),
                                             self.c(COMMON_THINGS + ["floor", "shelf", "sofa", "fridge", "car"]))
        if r < 0.8:
            noun = self.c(self.lex.nouns[self.c(["thing", "food", "animal", "person"])])
            if self.rng.random() < 0.5:
                return "There %s %s %s %s." % (self.c(["is", "was", "isn't"]), article(noun), self.c(PLACE_PREPS),
                                               self.place())
            count = self.number(2, 30)[0]
            return "There %s %s %s %s %s." % (self.c(["are", "were"]), self.c([count, "many", "no", "some"]),
                                              self.lex.plural(noun), self.c(["in", "at", "near"]), self.place())
        if r < 0.9:
            subj, person = self.subject()
            return "%s %s %s %s." % (subj, self.be(person, self.c(["present", "past"])), self.c(PLACE_PREPS),
                                     self.place() if self.rng.random() < 0.7 else self.c(CITIES))
        return "Whose %s is %s?" % (self.c(COMMON_THINGS + CLOTHING), self.c(["this", "that"]))

    def numbers(self):
        name = self.c(NAMES)
        count, n = self.number(2, 60)
        thing = self.c(self.lex.nouns[self.c(["thing", "animal", "food"])])
        place = self.c(PLACES)
        forms = [
            lambda: "The %s %s at %s." % (self.c(VEHICLES[:4] + ["flight", "film", "class", "meeting", "concert"]),
                                         self.c(["leaves", "arrives", "starts", "ends", "left", "arrived"]), self.clock()),
            lambda: "It is %s." % self.clock(),
            lambda: "It costs %s %s." % (count, self.c(["euros", "dollars", "pounds"])),
            lambda: "%s is %s years old." % (name, count),
            lambda: "I have %s %s." % (count, self.lex.plural(thing)),
            lambda: "We need %s %s." % (count, self.lex.plural(thing)),
            lambda: "%s bought %s %s for %s euros." % (name, self.number(2, 9)[0], self.lex.plural(thing), count),
            lambda: "The %s is open from %s to %s." % (place, self.clock(), self.clock()),
            lambda: "How much does the %s cost?" % thing,
            lambda: "How many %s do you have?" % self.lex.plural(thing),
            lambda: "The %s opens at %s on %s." % (place, self.clock(), self.c(DAYS)),
            lambda: "My %s is on %s %d." % (self.c(["birthday", "appointment", "exam", "flight", "wedding"]),
                                            self.c(MONTHS), self.rng.randint(1, 28)),
            lambda: "The %s is %s kilometres from %s." % (place, count, self.c(CITIES)),
            lambda: "%s lives at number %d." % (name, n),
            lambda: "I was born in %d." % self.rng.randint(1950, 2020),
            lambda: "We stayed in %s for %s %s." % (self.c(CITIES), count, self.c(["days", "weeks", "nights"])),
            lambda: "%s %s in %s." % (name, self.c(["lives", "works", "studies", "lived", "worked"]), self.c(CITIES)),
            lambda: "I am from %s." % self.c(COUNTRIES + CITIES),
            lambda: "The %s is on the %s floor." % (place, self.c(["first", "second", "third", "fourth", "fifth",
                                                                    "top", "ground"])),
        ]
        return self.c(forms)()

    def social(self):
        name, other = self.c(NAMES), self.c(NAMES)
        forms = [
            lambda: "%s, %s." % (self.c(["Good morning", "Good afternoon", "Good evening", "Hello", "Hi",
                                         "Goodbye", "Good night", "Thank you", "See you later"]), name),
            lambda: "Thank you for %s." % self.c(["your help", "the " + self.c(COMMON_THINGS), "coming",
                                                  "the invitation", "calling", "everything", "the " + self.c(DRINKS),
                                                  "waiting", "your letter"]),
            lambda: "Excuse me, where is the %s?" % self.c(PLACES),
            lambda: "Excuse me, how do I get to the %s?" % self.c(PLACES),
            lambda: "%s, I %s." % (self.c(["I am sorry", "Sorry", "I'm sorry", "Sorry again"]),
                                   self.c(["am late", "don't understand", "forgot", "can't come", "didn't see you",
                                           "lost your " + self.c(COMMON_THINGS)])),
            lambda: "Welcome to %s." % self.c(["our home", "the " + self.c(PLACES), self.c(CITIES),
                                               self.c(COUNTRIES), "my " + self.c(PLACES)]),
            lambda: "This is my %s %s." % (self.c(FAMILY[:18])[0], other),
            lambda: "Nice to meet you, %s." % name,
            lambda: "%s is %s's %s." % (name, other, self.c(FAMILY[:18])[0]),
            lambda: "Could you %s, please?" % self.c(["help me", "repeat that", "speak more slowly", "open the door",
                                                     "close the window", "call a taxi", "wait a moment",
                                                     "show me the way"]),
            lambda: "Do you know where the %s is?" % self.c(PLACES),
            lambda: "Which %s %s %s?" % (self.c(VEHICLES[:4] + ["ferry", "flight", "road", "platform", "line"]),
                                         self.c(["goes to", "stops at", "leaves from", "is for", "went to"]),
                                         self.c(["the " + self.c(PLACES), self.c(CITIES), "the airport"])),
            lambda: "%s." % self.c(WEATHER) + "",
            lambda: "%s %s." % (self.c(WEATHER), self.c(PAST_TIMES + FUTURE_TIMES + ["today", "in " +
                                                                                   self.c(CITIES)])),
            lambda: "%s, so %s." % (self.c(WEATHER), self.c(["take an umbrella", "wear a coat", "stay at home",
                                                            "we are going to the beach", "close the window"])),
            lambda: "I feel %s." % self.c(ADJECTIVES),
            lambda: "My %s hurts." % self.c(self.lex.nouns["body"] or ["head"]),
            lambda: "What is your %s?" % self.c(["name", "address", "phone number", "job", "favourite colour"]),
            lambda: "My %s is %s." % (self.c(["name", "surname"]), name),
        ]
        return self.c(forms)()

    def compound(self):
        first, second = self.clause(), self.clause()
        if second.split()[0] in ("You", "He", "She", "We", "They", "The", "My", "Your", "His", "Her", "Our",
                                 "Their", "A", "An"):
            second = second[0].lower() + second[1:]
        return "%s%s %s." % (first, self.c([", and", ", but", " because", " when", ", so", " before", " after"]),
                             second)

    def sentence(self):
        r = self.rng.random()
        if r < 0.3:
            text = self.clause() + "."
        elif r < 0.45:
            text = self.question()
        elif r < 0.53:
            text = self.imperative()
        elif r < 0.63:
            text = self.modal()
        elif r < 0.76:
            text = self.description()
        elif r < 0.84:
            text = self.numbers()
        elif r < 0.93:
            text = self.social()
        else:
            text = self.compound()
        text = re.sub(r"\s+", " ", text).replace(" ,", ",").strip()
        text = re.sub(r"(n't|\bnot) not very ", r"\1 very ", text)  # a negative verb takes no second "not"
        return text[0].upper() + text[1:]


def everyday_sentences(count, seed=11):
    generator = Generator(seed)
    out = set()
    while len(out) < count:
        out.add(generator.sentence())
    return sorted(out)


if __name__ == "__main__":
    import sys
    for line in everyday_sentences(int(sys.argv[1]) if len(sys.argv) > 1 else 40, seed=int(sys.argv[2])
                                   if len(sys.argv) > 2 else 5):
        print(line)

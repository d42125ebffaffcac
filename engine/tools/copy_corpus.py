#!/usr/bin/python3
"""A small multilingual corpus of simple sentences for training tokenizers and copy models."""

import random

LANGUAGES = {
    "en": dict(
        det=["the", "a", "this", "my", "your", "our", "every", "one"],
        adj=["red", "big", "small", "old", "new", "happy", "quiet", "green", "fast", "warm", "cold", "blue"],
        noun=["cat", "dog", "house", "tree", "car", "city", "river", "friend", "teacher", "book", "garden",
              "window", "child", "bird", "train", "morning", "table", "letter", "mountain", "song"],
        verb=["sees", "likes", "finds", "needs", "opens", "reads", "buys", "paints", "follows", "hears",
              "visits", "carries"],
        adverb=["today", "again", "slowly", "often", "now", "here", "tomorrow", "quickly"],
        phrases=["Hello world", "Good morning", "Thank you very much", "How are you?", "See you tomorrow",
                 "Where is the station?", "I like green tea", "The weather is nice today", "Good night",
                 "Welcome to the meeting", "Please open the door", "It is late"],
    ),
    "de": dict(
        det=["der", "die", "das", "ein", "eine", "mein", "dein", "unser", "jeder"],
        adj=["rote", "große", "kleine", "alte", "neue", "glückliche", "leise", "grüne", "schnelle", "warme",
             "kalte", "blaue"],
        noun=["Katze", "Hund", "Haus", "Baum", "Auto", "Stadt", "Fluss", "Freund", "Lehrerin", "Buch", "Garten",
              "Fenster", "Kind", "Vogel", "Zug", "Morgen", "Tisch", "Brief", "Berg", "Lied"],
        verb=["sieht", "mag", "findet", "braucht", "öffnet", "liest", "kauft", "malt", "folgt", "hört",
              "besucht", "trägt"],
        adverb=["heute", "wieder", "langsam", "oft", "jetzt", "hier", "morgen", "schnell"],
        phrases=["Hallo Welt", "Guten Morgen", "Vielen Dank", "Wie geht es dir?", "Bis morgen",
                 "Wo ist der Bahnhof?", "Ich mag grünen Tee", "Das Wetter ist heute schön", "Gute Nacht",
                 "Willkommen zur Besprechung", "Bitte öffne die Tür", "Es ist spät"],
    ),
    "fr": dict(
        det=["le", "la", "un", "une", "mon", "ton", "notre", "chaque"],
        adj=["rouge", "grand", "petit", "vieux", "nouveau", "heureux", "calme", "vert", "rapide", "chaud",
             "froid", "bleu"],
        noun=["chat", "chien", "maison", "arbre", "voiture", "ville", "rivière", "ami", "professeur", "livre",
              "jardin", "fenêtre", "enfant", "oiseau", "train", "matin", "table", "lettre", "montagne", "chanson"],
        verb=["voit", "aime", "trouve", "cherche", "ouvre", "lit", "achète", "peint", "suit", "entend",
              "visite", "porte"],
        adverb=["aujourd'hui", "encore", "lentement", "souvent", "maintenant", "ici", "demain", "vite"],
        phrases=["Bonjour le monde", "Bonjour", "Merci beaucoup", "Comment ça va ?", "À demain",
                 "Où est la gare ?", "J'aime le thé vert", "Il fait beau aujourd'hui", "Bonne nuit",
                 "Bienvenue à la réunion", "Ouvre la porte, s'il te plaît", "Il est tard"],
    ),
    "es": dict(
        det=["el", "la", "un", "una", "mi", "tu", "nuestro", "cada"],
        adj=["rojo", "grande", "pequeño", "viejo", "nuevo", "feliz", "tranquilo", "verde", "rápido", "cálido",
             "frío", "azul"],
        noun=["gato", "perro", "casa", "árbol", "coche", "ciudad", "río", "amigo", "maestra", "libro", "jardín",
              "ventana", "niño", "pájaro", "tren", "mañana", "mesa", "carta", "montaña", "canción"],
        verb=["ve", "quiere", "encuentra", "necesita", "abre", "lee", "compra", "pinta", "sigue", "oye",
              "visita", "lleva"],
        adverb=["hoy", "otra vez", "despacio", "a menudo", "ahora", "aquí", "mañana", "rápido"],
        phrases=["Hola mundo", "Buenos días", "Muchas gracias", "¿Cómo estás?", "Hasta mañana",
                 "¿Dónde está la estación?", "Me gusta el té verde", "Hoy hace buen tiempo", "Buenas noches",
                 "Bienvenidos a la reunión", "Abre la puerta, por favor", "Es tarde"],
    ),
    "it": dict(
        det=["il", "la", "un", "una", "mio", "tuo", "nostro", "ogni"],
        adj=["rosso", "grande", "piccolo", "vecchio", "nuovo", "felice", "tranquillo", "verde", "veloce",
             "caldo", "freddo", "blu"],
        noun=["gatto", "cane", "casa", "albero", "macchina", "città", "fiume", "amico", "maestra", "libro",
              "giardino", "finestra", "bambino", "uccello", "treno", "mattina", "tavolo", "lettera", "montagna",
              "canzone"],
        verb=["vede", "ama", "trova", "cerca", "apre", "legge", "compra", "dipinge", "segue", "sente",
              "visita", "porta"],
        adverb=["oggi", "ancora", "lentamente", "spesso", "adesso", "qui", "domani", "presto"],
        phrases=["Ciao mondo", "Buongiorno", "Grazie mille", "Come stai?", "A domani",
                 "Dov'è la stazione?", "Mi piace il tè verde", "Oggi fa bel tempo", "Buona notte",
                 "Benvenuti alla riunione", "Apri la porta, per favore", "È tardi"],
    ),
}

# Language codes the copy models know ("__xx__" tokens, "<2xx>" markers).
LANGUAGE_CODES = ["en", "de", "fr", "es", "it", "nl", "pt", "pl", "sv", "ru", "ja", "zh"]


def sentence(rng, words):
    """One simple sentence from a language's word lists."""
    kind = rng.random()
    if kind < 0.15:
        return rng.choice(words["phrases"])
    parts = [rng.choice(words["det"])]
    if rng.random() < 0.6:
        parts.append(rng.choice(words["adj"]))
    parts += [rng.choice(words["noun"]), rng.choice(words["verb"]), rng.choice(words["det"])]
    if rng.random() < 0.4:
        parts.append(rng.choice(words["adj"]))
    parts.append(rng.choice(words["noun"]))
    if rng.random() < 0.4:
        parts.append(rng.choice(words["adverb"]))
    if rng.random() < 0.2:
        parts.append(str(rng.randint(1, 999)))
    text = " ".join(parts)
    text = text[0].upper() + text[1:]
    return text + rng.choice([".", ".", ".", "!", "?", ""])


def corpus(count_per_language, seed):
    """Lines of (language, sentence), deterministic for a seed."""
    rng = random.Random(seed)
    lines = []
    for code, words in LANGUAGES.items():
        lines += [(code, sentence(rng, words)) for _ in range(count_per_language)]
        lines += [(code, phrase) for phrase in words["phrases"]]
    rng.shuffle(lines)
    return lines

#!/usr/bin/env python3
"""Checks every example frame that the documents show against the JSON Schemas in schemas/.

  check_doc_frames.py SCHEMAS_DIR DOCUMENT...

An example frame is a JSON object beginning with {"type": on a line of a code block (indented by four
spaces or fenced). The line or else the document names its worker (a command line, verbator.md, voxsplit.md); without
a name both are tried. Its
direction comes from a transcript marker ("> " host to worker, "< " worker to host) or from the heading it
stands under ("Host to worker", "Worker to host"); without either, both directions are tried.

Fails when an example is not JSON, when it matches no schema of its worker and direction or more than one,
or when the documents show no example at all. Numbers with a fraction are read as decimals, as in
check_frames.py, so that 1.0 is not taken for an integer.
"""
import decimal
import json
import pathlib
import re
import sys

from check_frames import load_schemas

FRAME_START = '{"type":'
DECODER = json.JSONDecoder(parse_float=decimal.Decimal)


def code_lines(text):
    """(heading, line) for every line inside a code block."""
    heading = ""
    fenced = False
    in_block = False  # inside an indented code block
    previous_blank = True
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        elif fenced:
            yield heading, line
        else:
            if line.startswith("#"):
                heading = line.lstrip("#").strip()
            blank = not line.strip()
            indented = line.startswith(("    ", "\t"))
            in_block = (indented and (in_block or previous_blank)) or (blank and in_block)
            if indented and in_block:
                yield heading, line
            previous_blank = blank


def direction_of(heading, line):
    marker = line.strip()[:2]
    if marker == "> ":
        return ["in"]
    if marker == "< ":
        return ["out"]
    if "Host to worker" in heading:
        return ["in"]
    if "Worker to host" in heading:
        return ["out"]
    return ["in", "out"]


def workers_of(document, line):
    for place in (line, document.name):
        named = [worker for worker in ("verbator", "voxsplit") if worker in place]
        if len(named) == 1:
            return named
    return ["verbator", "voxsplit"]


def check_document(schemas, document, failures):
    count = 0
    for heading, line in code_lines(document.read_text(encoding="utf-8")):
        for match in re.finditer(re.escape(FRAME_START), line):
            where = f"{document.name}: {line.strip()[:160]}"
            count += 1
            try:
                frame, _ = DECODER.raw_decode(line, match.start())
            except ValueError as error:
                failures.append(f"{where}: not JSON ({error})")
                continue
            prefixes = [f"{worker}/{direction}/" for worker in workers_of(document, line)
                        for direction in direction_of(heading, line)]
            hits = [name for name, validator in schemas.items()
                    if name.startswith(tuple(prefixes)) and validator.is_valid(frame)]
            if len(hits) != 1:
                failures.append(f"{where}: matches {hits or 'no schema of ' + ', '.join(prefixes)}")
    return count


def main():
    schemas = load_schemas(pathlib.Path(sys.argv[1]))
    failures = []
    count = sum(check_document(schemas, pathlib.Path(path), failures) for path in sys.argv[2:])
    if count == 0:
        failures.append("the documents show no example frame")
    for failure in failures:
        print(failure)
    print(f"{count} example frames, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

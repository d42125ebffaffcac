#!/usr/bin/env python3
"""Checks the JSON Schemas in schemas/ against the frames the workers really exchange.

  check_frames.py SCHEMAS_DIR MUST_REFUSE_FILE RECORD_DIR

Fails when
- a recorded frame (tests/support writes the record while the process tests run) matches no schema of its
  channel, or more than one;
- a schema matched none of the recorded frames (the tests no longer exercise it, or it no longer fits);
- a frame of the must-refuse table is accepted by its schema, or a schema has no entry in that table;
- two schemas define one name in their $defs differently (each schema file stands alone, so the shared
  definitions are copied into every file that uses them).

Numbers with a fraction or exponent are parsed as decimals, so that 1.0 is not taken for an integer:
the workers' parser refuses it where an integer is required.
"""
import decimal
import json
import pathlib
import sys

import jsonschema


def load_frame(text):
    return json.loads(text, parse_float=decimal.Decimal)


def load_schema_documents(root):
    documents = {}
    for path in sorted(root.glob("*/*/*.schema.json")):
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        documents[str(path.relative_to(root)).removesuffix(".schema.json")] = schema
    return documents


def load_schemas(root):
    return {name: jsonschema.Draft202012Validator(schema) for name, schema in load_schema_documents(root).items()}


def check_shared_definitions(documents, failures):
    first = {}
    for name, schema in documents.items():
        for key, definition in schema.get("$defs", {}).items():
            owner, known = first.setdefault(key, (name, definition))
            if known != definition:
                failures.append(f"{name}: $defs/{key} differs from the one in {owner}")


def check_record(schemas, record_dir, failures):
    matched = {name: 0 for name in schemas}
    frame_count = 0
    for path in sorted(record_dir.glob("frames-*.txt")):
        for number, line in enumerate(path.read_text(encoding="utf-8").split("\n")[:-1], start=1):
            channel, _, text = line.partition(" ")
            worker, _, direction = channel.partition("-")
            prefix = f"{worker}/{direction}/"
            where = f"{path.name}:{number} {channel} {text[:200]}"
            frame_count += 1
            try:
                frame = load_frame(text)
            except ValueError as error:
                failures.append(f"{where}: not JSON ({error})")
                continue
            hits = [name for name in schemas if name.startswith(prefix) and schemas[name].is_valid(frame)]
            if len(hits) != 1:
                failures.append(f"{where}: matches {hits or 'no schema'}")
            for name in hits:
                matched[name] += 1
    if frame_count == 0:
        failures.append(f"no recorded frames in {record_dir}")
    for name, count in matched.items():
        if count == 0:
            failures.append(f"{name}: no recorded frame matches this schema")
    return frame_count


def check_must_refuse(schemas, table, failures):
    for name in schemas:
        if not table.get(name):
            failures.append(f"{name}: no frames it must refuse")
    for name, frames in table.items():
        if name not in schemas:
            failures.append(f"{name}: no such schema")
            continue
        for text in frames:
            if schemas[name].is_valid(load_frame(text)):
                failures.append(f"{name}: accepts {text}")


def main():
    schema_dir, must_refuse_file, record_dir = map(pathlib.Path, sys.argv[1:4])
    schemas = load_schemas(schema_dir)
    failures = []
    check_shared_definitions(load_schema_documents(schema_dir), failures)
    frame_count = check_record(schemas, record_dir, failures)
    check_must_refuse(schemas, json.loads(must_refuse_file.read_text()), failures)
    for failure in failures:
        print(failure)
    print(f"{len(schemas)} schemas, {frame_count} recorded frames, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Validates STIX 2.1 bundle files against the OASIS STIX 2.1 JSON schemas.

Usage: stix_schema_check.py SCHEMA_DIR BUNDLE...

SCHEMA_DIR is the schemas/ folder of the OASIS schema set. The schemas name
one another by their public $id addresses; every file is registered under its
$id so that nothing is fetched (with a newer jsonschema, any reference outside
the set fails instead of being fetched). Every object of a bundle is also checked
against the schema of its own type, which reports a failure more precisely
than the bundle's oneOf. Prints one line per failure and exits 1 when any
bundle fails, 0 when all pass.
"""

import json
import pathlib
import sys

import jsonschema


def load_store(schema_dir):
    store = {}
    for path in sorted(pathlib.Path(schema_dir).rglob("*.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        store[schema["$id"]] = schema
    return store


def schema_for(store, suffix):
    for schema_id, schema in store.items():
        if schema_id.endswith(suffix):
            return schema
    return None


def make_validator(store, schema):
    """A validator that resolves $refs from `store`: through the referencing
    library where jsonschema has one (4.18 and later), else RefResolver."""
    try:
        import referencing
        import referencing.jsonschema
    except ImportError:
        resolver = jsonschema.RefResolver.from_schema(schema, store=store)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)
    registry = referencing.Registry().with_resources(
        (schema_id, referencing.Resource.from_contents(
            contents, default_specification=referencing.jsonschema.DRAFT202012))
        for schema_id, contents in store.items())
    return jsonschema.Draft202012Validator(schema, registry=registry)


def check(store, schema, instance):
    validator = make_validator(store, schema)
    return [f"{'/'.join(map(str, e.absolute_path)) or '<root>'}: {e.message}"
            for e in validator.iter_errors(instance)]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    store = load_store(argv[1])
    bundle_schema = schema_for(store, "/common/bundle.json")
    failures = 0
    for name in argv[2:]:
        bundle = json.loads(pathlib.Path(name).read_text(encoding="utf-8"))
        errors = check(store, bundle_schema, bundle)
        for index, obj in enumerate(bundle.get("objects", [])):
            own = None
            for folder in ("sdos", "sros", "observables", "common"):
                own = own or schema_for(store, f"/{folder}/{obj.get('type')}.json")
            if own is None:
                errors.append(f"objects/{index}: no schema for type {obj.get('type')!r}")
                continue
            errors += [f"objects/{index}/{e}" for e in check(store, own, obj)]
        for error in errors:
            print(f"{name}: {error}")
        failures += bool(errors)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

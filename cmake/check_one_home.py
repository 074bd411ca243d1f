"""The "one home" check: a mechanism that has one home in the code base is
used only in the files the table below allows. It judges the code, not its
spelling: each source is read as tokens (cpp_tokens.py), so a word in a
comment or a string literal is no use, a call split over lines or reached
through `using namespace` or an alias is one, and SQL is matched inside the
string literals, adjacent literals joined, in any letter case.

It fails when a file outside its row uses the mechanism (a second
environment reader, a JSON parse or dump beside the JSON home, SQLite called
outside common/db, a second text that inserts an indicator row, a second
sleep, a second HTTP server, a console written beside the line writer, a
stream taken for console lines), and when a file of a row no longer uses it,
so the table stays exact.

    python3 check_one_home.py <checkout>

A new place is either moved onto the home or, when it is the right place
after all, added to its row here, with ARCHITECTURE.md saying why.
"""

import functools
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from cpp_tokens import joined_strings, tokenize  # noqa: E402

JSON_TYPES = {"json", "ordered_json", "basic_json"}
JSON_PARSE_ENTRIES = {"parse", "sax_parse", "accept", "from_cbor", "from_msgpack", "from_ubjson",
                      "from_bson", "from_bjdata"}
JSON_DUMP_ENTRIES = {"dump", "to_cbor", "to_msgpack", "to_ubjson", "to_bson", "to_bjdata",
                     "error_handler_t"}
ENVIRONMENT_READS = {"getenv", "secure_getenv", "environ", "__environ"}
SLEEPS = {"sleep", "usleep", "nanosleep", "clock_nanosleep", "sleep_for", "sleep_until"}
CONSOLE_CALLS = {"printf", "vprintf", "puts", "putchar", "perror", "dprintf", "vdprintf"}
CONSOLE_STREAMS = {"stdout", "stderr", "cout", "cerr", "clog", "wcout", "wcerr", "wclog"}
CONSOLE_DESCRIPTORS = {"1", "2", "STDOUT_FILENO", "STDERR_FILENO"}
DESCRIPTOR_WRITES = {"write", "pwrite", "writev", "pwritev"}
OSTREAMS = {"ostream", "basic_ostream", "wostream"}
IOCS_INSERT = re.compile(r"\bINTO\s+(?:[\w\"`\[\]]+\s*\.\s*)?[\"`\[]?iocs\b", re.IGNORECASE)


class File:
    """One source as the rows look at it."""

    def __init__(self, text):
        source = tokenize(text)
        self.tokens = source.tokens
        self.code = [(t.kind, t.text) for t in source.tokens]
        self.json_types = _json_types(self.code)
        self.json_values = _json_values(self.code, self.json_types)

    def at(self, index):
        return self.code[index] if 0 <= index < len(self.code) else ("", "")

    def is_call(self, index):
        """An identifier called as a free function, not as a member."""
        return self.at(index + 1)[1] == "(" and self.at(index - 1)[1] not in (".", "->")


def _json_types(code):
    """The library's JSON types and every alias of one this file declares."""
    types = set(JSON_TYPES)
    for _ in range(3):  # an alias of an alias
        for index, (kind, text) in enumerate(code):
            if text == "using" and code[index + 2:index + 3] == [("punct", "=")]:
                end = next((i for i in range(index, len(code)) if code[i][1] == ";"), len(code))
                if any(t in types for _, t in code[index + 3:end]):
                    types.add(code[index + 1][1])
            elif text == "typedef":
                end = next((i for i in range(index, len(code)) if code[i][1] == ";"), len(code))
                if any(t in types for _, t in code[index + 1:end - 1]):
                    types.add(code[end - 1][1])
    return types


def _json_values(code, types):
    """Names declared with a JSON type: `nlohmann::json doc`, `const Json& v`."""
    names = set()
    for index, (kind, text) in enumerate(code):
        if kind != "identifier" or text not in types:
            continue
        follow = index + 1
        while follow < len(code) and code[follow][1] in ("&", "&&", "*", "const"):
            follow += 1
        if follow < len(code) and code[follow][0] == "identifier":
            names.add(code[follow][1])
    return names


def _names_json(file, start):
    """Whether the parenthesised list at `start` names a JSON type or value."""
    if file.at(start)[1] != "(":
        return False
    depth, index = 0, start
    while index < len(file.code):
        text = file.code[index][1]
        depth += text == "("
        depth -= text == ")"
        if depth == 0:
            return False
        if text in file.json_types or text in file.json_values:
            return True
        index += 1
    return False


def _qualified_json_entry(file, entries):
    """`<JSON type> :: <entry>`, whatever alias names the type."""
    return any(text in entries and file.at(i - 1)[1] == "::" and file.at(i - 2)[1] in file.json_types
               for i, (_, text) in enumerate(file.code))


def uses_environment(file):
    return any(kind == "identifier" and text in ENVIRONMENT_READS for kind, text in file.code)


def parses_json(file):
    if _qualified_json_entry(file, JSON_PARSE_ENTRIES):
        return True
    if any(token.kind == "string" and token.suffix == "_json" for token in file.tokens):
        return True
    for index, (kind, text) in enumerate(file.code):
        if text == ">>" and file.at(index + 1)[1] in file.json_values:
            return True  # stream >> value
        if text == "operator" and file.at(index + 1)[1] == ">>" and _names_json(file, index + 2):
            return True  # operator>>(stream, value), or one declared for a JSON type
    return False


def dumps_json(file):
    if _qualified_json_entry(file, JSON_DUMP_ENTRIES):
        return True
    for index, (kind, text) in enumerate(file.code):
        if text == "dump" and file.at(index - 1)[1] in (".", "->") and file.at(index + 1)[1] == "(":
            return True
        if text == "error_handler_t":
            return True
        if text == "<<" and file.at(index + 1)[1] in file.json_values:
            return True  # stream << value
    return False


def uses_sqlite(file):
    return any(kind == "identifier" and (text == "sqlite3" or text.startswith("sqlite3_"))
               for kind, text in file.code)


def inserts_iocs(file):
    return any(IOCS_INSERT.search(text) for text, _ in joined_strings(file.tokens))


def sleeps(file):
    for index, (kind, text) in enumerate(file.code):
        if kind != "identifier" or not file.is_call(index):
            continue
        if text in SLEEPS:
            return True
        first = file.at(index + 2)[1]
        if text == "poll" and first in ("nullptr", "NULL") and file.at(index + 4)[1] == "0":
            return True  # poll(nullptr, 0, ms)
        if text == "select" and first == "0" and file.at(index + 3)[1] in ("nullptr", "NULL"):
            return True  # select(0, nullptr, nullptr, nullptr, &time)
    return False


def uses_httplib(file):
    return any(kind == "identifier" and text == "httplib" for kind, text in file.code)


def writes_console(file):
    for index, (kind, text) in enumerate(file.code):
        if kind != "identifier":
            continue
        if text in CONSOLE_STREAMS and file.at(index - 1)[1] not in (".", "->"):
            return True
        if text in CONSOLE_CALLS and file.is_call(index):
            return True
        if text in ("print", "println", "vprint") and file.at(index - 1)[1] == "::" and \
                file.at(index - 2)[1] == "fmt":
            return True
        if text in DESCRIPTOR_WRITES and file.is_call(index) and \
                file.at(index + 2)[1] in CONSOLE_DESCRIPTORS and file.at(index + 3)[1] == ",":
            return True
    return False


def names_ostream(file):
    return any(kind == "identifier" and text in OSTREAMS for kind, text in file.code)


# (what, test, top folders searched, the files allowed)
HOMES = [
    ("the environment (getenv, environ)", uses_environment, ("src",), [
        "src/common/core/environment.cpp",
    ]),
    ("JSON parsing", parses_json, ("src",), [
        "src/common/json/json_reader.cpp",
    ]),
    ("the JSON dump", dumps_json, ("src",), [
        "src/common/json/json_dump.cpp",
    ]),
    ("the SQLite API", uses_sqlite, ("src",), [
        "src/common/db/database.cpp",
        "src/common/db/database.hpp",
        "src/common/db/group_writer.cpp",
        "src/common/db/pinned_vfs.cpp",
    ]),
    ("the indicator insert (INTO iocs)", inserts_iocs, ("src",), [
        "src/extract/ioc_store.hpp",
    ]),
    ("a sleep", sleeps, ("src",), [
        "src/common/core/pause.cpp",
    ]),
    ("httplib", uses_httplib, ("src", "tests"), [
        "tests/ingest/taxii/taxii_ingest_test.cpp",
        "tests/publish/taxii_server/taxii_server_test.cpp",
        "tests/support/http_server.cpp",
    ]),
    # The entry prints CLI11's help, version and usage texts as CLI11 makes
    # them; the desktop opener's reaper thread may outlive the process's
    # writers at exit, so its late-failure line goes to the descriptor itself.
    ("the console (standard output and error)", writes_console, ("src",), [
        "src/cli/entry.cpp",
        "src/cli/standard_output.cpp",
        "src/common/core/line_writer.cpp",
        "src/common/platform/shell_open.cpp",
    ]),
    # The line writer over a stream, and the skip reporter's constructor for
    # a test's stream.
    ("std::ostream", names_ostream, ("src",), [
        "src/common/core/line_writer.hpp",
        "src/common/core/skip_reporter.cpp",
        "src/common/core/skip_reporter.hpp",
    ]),
]

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".hh", ".cxx", ".hxx", ".ipp", ".inc")


def sources(root, top):
    folder = root / top
    if not folder.is_dir():
        return []
    return sorted(path for path in folder.rglob("*")
                  if path.suffix in SOURCE_SUFFIXES and path.is_file())


@functools.lru_cache(maxsize=None)
def read_source(text):
    return File(text)


def check(root):
    """The faults of the tree at `root`, one line each."""
    root = pathlib.Path(root)
    faults, found = [], set()
    for top in sorted({top for _, _, tops, _ in HOMES for top in tops}):
        for path in sources(root, top):
            name = path.relative_to(root).as_posix()
            file = read_source(path.read_text(encoding="utf-8", errors="surrogateescape"))
            for what, uses, tops, places in HOMES:
                if top not in tops or not uses(file):
                    continue
                found.add((what, name))
                if name not in places:
                    faults.append(f"{name}: uses {what} outside its home ({', '.join(places)})")
    for what, _, _, places in HOMES:
        for place in places:
            if (what, place) not in found:
                faults.append(f"{place}: listed as a home of {what}, but no longer uses it")
    return faults


def main(arguments):
    if len(arguments) != 1:
        print("usage: check_one_home.py <checkout>", file=sys.stderr)
        return 2
    faults = check(arguments[0])
    if faults:
        print("Mechanisms outside their one home:\n  " + "\n  ".join(faults), file=sys.stderr)
        return 1
    print("one home: no mechanism outside its home")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

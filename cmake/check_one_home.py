"""The "one home" check on the source text, for what the symbols of the
built libraries cannot show (check_symbols.py holds every mechanism they
can: the environment, sleeps, SQLite, libcurl, JSON, child processes,
regular expressions, the console streams): the SQL text that inserts an
indicator row, a poll or select over no descriptor (a sleep in another
spelling, even in a file allowed to wait on descriptors), a wait that calls
pause_for_real instead of taking a Pause, a reading of the setting override
hook (a setting a test target may replace), httplib in src/ and tests/
(tests are no libraries), a write to descriptor 1 or 2, and a stream type
taken for console lines.

Each source is read as tokens (cpp_tokens.py), so a word in a comment or a
string literal is no use, a call split over lines is one, and SQL is matched
inside the string literals, adjacent literals joined, in any letter case,
where the text starts an INSERT statement.

It fails when a file outside its row uses the mechanism, and when a file of
a row no longer uses it, so the table stays exact.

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

CONSOLE_DESCRIPTORS = {"1", "2", "STDOUT_FILENO", "STDERR_FILENO"}
CONSOLE_STREAMS = {"stdout", "stderr"}
# write, pwrite, writev, pwritev2, dprintf, and helpers named write_...
DESCRIPTOR_WRITER = re.compile(r"^(?:p?writev?2?|v?dprintf|write_\w+)$")
OSTREAMS = {"ostream", "basic_ostream", "wostream"}
NO_DESCRIPTORS = {"0", "nullptr", "NULL"}
# An SQL statement that inserts into iocs: the text starts the statement
# (after comments and a WITH clause), and the table name is followed by what
# follows it in SQL, so a message that says "cannot insert into iocs" is none.
IOCS_INSERT = re.compile(
    r"^\s*(?:(?:--[^\n]*\n|/\*.*?\*/)\s*)*(?:WITH\b.*?)?(?:INSERT|REPLACE)\b[^;]*?"
    r"\bINTO\s+(?:[\w\"`\[\]]+\s*\.\s*)?[\"`\[]?iocs[\"`\]]?"
    r"\s*(?:\(|VALUES\b|SELECT\b|DEFAULT\b|AS\b|WITH\b|$)", re.IGNORECASE | re.DOTALL)


class File:
    """One source as the rows look at it."""

    def __init__(self, text):
        source = tokenize(text)
        self.tokens = source.tokens
        self.code = [(t.kind, t.text) for t in source.tokens]

    def at(self, index):
        return self.code[index] if 0 <= index < len(self.code) else ("", "")

    def is_call(self, index):
        """An identifier called as a free function, not as a member."""
        return self.at(index + 1)[1] == "(" and self.at(index - 1)[1] not in (".", "->")

    def arguments(self, index):
        """The arguments of the call whose name is at `index`, each a list of
        token texts."""
        found, current, depth = [], [], 0
        for position in range(index + 1, len(self.code)):
            text = self.code[position][1]
            if text in ("(", "[", "{"):
                depth += 1
                if depth == 1:
                    continue
            elif text in (")", "]", "}"):
                depth -= 1
                if depth == 0:
                    return found + [current] if current or found else found
            elif text == "," and depth == 1:
                found.append(current)
                current = []
                continue
            current.append(text)
        return found + [current]


def _unescaped(text):
    """A literal's text with its simple escapes read: \\n, \\t, \\", \\\\."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def inserts_iocs(file):
    return any(IOCS_INSERT.search(statement) for text, _ in joined_strings(file.tokens)
               for statement in _unescaped(text).split(";"))


def waits_on_nothing(file):
    """poll or select over no descriptor: a sleep in another spelling."""
    for index, (kind, text) in enumerate(file.code):
        if kind != "identifier" or text not in ("poll", "ppoll", "select", "pselect") or \
                not file.is_call(index):
            continue
        arguments = file.arguments(index)
        if text in ("poll", "ppoll") and len(arguments) >= 2 and arguments[1] == ["0"]:
            return True  # poll(fds, 0, ms): no descriptor to wait for
        if text in ("select", "pselect") and arguments and arguments[0] in (["0"], ["nullptr"]):
            return True  # select(0, ...): no descriptor below 0
    return False


# Words after which a name and "(" are a call, not a declaration.
CALL_AFTER_WORDS = {"return", "else", "do", "co_await", "throw"}


def calls(file, names):
    """A call of one of the free functions `names` (naming one without
    calling it, as when a function is handed on, is none)."""
    for index, (kind, text) in enumerate(file.code):
        if kind != "identifier" or text not in names or not file.is_call(index):
            continue
        before_kind, before = file.at(index - 1)
        if before_kind == "identifier" and before not in CALL_AFTER_WORDS:
            continue  # its declaration or definition
        return True
    return False


def calls_pause_for_real(file):
    """A call of pause_for_real itself (handing it on as a Pause is none)."""
    return calls(file, {"pause_for_real"})


def reads_setting_override(file):
    """A reading of the setting override hook."""
    return calls(file, {"setting_override", "setting_override_installed", "milliseconds_setting"})


def uses_httplib(file):
    return any(kind == "identifier" and text == "httplib" for kind, text in file.code)


def _console_descriptor(argument):
    return (len(argument) == 1 and argument[0] in CONSOLE_DESCRIPTORS) or \
        (argument[:2] == ["fileno", "("] and any(t in CONSOLE_STREAMS for t in argument))


def writes_console_descriptor(file):
    """A write to descriptor 1 or 2: write, writev, dprintf, or a helper
    named write_... (write_all)."""
    for index, (kind, text) in enumerate(file.code):
        if kind != "identifier" or not file.is_call(index):
            continue
        if not DESCRIPTOR_WRITER.match(text):
            continue
        arguments = file.arguments(index)
        if arguments and _console_descriptor(arguments[0]):
            return True
    return False


def names_ostream(file):
    return any(kind == "identifier" and text in OSTREAMS for kind, text in file.code)


# (what, test, top folders searched, the files allowed)
HOMES = [
    ("the indicator insert (INTO iocs)", inserts_iocs, ("src",), [
        "src/extract/ioc_store.hpp",
    ]),
    ("a sleep (a wait on no descriptor)", waits_on_nothing, ("src",), []),
    # Short waits that take no Pause: SQLite's busy handler (a C callback),
    # the schema batch's retry while another process holds the lock, a new
    # journal's wait for a moved database's transaction, the retry of a
    # child start while the program file is still being written, the test
    # gate between the feed writer's groups, the console's wait for a
    # database's reader lock while a writer holds the file, and the grace a
    # signalled program gets to close what it holds before it is ended.
    ("a wait that takes no pause (a call of pause_for_real)", calls_pause_for_real, ("src",), [
        "src/common/db/database.cpp",
        "src/common/db/detail/pinned_vfs.cpp",
        "src/common/db/schema.cpp",
        "src/common/platform/child_process.cpp",
        "src/common/platform/termination_cleanup.cpp",
        "src/desktop/jobs/database_access.cpp",
        "src/ingest/feed_run/detail/feed_pipeline.cpp",
    ]),
    # The places whose settings a test target may replace: the hook itself,
    # the settings of the fetches, PDF reports, the TAXII client (which the
    # X/Twitter settings read through the fetch settings) and enrichment,
    # the desktop's update address, the feed writer's test gate between
    # groups, and the desktop's window probe and record of clickable
    # controls. Every other setting is fixed.
    ("the setting override hook", reads_setting_override, ("src",), [
        "src/common/core/setting_override.cpp",
        "src/common/core/setting_override.hpp",
        "src/desktop/look/settings.cpp",
        "src/desktop/shell/detail/frame_probe.cpp",
        "src/desktop/widgets/clickable_items.cpp",
        "src/ingest/feed_run/detail/feed_pipeline.cpp",
        "src/ingest/fetch/ingest_settings.cpp",
        "src/ingest/pdf/pdf_settings.cpp",
        "src/ingest/taxii/taxii_settings.cpp",
        "src/publish/enrich/enrich_settings.cpp",
    ]),
    ("httplib", uses_httplib, ("src", "tests"), [
        "tests/ingest/taxii/taxii_ingest_test.cpp",
        "tests/publish/taxii_server/taxii_server_test.cpp",
        "tests/support/http_server.cpp",
    ]),
    # The desktop opener's reaper thread may outlive the process's writers at
    # exit, so its late-failure line goes to the descriptor itself; the PDF
    # reading child gives its parent the text on descriptor 1 and its failure
    # on descriptor 2, the two ends the parent captures.
    ("the console (a write to descriptor 1 or 2)", writes_console_descriptor, ("src",), [
        "src/common/platform/shell_open.cpp",
        "src/ingest/pdf/pdf_text_child.cpp",
    ]),
    # The line writer over a stream, and the skip reporter's constructor for
    # a test's stream.
    ("std::ostream", names_ostream, ("src",), [
        "src/common/core/line_writer.hpp",
        "src/common/core/skip_reporter.cpp",
        "src/common/core/skip_reporter.hpp",
    ]),
]

# The rows whose homes ARCHITECTURE.md names one by one.
NAMED_IN_MAP = {"a wait that takes no pause (a call of pause_for_real)",
                "the setting override hook"}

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
    return faults + unnamed_in_map(root)


def unnamed_in_map(root):
    """The homes of the rows whose every place ARCHITECTURE.md lists that it
    does not name (as `path`), so the map's lists stay whole."""
    text = (root / "ARCHITECTURE.md").read_text(encoding="utf-8")
    return [f"ARCHITECTURE.md: does not name {place}, a home of {what} (the map lists every one)"
            for what, _, _, places in HOMES if what in NAMED_IN_MAP
            for place in places if f"`{place}`" not in text]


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

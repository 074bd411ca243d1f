"""The symbol check: a mechanism that has one home is used only there, judged
by what the compiler emitted, not by how the source spells it. For every
object of the built static libraries, `nm` lists the symbols it refers to
(undefined: getenv, nanosleep, sqlite3_open_v2, std::cout, ...) and the
template code instantiated in it (nlohmann's JSON parser and serializer,
std::this_thread::sleep_for, std::regex), so a call through a macro, a
function pointer, a using-declaration, an alias or another header counts
as a call.

ROWS below is the one table of these mechanisms: what each is, the symbols
that show it, the objects allowed to refer to them (a source file, or a
whole library folder ending in "/") with the reason for each exception, and
the words of ARCHITECTURE.md that make it a rule. The token check
(check_one_home.py) keeps what symbols cannot show: SQL texts, which
descriptor a write goes to, httplib in tests/, stream types in signatures.

It fails when an object outside a row's homes refers to the mechanism (or an
exception's object to a symbol its exception does not name), when a home of
a row no longer refers to it (so the table stays exact), when a library file
is missing, when a source file of src/ or tests/ has no object among
those given (the programs' main.cpp and the test programs are judged too),
and when ARCHITECTURE.md does not name an exception of a row whose
exceptions it lists one by one.

    python3 check_symbols.py <checkout> <folder>=<static library or objects> ...

Each argument names a source folder below the checkout (src/..., tests/...)
and the library file built from it, or the objects of a program built from
it, separated by ";".
"""

import dataclasses
import pathlib
import re
import subprocess
import sys

# A mangled name of a class template of nlohmann::detail, with or without the
# inline ABI namespace: _ZN8nlohmann16json_abi_v3_11_26detail6parserI...
_NLOHMANN_DETAIL = r"^_ZN[KVRO]*8nlohmann(?:\d+json_abi\w*?)?6detail(?:{})I"


@dataclasses.dataclass(frozen=True)
class Row:
    mechanism: str
    words: str  # what ARCHITECTURE.md says
    symbols: str  # a regular expression over mangled names, referred to or instantiated
    homes: tuple = ()  # source files or library folders ("src/common/db/")
    # (source file, why, symbols): allowed beyond the homes, and only the
    # symbols named (a regular expression over mangled names)
    exceptions: tuple = ()
    scope: tuple = ("src/",)  # the library folders the row covers
    # (streams, writers): a stream symbol counts only beside a writer's, so
    # isatty(fileno(stdout)) is no console output (see the console row)
    streams: tuple = ()
    # Whether ARCHITECTURE.md names every exception (as `path`)
    exceptions_in_map: bool = False

    def allowed(self):
        return list(self.homes) + [place for place, *_ in self.exceptions]

    def uncovered(self, place, hits):
        """The hits an allowed place does not cover: none for a home, the
        symbols its exception does not name for an exception."""
        for where, _, symbols in self.exceptions:
            if where == place:
                return [name for name in hits if not re.search(symbols, name)]
        return []


CONSOLE_WRITERS = (r"^(?:v?fprintf|__v?fprintf_chk|fputs(?:_unlocked)?|fputc(?:_unlocked)?|"
                   r"putc(?:_unlocked)?|_IO_putc|fwrite(?:_unlocked)?|fputws|v?fwprintf|fputwc|"
                   r"putwc|"
                   r"_ZN3fmt\w*?6vprint|_ZN9__gnu_cxx\d+stdio_(?:sync_)?filebuf)")

ROWS = [
    Row("the environment",
        "every variable is read through the one accessor in common/core (EnvLookup, process_env)",
        r"^(?:getenv|secure_getenv|__secure_getenv|environ|__environ|_environ)$",
        homes=("src/common/core/environment.cpp",),
        exceptions=(("src/cli/cli11_parse.cpp",
                     "CLI11, header-only, compiles its reading of an option's environment "
                     "variable (envname) into the object that runs its parse; no option "
                     "declares one", r"^getenv$"),)),
    Row("a sleep",
        "one sleep (pause_for_real, the only place that sleeps a thread)",
        r"^(?:nanosleep|__nanosleep|clock_nanosleep|usleep|sleep|thrd_sleep|"
        r"_ZNSt11this_thread(?:9sleep_for|11sleep_until|11__sleep_for))",
        homes=("src/common/core/pause.cpp",)),
    Row("waiting on descriptors (poll, select, epoll)",
        "the HTTP front waits on every connection with epoll; the child runner waits for its "
        "captured output and time limit; anything else waits through pause_for_real",
        r"^(?:poll|ppoll|__poll_chk|__ppoll_chk|select|pselect|__fdelt_chk|"
        r"epoll_wait|epoll_pwait|epoll_pwait2)$",
        homes=("src/common/platform/child_process.cpp", "src/common/http_front/http_front.cpp")),
    Row("the SQLite API",
        "every connection comes from the one open helper (SQLite only through common/db, "
        "whose connections keep SQLite's handle to themselves)",
        r"^sqlite3_", homes=("src/common/db/",),
        exceptions=(("tests/common/db/database_test.cpp",
                     "asks SQLite whether a connection was opened without its own mutex, "
                     "which no operation of the connection shows", r"^sqlite3_db_mutex$"),),
        scope=("src/", "tests/"), exceptions_in_map=True),
    Row("common/db's internals (zelvo::db::detail: SQLite's handle, its file layer)",
        "a connection keeps SQLite's handle to itself, reached only through `common/db`'s "
        "`detail/`",
        r"^_ZN[KVRO]*5zelvo2db6detail", homes=("src/common/db/",),
        exceptions=(("tests/common/db/database_test.cpp",
                     "takes a connection's handle to ask SQLite whether it was opened without "
                     "its own mutex", r"^_ZN5zelvo2db6detail10raw_handle"),),
        scope=("src/", "tests/"), exceptions_in_map=True),
    Row("the HTTP client (libcurl)",
        "every request goes through the one client (common/http)",
        r"^curl_", homes=("src/common/http/",)),
    Row("JSON parsing",
        "every JSON text from outside is read by read_outside_json in common/json",
        _NLOHMANN_DETAIL.format("6parser|5lexer|10lexer_base|13binary_reader"),
        homes=("src/common/json/json_reader.cpp",)),
    Row("the JSON dump",
        "every JSON written goes through dump_json",
        _NLOHMANN_DETAIL.format("10serializer|13binary_writer"),
        homes=("src/common/json/json_dump.cpp",)),
    Row("child processes",
        "every program started by a program, and by the test support, goes through "
        "common/platform's runner; addresses and folders are opened through its desktop opener",
        r"^(?:posix_spawnp?|fork|vfork|_Fork|clone3?|execl[ep]?|execv[ep]?|execvpe|fexecve|"
        r"execveat|popen|system|pidfd_spawnp?)$",
        homes=("src/common/platform/child_process.cpp", "src/common/platform/shell_open.cpp"),
        exceptions=(("tests/support/other_user.cpp",
                     "forks to run a test's own function as another user; starts no program",
                     r"^fork$"),
                    ("tests/common/platform/random_id_test.cpp",
                     "draws a random id in a forked child; starts no program", r"^fork$"),
                    ("tests/ingest/store/writer_crash_test.cpp",
                     "kills a forked writer mid-group; starts no program", r"^fork$"),
                    ("tests/common/db/database_place_test.cpp",
                     "forks to mount a namespace without /proc; starts no program", r"^fork$"),
                    ("tests/ingest/pdf/pdf_text_test.cpp",
                     "spawns the program to read its limits from /proc before it is reaped, "
                     "which the runner cannot", r"^posix_spawn$")),
        scope=("src/", "tests/"), exceptions_in_map=True),
    Row("PCRE2",
        "every pattern is compiled once through the one PCRE2 layer, with limits",
        r"^pcre2?_", homes=("src/common/regex/",)),
    Row("std::regex and POSIX regular expressions",
        "no std::regex", r"^(?:regcomp|regexec|re_compile_pattern|re_search|re_match)$|"
        r"^_ZN[KVRO]*St(?:7__cxx11)?(?:11basic_regex|12regex_traits|11regex_error|"
        r"8__detail9_Compiler|8__detail9_Executor)"),
    Row("the console (standard output and error)",
        "every line a zelvo-ti command prints goes through LineWriter in common/core; CLI11's "
        "help, version and usage texts are printed as CLI11 makes them",
        r"^(?:_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZSt5wcout|_ZSt5wcerr|_ZSt5wclog|v?printf|"
        r"__v?printf_chk|puts|putchar(?:_unlocked)?|perror|putwchar|v?wprintf|_ZN3fmt\w*?6vprint)",
        homes=("src/common/core/line_writer.cpp", "src/cli/standard_output.cpp"),
        exceptions=(("src/cli/parser_texts.cpp",
                     "prints the help, version and usage texts as CLI11 made them",
                     r"^_ZSt4c(?:out|err)$"),),
        # stdout and stderr count where the object also writes through a
        # FILE: isatty(fileno(stdout)) asks about the console, writes nothing.
        streams=(r"^(?:stdout|stderr|_IO_2_1_stdout_|_IO_2_1_stderr_)$", CONSOLE_WRITERS)),
    Row("loading code at run time (dlopen, dlsym)",
        "a library may include and call only what it links",
        r"^(?:dlsym|dlvsym|dlopen|dlmopen)$"),
]


def read_symbols(archives):
    """{(folder, archive, member): set of mangled names} of the given
    [(folder, archive)] libraries (or single objects), referred to or
    defined."""
    found = {}
    listing = subprocess.run(["nm", "-A", "-P", "--no-sort", *(str(a) for _, a in archives)],
                             capture_output=True, text=True, check=True).stdout
    folder_of = {str(archive): folder for folder, archive in archives}
    relevant = re.compile("|".join(f"(?:{p})" for row in ROWS for p in (row.symbols, *row.streams)))
    line_form = re.compile(
        r"^(?P<archive>.*?)(?:\[(?P<member>[^\]]+)\])?: (?P<name>\S+) (?P<kind>\S)")
    for line in listing.splitlines():
        match = line_form.match(line)
        if not match:
            continue
        archive = match.group("archive")
        member = match.group("member") or pathlib.Path(archive).name  # an object of its own
        key = (folder_of[archive], archive, member)
        names = found.setdefault(key, set())
        if relevant.search(match.group("name")):
            names.add(match.group("name"))
    for folder, archive in archives:
        if not any(key[1] == str(archive) for key in found):
            found[(folder, str(archive), None)] = set()  # a library without objects
    return found


def owner(path, folders):
    """The library folder a source path belongs to: the longest prefix."""
    return max((f for f in folders if path.startswith(f + "/")), key=len, default="")


def place_matches(place, folder, member, folders):
    """Whether a home or exception (a source file, or a folder ending in /)
    is the object `member` of the library built from `folder`."""
    if place.endswith("/"):
        return folder + "/" == place
    return member == pathlib.PurePosixPath(place).name + ".o" and owner(place, folders) == folder


def source_of(root, folder, member, folders):
    """The source file an object was built from, as far as its name tells."""
    name = member[:-2] if member.endswith(".o") else member
    found = sorted(p.relative_to(root).as_posix() for p in (root / folder).rglob(name))
    found = [p for p in found if owner(p, folders) == folder]
    return " or ".join(found) if found else f"{folder}/.../{name}"


def demangled(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(names, out))


def object_faults(row, folder, archive, member, names):
    """The symbols of one object that break `row`, mangled."""
    if not folder.startswith(row.scope) or member is None:
        return []
    pattern = re.compile(row.symbols)
    hits = {name for name in names if pattern.search(name)}
    if row.streams:
        streams, writers = (re.compile(p) for p in row.streams)
        if any(writers.search(name) for name in names):
            hits.update(name for name in names if streams.search(name))
    return sorted(hits)


def short_name(name):
    """A demangled name without its template arguments and parameters."""
    out, depth = [], 0
    for character in name.split("(")[0]:
        depth += character == "<"
        if depth == 0:
            out.append(character)
        depth -= character == ">" and depth > 0
    return "".join(out).split(" ")[-1]


def classify(root, objects):
    """The faults of the objects {(folder, archive, member): names}, one line
    each, by object, and the set of (row index, place) the objects used."""
    faults, used = {}, set()
    pending = []
    folders = {key[0] for key in objects}
    for key, names in sorted(objects.items(), key=lambda item: item[0][1:]):
        folder, archive, member = key
        for index, row in enumerate(ROWS):
            hits = object_faults(row, folder, archive, member, names)
            if not hits:
                continue
            places = [p for p in row.allowed() if place_matches(p, folder, member, folders)]
            used.update((index, place) for place in places)
            left = hits if not places else min((row.uncovered(p, hits) for p in places), key=len)
            if left:
                pending.append((key, row, left))
    names = demangled(sorted({name for *_, hits in pending for name in hits}))
    for (folder, archive, member), row, hits in pending:
        shown = ", ".join(short_name(names[name]) for name in hits[:3])
        more = f" and {len(hits) - 3} more" if len(hits) > 3 else ""
        homes = ", ".join(row.allowed()) or "nowhere"
        source = source_of(root, folder, member, folders)
        where = f"{pathlib.Path(archive).name}({member}), {source}"
        faults.setdefault((folder, archive, member), []).append(
            f"{where}: uses {row.mechanism} ({shown}{more}) outside its home (allowed: {homes}; "
            f"the map: \"{row.words}\")")
    return faults, used


def stale_homes(objects, used):
    """Homes of file rows whose object no longer refers to the mechanism."""
    faults = []
    folders = {key[0] for key in objects}
    for index, row in enumerate(ROWS):
        for place in row.allowed():
            if (index, place) in used:
                continue
            if not place.endswith("/") and not any(place.startswith(f + "/") for f in folders):
                continue  # a library this run was not given
            faults.append(f"{place}: listed as a home of {row.mechanism}, but its object no "
                          "longer refers to it (remove it from the row in cmake/check_symbols.py)")
    return faults


def unjudged_sources(root, objects):
    """Source files of src/ and tests/ (test data aside) whose object the
    check was not given: a program's main.cpp or a test program is judged
    like any library."""
    folders = {key[0] for key in objects}
    members = {(key[0], key[2]) for key in objects}
    faults = []
    for top in ("src", "tests"):
        for path in sorted((root / top).rglob("*.cpp")):
            source = path.relative_to(root).as_posix()
            if source.startswith("tests/data/"):
                continue
            if (owner(source, folders), path.name + ".o") not in members:
                faults.append(f"{source}: its object is not among those checked (give the check "
                              "the objects of the library or program built from it)")
    return faults


def unnamed_in_map(root):
    """The exceptions of the rows whose every exception ARCHITECTURE.md
    names that it does not name, so the map's lists stay whole."""
    text = (pathlib.Path(root) / "ARCHITECTURE.md").read_text(encoding="utf-8")
    return [f"ARCHITECTURE.md: does not name {place}, an exception of {row.mechanism} (the map "
            "lists every one)" for row in ROWS if row.exceptions_in_map
            for place, *_ in row.exceptions if f"`{place}`" not in text]


def parse_arguments(arguments):
    """[(folder, file)] from "folder=file" arguments: a static library, or
    objects separated by ";" (a program's)."""
    archives, folder = [], ""
    for argument in arguments:
        # CMake may hand a program's objects on as arguments of their own.
        if "=" in argument:
            folder, _, argument = argument.partition("=")
        archives.extend((folder.rstrip("/"), pathlib.Path(f)) for f in argument.split(";") if f)
    return archives


def check(root, archives):
    missing = [f"{folder}: the library {archive} is not built" for folder, archive in archives
               if not archive.is_file()]
    if missing:
        return missing
    objects = read_symbols(archives)
    faults, used = classify(pathlib.Path(root), objects)
    return ([line for lines in faults.values() for line in lines] + stale_homes(objects, used) +
            unjudged_sources(pathlib.Path(root), objects) + unnamed_in_map(root))


def main(arguments):
    if len(arguments) < 2:
        print("usage: check_symbols.py <checkout> <folder>=<static library> ...", file=sys.stderr)
        return 2
    archives = parse_arguments(arguments[1:])
    faults = check(arguments[0], archives)
    if faults:
        print("Mechanisms outside their one home, by the symbols of the built libraries:\n  " +
              "\n  ".join(faults), file=sys.stderr)
        return 1
    print(f"symbols: every mechanism in its home ({len(archives)} libraries)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

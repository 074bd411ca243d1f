"""The source checks against planted faults. The token checks (one home,
layers): each plant goes into a copy of the checkout's sources, one at a
time, and the check must name it; each legitimate text must leave the check
quiet about its file; the copy passes both checks before any plant. The
symbol check: each plant is compiled by the build's compiler into an object
of its own, as if it were a file of a given library, and the check must name
its mechanism; each legitimate text must raise nothing.

    python3 source_checks_test.py <checkout> <layer map> <C++ compiler> [object cache]
"""

import concurrent.futures
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402
import check_one_home  # noqa: E402
import check_symbols  # noqa: E402

ROOT, LAYER_MAP = (pathlib.Path(a) for a in sys.argv[1:3]) if len(sys.argv) >= 3 else (None, None)
COMPILER = sys.argv[3] if len(sys.argv) >= 4 else "c++"
# Where the plants' objects are kept between runs (optional).
CACHE = pathlib.Path(sys.argv[4]) if len(sys.argv) >= 5 else None

PLANTED = "src/publish/reports/planted.cpp"
# The libraries a symbol plant may stand in.
PLANT_LIBRARIES = ["src/common/core", "src/common/db", "src/common/platform", "src/publish/reports",
                   "src/cli", "src/desktop/data", "src/desktop/shell", "tests/support", "tests/cli",
                   "tests/common"]

# (name, text of the planted file, the mechanism named; None: no fault)
ONE_HOME_CASES = [
    ("std::basic_ostream<char>& parameter", "void show(std::basic_ostream<char>& out);",
     "std::ostream"),
    ("INTO and iocs split over two literals",
     'const char* kSql = "INSERT INTO "\n    "iocs(value) VALUES (?)";', "the indicator insert"),
    ("lower-case insert into iocs", 'const char* kSql = "insert into iocs(value) values (?)";',
     "the indicator insert"),
    ("REPLACE INTO iocs", 'const char* kSql = "REPLACE INTO iocs (value) VALUES (?)";',
     "the indicator insert"),
    ("insert into a quoted, schema-named iocs",
     'const char* kSql = "INSERT OR IGNORE INTO main.\\"iocs\\" VALUES (?)";',
     "the indicator insert"),
    ("insert after a WITH clause",
     'const char* kSql = "WITH v(x) AS (SELECT 1) INSERT INTO iocs SELECT x FROM v";',
     "the indicator insert"),
    ("insert as the second statement of a batch",
     'const char* kSql = "CREATE TABLE t(x);\\n  -- then\\n  INSERT INTO iocs(value) VALUES (1);";',
     "the indicator insert"),
    ("httplib", "httplib::Server server;", "httplib"),
    ("write(2, ...)", 'void show() { ::write(2, "x\\n", 2); }', "the console"),
    ("write to STDOUT_FILENO", 'void show() { write(STDOUT_FILENO, "x", 1); }', "the console"),
    ("writev to STDERR_FILENO", "void show(iovec* v) { writev(STDERR_FILENO, v, 2); }",
     "the console"),
    ("a helper that writes all to descriptor 2",
     "void show(std::string_view t) {\n"
     '  platform::write_all(STDERR_FILENO, t.data(), t.size(), "e");\n}',
     "the console"),
    ("write to fileno(stdout)", 'void show() { ::write(fileno(stdout), "x", 1); }', "the console"),
    ("dprintf to descriptor 1", 'void show() { dprintf(1, "%d", 2); }', "the console"),
    ("a setting read through the override hook",
     "std::string host() { return setting_override(\"HOST\").value_or(\"h\"); }",
     "the setting override hook"),
    ("a time setting through the override hook",
     "auto limit() { return zelvo::milliseconds_setting(\"LIMIT_MS\", kLimit); }",
     "the setting override hook"),
    ("a call of pause_for_real",
     "void wait() { zelvo::pause_for_real(std::chrono::milliseconds(5)); }", "a wait that takes"),
    ("pause_for_real called after return",
     "void wait() { return pause_for_real(kPoll); }", "a wait that takes"),
    ("pause_for_real handed on as the pause",
     "struct Settings { Pause pause = pause_for_real; };\n"
     "void run(const Pause& pause = pause_for_real);\nvoid go() { run(pause_for_real); }", None),
    ("poll(nullptr, 0, ms)", "void wait() { ::poll(nullptr, 0, 10); }", "a sleep"),
    ("poll(0, 0, ms)", "void wait() { poll(0, 0, 10); }", "a sleep"),
    ("select(0, nullptr, ...) over two lines",
     "void wait(timeval t) {\n  select(0,\n         nullptr, nullptr, nullptr, &t);\n}", "a sleep"),
    ("ppoll over no descriptor", "void wait(timespec t) { ppoll(NULL, 0, &t, nullptr); }",
     "a sleep"),
    # No fault: the words where no code uses them, or code that does something else.
    ("INTO iocs in a comment", "/* INSERT INTO iocs is the store's */ int x = 1;", None),
    ("reading iocs", 'const char* kSql = "SELECT value FROM iocs";', None),
    ("an error text that says insert into iocs",
     'void fail() { throw std::runtime_error("cannot insert into iocs: the item is gone"); }',
     None),
    ("an error text that starts with it", 'const char* kText = "Insert into iocs failed";', None),
    ("a write to another descriptor", "void put(int fd) { ::write(fd, \"x\", 1); }", None),
    ("asking whether descriptor 1 is a terminal",
     "bool colour() { return isatty(STDOUT_FILENO) && isatty(fileno(stdout)); }", None),
    ("a function named ..._on_write with 1", "void f() { stbi_flip_vertically_on_write(1); }",
     None),
    ("poll over descriptors", "int wait(pollfd* fds) { return poll(fds, 2, 100); }", None),
    ("select over descriptors", "int wait(fd_set* s, int n) { return select(n + 1, s, 0, 0, 0); }",
     None),
    ("another class's dump", "std::string text(const Tree& t) { return t.dump(); }", None),
]

# (name, planted file, the library folder it stands in, the mechanism named;
#  None: no fault). Each is compiled as it is, with its includes.
SYMBOL_CASES = [
    ("std::getenv", "#include <cstdlib>\nconst char* f() { return std::getenv(\"HOME\"); }",
     "the environment"),
    ("secure_getenv", "#include <cstdlib>\nconst char* f() { return ::secure_getenv(\"HOME\"); }",
     "the environment"),
    ("environ", "extern char** environ;\nchar** f() { return environ; }", "the environment"),
    ("__environ", "#include <unistd.h>\nchar** f() { return __environ; }", "the environment"),
    ("getenv through a pointer",
     "#include <cstdlib>\nauto reader = &::getenv;\nconst char* f() { return reader(\"A\"); }",
     "the environment"),
    ("getenv pasted by a macro",
     "#include <cstdlib>\n#define READ(n) get##env(n)\nconst char* f() { return READ(\"A\"); }",
     "the environment"),
    ("usleep", "#include <unistd.h>\nvoid f() { usleep(1000); }", "a sleep"),
    ("sleep", "#include <unistd.h>\nvoid f() { sleep(1); }", "a sleep"),
    ("nanosleep", "#include <ctime>\nvoid f(const timespec& t) { nanosleep(&t, nullptr); }",
     "a sleep"),
    ("clock_nanosleep",
     "#include <ctime>\nvoid f(const timespec& t) { clock_nanosleep(CLOCK_MONOTONIC, 0, &t, 0); }",
     "a sleep"),
    ("std::this_thread::sleep_for",
     "#include <thread>\nvoid f() { std::this_thread::sleep_for(std::chrono::seconds(1)); }",
     "a sleep"),
    ("sleep_until after using namespace",
     "#include <thread>\nusing namespace std::this_thread;\n"
     "void f(std::chrono::steady_clock::time_point t) { sleep_until(t); }", "a sleep"),
    ("poll(nullptr, 0, ms)", "#include <poll.h>\nvoid f() { ::poll(nullptr, 0, 10); }",
     "waiting on descriptors"),
    ("poll(0, 0, ms)", "#include <poll.h>\nvoid f() { poll(0, 0, 10); }", "waiting on descriptors"),
    ("select(0, nullptr, ...)",
     "#include <sys/select.h>\nvoid f(timeval t) { select(0, nullptr, nullptr, nullptr, &t); }",
     "waiting on descriptors"),
    ("ppoll", "#include <poll.h>\nvoid f(timespec t) { ppoll(nullptr, 0, &t, nullptr); }",
     "waiting on descriptors"),
    ("epoll_wait",
     "#include <sys/epoll.h>\nint f(int e, epoll_event* v) { return epoll_wait(e, v, 4, 10); }",
     "waiting on descriptors"),
    ("sqlite3_open", "#include <sqlite3.h>\nint f(sqlite3** d) { return sqlite3_open(\"x\", d); }",
     "the SQLite API"),
    ("sqlite3_exec",
     "#include <sqlite3.h>\nint f(sqlite3* d) { return sqlite3_exec(d, \"x\", 0, 0, 0); }",
     "the SQLite API"),
    ("curl_easy_init", "#include <curl/curl.h>\nvoid* f() { return curl_easy_init(); }",
     "the HTTP client"),
    ("json::parse", "#include <nlohmann/json.hpp>\n"
     "nlohmann::json f(const std::string& t) { return nlohmann::json::parse(t); }", "JSON parsing"),
    ("json:: and parse( on two lines", "#include <nlohmann/json.hpp>\n"
     "nlohmann::json f(const std::string& t) { return nlohmann::json::\n    parse(t); }",
     "JSON parsing"),
    ("parse through an alias", "#include <nlohmann/json.hpp>\nusing Doc = nlohmann::ordered_json;\n"
     "Doc f(const std::string& t) { return Doc::parse(t); }", "JSON parsing"),
    ("json::accept", "#include <nlohmann/json.hpp>\n"
     "bool f(const std::string& t) { return nlohmann::json::accept(t); }", "JSON parsing"),
    ("json::sax_parse", "#include <nlohmann/json.hpp>\n"
     "bool f(const std::string& t, nlohmann::json_sax<nlohmann::json>* s) {\n"
     "  return nlohmann::json::sax_parse(t, s);\n}", "JSON parsing"),
    ("operator>> into a json", "#include <nlohmann/json.hpp>\n#include <istream>\n"
     "void f(std::istream& in, nlohmann::json& doc) { in >> doc; }", "JSON parsing"),
    ("the _json literal", "#include <nlohmann/json.hpp>\nusing namespace nlohmann::literals;\n"
     "nlohmann::json f() { return R\"({\"a\":1})\"_json; }", "JSON parsing"),
    ("json from_cbor", "#include <nlohmann/json.hpp>\n"
     "nlohmann::json f(const std::vector<unsigned char>& b) {\n"
     "  return nlohmann::json::from_cbor(b);\n}",
     "JSON parsing"),
    ("dump", "#include <nlohmann/json.hpp>\n"
     "std::string f(const nlohmann::json& v) { return v.dump(2); }", "the JSON dump"),
    ("dump with the replacing error handler", "#include <nlohmann/json.hpp>\n"
     "std::string f(const nlohmann::json& v) {\n"
     "  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);\n}",
     "the JSON dump"),
    ("a json written to a stream", "#include <nlohmann/json.hpp>\n#include <sstream>\n"
     "void f(std::ostringstream& s, const nlohmann::json& v) { s << v; }", "the JSON dump"),
    ("json to_cbor", "#include <nlohmann/json.hpp>\n"
     "std::vector<std::uint8_t> f(const nlohmann::json& v) { return nlohmann::json::to_cbor(v); }",
     "the JSON dump"),
    ("posix_spawnp", "#include <spawn.h>\nint f(pid_t* p, char** a, char** e) {\n"
     "  return posix_spawnp(p, a[0], nullptr, nullptr, a, e);\n}", "child processes"),
    ("fork", "#include <unistd.h>\nint f() { return fork(); }", "child processes"),
    ("vfork", "#include <unistd.h>\nint f() { return vfork(); }", "child processes"),
    ("execvp", "#include <unistd.h>\nint f(char** a) { return execvp(a[0], a); }",
     "child processes"),
    ("execl", "#include <unistd.h>\nint f() { return execl(\"/bin/true\", \"true\", nullptr); }",
     "child processes"),
    ("popen", "#include <cstdio>\nFILE* f() { return popen(\"true\", \"r\"); }",
     "child processes"),
    ("std::system", "#include <cstdlib>\nint f() { return std::system(\"true\"); }",
     "child processes"),
    ("pcre2_compile", "#define PCRE2_CODE_UNIT_WIDTH 8\n#include <pcre2.h>\n"
     "void* f(int* e, PCRE2_SIZE* o) {\n"
     "  return pcre2_compile((PCRE2_SPTR) \"a\", 1, 0, e, o, nullptr);\n}", "PCRE2"),
    ("std::regex", "#include <regex>\n"
     "bool f(const std::string& t) { return std::regex_search(t, std::regex(\"a+\")); }",
     "std::regex"),
    ("regcomp", "#include <regex.h>\nint f(regex_t* r) { return regcomp(r, \"a\", 0); }",
     "std::regex"),
    ("std::cout", "#include <iostream>\nvoid f() { std::cout << \"x\"; }", "the console"),
    ("std::cerr through a reference",
     "#include <iostream>\nstd::ostream& f() { std::ostream& out = std::cerr; return out; }",
     "the console"),
    ("std::clog", "#include <iostream>\nvoid f() { std::clog << 1; }", "the console"),
    ("std::wcout", "#include <iostream>\nvoid f() { std::wcout << L\"x\"; }", "the console"),
    ("printf", "#include <cstdio>\nvoid f(int n) { std::printf(\"%d\\n\", n); }", "the console"),
    ("puts", "#include <cstdio>\nvoid f() { puts(\"x\"); }", "the console"),
    ("putchar", "#include <cstdio>\nvoid f(int c) { putchar(c); }", "the console"),
    ("perror", "#include <cstdio>\nvoid f() { perror(\"x\"); }", "the console"),
    ("fprintf to stderr", "#include <cstdio>\nvoid f(int n) { fprintf(stderr, \"%d\", n); }",
     "the console"),
    ("fputs to stdout", "#include <cstdio>\nvoid f(const char* t) { fputs(t, stdout); }",
     "the console"),
    ("fwrite to stdout",
     "#include <cstdio>\nvoid f(const char* t, size_t n) { fwrite(t, 1, n, stdout); }",
     "the console"),
    ("fmt::print", "#include <fmt/core.h>\nvoid f(int n) { fmt::print(\"{}\\n\", n); }",
     "the console"),
    ("dlsym", "#include <dlfcn.h>\nvoid* f() { return dlsym(RTLD_DEFAULT, \"x\"); }",
     "loading code at run time"),
    ("dlopen", "#include <dlfcn.h>\nvoid* f() { return dlopen(\"x.so\", RTLD_NOW); }",
     "loading code at run time"),
    # No fault.
    ("asking whether standard output is a terminal",
     "#include <cstdio>\n#include <unistd.h>\nbool f() { return isatty(fileno(stdout)) != 0; }",
     None),
    ("flushing standard output", "#include <cstdio>\nvoid f() { std::fflush(stdout); }", None),
    ("another class's dump and parse", "#include <string>\n"
     "struct Tree { std::string dump() const; static Tree parse(const std::string&); };\n"
     "std::string f(const std::string& t) { return Tree::parse(t).dump(); }", None),
    ("a member named sleep_for",
     "struct Pause { void sleep_for(int); };\nvoid f(Pause& p) { p.sleep_for(1); }", None),
    ("a JSON value built and read", "#include <nlohmann/json.hpp>\n"
     "int f(nlohmann::json& v) {\n  v[\"a\"] = 1;\n  v[\"b\"] = std::string(\"x\");\n"
     "  return v.at(\"a\").get<int>() + static_cast<int>(v.size());\n}", None),
    ("the words in comments and strings",
     "// getenv, sleep_for, sqlite3_open, std::cout\n"
     "const char* f() { return \"printf(x); popen(y); INSERT INTO iocs\"; }", None),
    ("a file writer", "#include <cstdio>\nvoid f(FILE* out) { std::fputs(\"x\", out); }", None),
]

GETENV = "#include <cstdlib>\nconst char* f() { return std::getenv(\"HOME\"); }"
FPUTS_STDERR = "#include <cstdio>\nvoid f(const char* t) { std::fputs(t, stderr); }"
EXECL = "#include <unistd.h>\nint f() { return execl(\"/bin/true\", \"true\", nullptr); }"
SQLITE_EXEC = "#include <sqlite3.h>\nint f(sqlite3* d) { return sqlite3_exec(d, \"x\", 0, 0, 0); }"
# SQLite's handle taken through common/db's internals, declared by the plant
# itself: through the door the connection keeps, or a friend of its own.
RAW_HANDLE = ("struct sqlite3;\nnamespace zelvo::db {\nclass Connection;\n"
              "namespace detail { sqlite3* raw_handle(const Connection&) noexcept; }\n}\n"
              "sqlite3* f(const zelvo::db::Connection& c) {\n"
              "  return zelvo::db::detail::raw_handle(c);\n}")
HANDLE_FRIEND = ("struct sqlite3;\nnamespace zelvo::db {\nclass Connection;\n"
                 "namespace detail { struct ConnectionHandle {\n"
                 "  static sqlite3* of(const Connection& c) noexcept;\n"
                 "  static sqlite3* get(const Connection& c) noexcept { return of(c); }\n};\n}\n}\n"
                 "sqlite3* f(const zelvo::db::Connection& c) {\n"
                 "  return zelvo::db::detail::ConnectionHandle::get(c);\n}")

# (name, the file it is planted in, text, the mechanism named): beside an
# exception, only what the exception names passes; the programs' main.cpp
# and the test programs are files like any other.
SYMBOL_PLACED_CASES = [
    ("std::getenv in the parse's other code", "src/cli/parse_cli.cpp", GETENV, "the environment"),
    ("fputs to stderr in the entry", "src/cli/entry.cpp", FPUTS_STDERR, "the console"),
    ("fputs to stderr beside CLI11's texts", "src/cli/parser_texts.cpp", FPUTS_STDERR,
     "the console"),
    ("execl beside the switch to another user", "tests/support/other_user.cpp", EXECL,
     "child processes"),
    ("std::getenv in the program's main", "src/cli/main.cpp", GETENV, "the environment"),
    ("fputs to stderr in the console's main", "src/desktop/shell/main.cpp", FPUTS_STDERR,
     "the console"),
    ("execl in a test program", "tests/cli/planted_test.cpp", EXECL, "child processes"),
    ("SQLite in a test program", "tests/cli/planted_test.cpp", SQLITE_EXEC, "the SQLite API"),
    ("SQLite in a library above common/db", "src/desktop/data/planted.cpp", SQLITE_EXEC,
     "the SQLite API"),
    ("another SQLite call beside the mutex check", "tests/common/db/database_test.cpp",
     SQLITE_EXEC, "the SQLite API"),
    ("SQLite's handle of a connection above common/db", "src/desktop/data/planted.cpp",
     RAW_HANDLE, "common/db's internals"),
    ("a friend of the connection declared above common/db", "src/publish/reports/planted.cpp",
     HANDLE_FRIEND, "common/db's internals"),
    ("another internal of common/db beside the mutex check", "tests/common/db/database_test.cpp",
     HANDLE_FRIEND, "common/db's internals"),
]

# Homes of the table: the same calls where they belong raise nothing.
SYMBOL_HOME_CASES = [
    ("CLI11's getenv in its parse", "src/cli/cli11_parse.cpp", GETENV),
    ("the fork of the switch to another user", "tests/support/other_user.cpp",
     "#include <unistd.h>\nint f() { return fork(); }"),
    ("the sleep in pause_for_real", "src/common/core/pause.cpp",
     "#include <thread>\nvoid f() { std::this_thread::sleep_for(std::chrono::seconds(1)); }"),
    ("the environment accessor", "src/common/core/environment.cpp",
     "#include <cstdlib>\nconst char* f() { return std::getenv(\"HOME\"); }"),
    ("the mutex check of common/db's tests", "tests/common/db/database_test.cpp",
     "#include <sqlite3.h>\nbool f(sqlite3* d) { return sqlite3_db_mutex(d) == nullptr; }"),
    ("the handle taken by common/db's own test", "tests/common/db/database_test.cpp",
     RAW_HANDLE),
    ("the handle anywhere in common/db", "src/common/db/planted.cpp", HANDLE_FRIEND),
    ("SQLite anywhere in common/db", "src/common/db/planted.cpp",
     "#include <sqlite3.h>\nint f(sqlite3** d) { return sqlite3_open(\"x\", d); }"),
    ("the runner", "src/common/platform/child_process.cpp",
     "#include <unistd.h>\nint f(char** a) { return execvp(a[0], a); }"),
]


def copy_sources(root, target):
    for top in ("src", "tests"):
        for path in (root / top).rglob("*"):
            if path.is_file() and path.suffix in (".cpp", ".hpp", ".h"):
                copy = target / path.relative_to(root)
                copy.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(path, copy)
    shutil.copy2(root / "ARCHITECTURE.md", target / "ARCHITECTURE.md")


class PlantedTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="source-checks-")
        cls.tree = pathlib.Path(cls.folder.name)
        copy_sources(ROOT, cls.tree)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def planted(self, relative, text):
        """Writes `text` at `relative` until the test ends, then puts back
        what was there."""
        path = self.tree / relative
        before = path.read_bytes() if path.exists() else None
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        self.addCleanup(lambda: path.write_bytes(before) if before is not None else path.unlink())

    def removed(self, relative):
        path = self.tree / relative
        before = path.read_bytes()
        path.unlink()
        self.addCleanup(lambda: path.write_bytes(before))

    def layer_faults(self):
        return check_layers.check(self.tree, LAYER_MAP)


class OneHomeCheck(PlantedTree):
    def test_the_copy_passes(self):
        self.assertEqual(check_one_home.check(self.tree), [])

    def test_each_plant_fails_and_no_false_alarm(self):
        for name, text, mechanism in ONE_HOME_CASES:
            with self.subTest(name):
                self.planted(PLANTED, text + "\n")
                named = [f for f in check_one_home.check(self.tree) if f.startswith(PLANTED)]
                if mechanism is None:
                    self.assertEqual(named, [])
                else:
                    self.assertEqual(len(named), 1, named)
                    self.assertIn(f"uses {mechanism}", named[0])
                self.doCleanups()

    def test_a_home_that_no_longer_uses_its_mechanism(self):
        self.planted("src/ingest/pdf/pdf_text_child.cpp", "// writes elsewhere now\n")
        self.assertIn("src/ingest/pdf/pdf_text_child.cpp: listed as a home of the console (a write "
                      "to descriptor 1 or 2), but no longer uses it",
                      check_one_home.check(self.tree))


    def test_a_home_the_map_does_not_name(self):
        text = (self.tree / "ARCHITECTURE.md").read_text(encoding="utf-8")
        self.planted("ARCHITECTURE.md",
                     text.replace("`src/common/db/detail/pinned_vfs.cpp`", "the file layer"))
        named = [f for f in check_one_home.check(self.tree) if f.startswith("ARCHITECTURE")]
        self.assertEqual(named, ["ARCHITECTURE.md: does not name src/common/db/detail/pinned_vfs.cpp, a "
                                 "home of a wait that takes no pause (a call of pause_for_real) "
                                 "(the map lists every one)"])


class LayerCheck(PlantedTree):
    def some_header(self, folder):
        headers = sorted((self.tree / "src" / folder).glob("*.hpp"))
        return headers[0].relative_to(self.tree / "src").as_posix()

    def replaced_table_rows(self, change):
        text = (self.tree / "ARCHITECTURE.md").read_text()
        lines = text.split("\n")
        change(lines)
        self.planted("ARCHITECTURE.md", "\n".join(lines))

    def test_the_copy_passes(self):
        self.assertEqual(self.layer_faults(), [])

    def test_includes_in_every_spelling(self):
        upper = self.some_header("publish/reports")
        cases = [
            ("quoted from src/", f'#include "{upper}"', True),
            ("angled", f"#include <{upper}>", True),
            ("relative", f'#include "../../{upper}"', True),
            ("spaced directive", f'  #  include   "{upper}"', True),
            ("the digraph %:", f'%:include "{upper}"', True),
            ("a comment between # and include", f'#/**/include "{upper}"', True),
            ("a comment over lines", f'# /* one\n two */ include /**/ <{upper}>', True),
            ("a line splice after #", f'#\\\ninclude "{upper}"', True),
            ("a line splice inside include", f'#inc\\\nlude "{upper}"', True),
            ("spliced onto a line of code", f'int x = 1; \\\n#include "{upper}"', False),
            ("%:%: is no directive", f'%:%: include "{upper}"', False),
            ("in a comment", f'// #include "{upper}"', False),
            ("in a block comment", f'/*\n#include "{upper}"\n*/', False),
            ("in a string", f'const char* k = "#include \\"{upper}\\"";', False),
            ("a header from outside", "#include <vector>", False),
        ]
        for name, line, fails in cases:
            with self.subTest(name):
                self.planted("src/common/core/planted.cpp", line + "\n")
                faults = [f for f in self.layer_faults() if "planted.cpp" in f]
                expected = [f"src/common/core/planted.cpp:1: "
                            f"includes {upper} of publish/reports, which common/core does not link"]
                self.assertEqual(faults, expected if fails else [])
                self.doCleanups()

    def test_stray_file_and_internal_header(self):
        internal = "common/platform/detail/master_key.hpp"
        self.planted("src/stray.cpp", "int x;\n")
        self.planted("src/publish/exports/planted.cpp", f'#include "{internal}"\n')
        faults = self.layer_faults()
        self.assertIn("src/stray.cpp: not inside any library folder", faults)
        self.assertIn(f"src/publish/exports/planted.cpp:1: includes {internal}, an internal header "
                      "of common/platform", faults)

    def test_test_folder_must_hold_a_test(self):
        folder = self.tree / "tests" / "common" / "regex"
        for test in sorted(folder.glob("*.cpp")):
            self.removed(test.relative_to(self.tree))
        self.assertIn("tests/common/regex: no test folder for the library folder src/common/regex",
                      self.layer_faults())
        self.planted("tests/common/regex/regex_test.cpp",
                     "// TEST(Regex, FindsAll) { EXPECT_TRUE(true); }\n")
        self.assertIn("tests/common/regex: holds no test of the library folder src/common/regex",
                      self.layer_faults())

    def test_wrong_table_row(self):
        def drop_json(lines):
            index = next(i for i, l in enumerate(lines) if l.startswith("| `src/common/secrets` |"))
            lines[index] = lines[index].replace("`common/json`, ", "")
        self.replaced_table_rows(drop_json)
        self.assertTrue(any(f.startswith("ARCHITECTURE.md: the row of src/common/secrets may use")
                            for f in self.layer_faults()))

    def test_reordered_table(self):
        def swap(lines):
            first = next(i for i, l in enumerate(lines) if l.startswith("| `src/common/text` |"))
            second = next(i for i, l in enumerate(lines) if l.startswith("| `src/common/regex` |"))
            lines[first], lines[second] = lines[second], lines[first]
        self.replaced_table_rows(swap)
        self.assertIn("ARCHITECTURE.md: the row of src/common/regex stands above the rows of "
                      "common/text, which it uses", self.layer_faults())


FLAGS = ["-std=c++20", "-O0", "-g0", "-w"]


def plant_key(source_name, text):
    """What a plant's object depends on: the compiler, the flags, the text."""
    compiler = pathlib.Path(shutil.which(COMPILER) or COMPILER)
    stamp = f"{compiler}:{compiler.stat().st_mtime_ns}" if compiler.exists() else str(compiler)
    return hashlib.sha256("\0".join([stamp, *FLAGS, source_name, text]).encode()).hexdigest()[:24]


def nlohmann_header(work):
    """A precompiled nlohmann/json.hpp, which every JSON plant would parse."""
    header = work / "pch" / "nlohmann_json.hpp"
    header.parent.mkdir(parents=True)
    header.write_text("#include <nlohmann/json.hpp>\n")
    subprocess.run([COMPILER, *FLAGS, "-x", "c++-header", header.name, "-o", header.name + ".gch"],
                   cwd=header.parent, check=True, capture_output=True)
    return header


def compiled(folder, source_name, text, cache, header):
    """The object compiled from `text` under the name `source_name` in
    `folder`: (object, error text or None). Objects are kept in `cache`, by
    what they are made of."""
    folder.mkdir(parents=True)
    source, made = folder / source_name, folder / (source_name + ".o")
    kept = cache / (plant_key(source_name, text) + ".o")
    if kept.is_file():
        shutil.copy2(kept, made)
        return made, None
    source.write_text(text + "\n")
    prefix = ["-include", str(header)] if header and "nlohmann" in text else []
    built = subprocess.run([COMPILER, *FLAGS, *prefix, "-c", source.name, "-o", made.name],
                           cwd=folder, capture_output=True, text=True)
    if built.returncode != 0:
        return None, built.stderr
    shutil.copy2(made, kept)
    return made, None


class SymbolCheck(unittest.TestCase):
    """Every plant compiled at once, on the build's compiler, before the
    cases are judged."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="symbol-checks-")
        work = pathlib.Path(cls.folder.name)
        cache = CACHE or work / "cache"
        cache.mkdir(parents=True, exist_ok=True)
        plants = [(name, PLANTED, text) for name, text, _ in SYMBOL_CASES] + \
            [(name, place, text) for name, place, text, _ in SYMBOL_PLACED_CASES] + \
            [(name, place, text) for name, place, text in SYMBOL_HOME_CASES]
        named = [(pathlib.PurePath(place).name, text) for _, place, text in plants]
        header = None
        if any("nlohmann" in text and not (cache / (plant_key(name, text) + ".o")).is_file()
               for name, text in named):
            header = nlohmann_header(work)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            built = pool.map(lambda item: compiled(work / str(item[0]), *item[1], cache, header),
                             enumerate(named))
            cls.libraries = {name: (place, result)
                             for (name, place, _), result in zip(plants, built)}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def faults(cls):
        """The faults of every plant, by name: each object stands in the
        library of its place, and all are read and judged in one go."""
        if not hasattr(cls, "found"):
            built = {name: (check_symbols.owner(place, PLANT_LIBRARIES), str(made))
                     for name, (place, (made, _)) in cls.libraries.items() if made is not None}
            objects = check_symbols.read_symbols(list(built.values()))
            faults, _ = check_symbols.classify(ROOT, objects)
            cls.found = {name: [line for key, lines in faults.items() if key[1] == made
                                for line in lines] for name, (_, made) in built.items()}
        return cls.found

    def faults_of(self, name):
        _, (made, error) = self.libraries[name]
        self.assertIsNone(error, f"the plant does not compile: {error}")
        return self.faults()[name]

    def test_each_plant_fails_and_no_false_alarm(self):
        for name, _, mechanism in SYMBOL_CASES:
            with self.subTest(name):
                faults = self.faults_of(name)
                if mechanism is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn("planted.cpp.o(planted.cpp.o), src/publish/reports/", faults[0])
                    self.assertIn(f"uses {mechanism}", faults[0])
                    self.assertIn("outside its home (allowed: ", faults[0])

    def test_each_placed_plant_fails(self):
        for name, place, _, mechanism in SYMBOL_PLACED_CASES:
            with self.subTest(name):
                faults = self.faults_of(name)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(f"{pathlib.PurePath(place).name}.o), {place.rpartition('/')[0]}/",
                              faults[0])
                self.assertIn(f"uses {mechanism}", faults[0])

    def test_a_source_whose_object_is_not_given(self):
        objects = {("src/cli", "libzelvo_cli.a", "entry.cpp.o"): set()}
        faults = check_symbols.unjudged_sources(ROOT, objects)
        self.assertIn("src/cli/main.cpp: its object is not among those checked (give the check "
                      "the objects of the library or program built from it)", faults)
        self.assertNotIn("src/cli/entry.cpp", " ".join(faults))

    def test_the_same_calls_in_their_homes(self):
        for name, _, _ in SYMBOL_HOME_CASES:
            with self.subTest(name):
                self.assertEqual(self.faults_of(name), [])

    def test_a_home_that_no_longer_refers_to_its_mechanism(self):
        objects = {("src/common/core", "libzelvo_core.a", "pause.cpp.o"): set()}
        self.assertIn("src/common/core/pause.cpp: listed as a home of a sleep, but its object no "
                      "longer refers to it (remove it from the row in cmake/check_symbols.py)",
                      check_symbols.stale_homes(objects, set()))

    def test_an_exception_the_map_does_not_name(self):
        with tempfile.TemporaryDirectory(prefix="source-checks-map-") as folder:
            text = (ROOT / "ARCHITECTURE.md").read_text(encoding="utf-8")
            (pathlib.Path(folder) / "ARCHITECTURE.md").write_text(
                text.replace("`tests/ingest/store/writer_crash_test.cpp`", "a writer test"))
            self.assertEqual(check_symbols.unnamed_in_map(folder),
                             ["ARCHITECTURE.md: does not name "
                              "tests/ingest/store/writer_crash_test.cpp, an exception of child "
                              "processes (the map lists every one)"])
        self.assertEqual(check_symbols.unnamed_in_map(ROOT), [])

    def test_a_library_not_built(self):
        missing = [("src/common/core", pathlib.Path("/no/lib.a"))]
        self.assertEqual(check_symbols.check(ROOT, missing),
                         ["src/common/core: the library /no/lib.a is not built"])


if __name__ == "__main__":
    if ROOT is None:
        sys.exit("usage: source_checks_test.py <checkout> <layer map> <C++ compiler> "
                 "[object cache]")
    unittest.main(argv=sys.argv[:1], verbosity=2)

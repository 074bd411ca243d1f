"""The one-home and layer checks against planted faults: each plant goes into
a copy of the checkout's sources, one at a time, and the check must name it;
each false alarm must leave the check quiet about its file. The copy passes
both checks before any plant.

    python3 source_checks_test.py <checkout> <layer map>
"""

import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402
import check_one_home  # noqa: E402

ROOT, LAYER_MAP = (pathlib.Path(a) for a in sys.argv[1:3]) if len(sys.argv) >= 3 else (None, None)

PLANTED = "src/publish/reports/planted.cpp"

# (name, text of the planted file, the mechanism named; None: no fault)
ONE_HOME_CASES = [
    ("std::getenv", 'const char* home() { return std::getenv("HOME"); }', "the environment"),
    ("secure_getenv", 'auto home = ::secure_getenv("HOME");', "the environment"),
    ("environ", "extern char** environ;\nchar** all() { return environ; }", "the environment"),
    ("json::parse", "auto doc = nlohmann::json::parse(text);", "JSON parsing"),
    ("json:: and parse( on two lines", "auto doc = nlohmann::json::\n    parse(text);",
     "JSON parsing"),
    ("json::sax_parse", "bool ok = nlohmann::json::sax_parse(text, &reader);", "JSON parsing"),
    ("parse through an alias", "using Doc = nlohmann::ordered_json;\nauto d = Doc::parse(t);",
     "JSON parsing"),
    ("json::accept", "bool ok = nlohmann::json::accept(text);", "JSON parsing"),
    ("operator>> into a json",
     "void f(std::istream& in) {\n  nlohmann::json doc;\n  in >> doc;\n}", "JSON parsing"),
    ("the _json literal", 'auto doc = R"({"a":1})"_json;', "JSON parsing"),
    ("json from_cbor", "auto doc = nlohmann::json::from_cbor(bytes);", "JSON parsing"),
    ("dump", "std::string text(const nlohmann::json& v) { return v.dump(2); }", "the JSON dump"),
    ("dump to a stream", "void f(std::ostringstream& s, const nlohmann::json& v) { s << v; }",
     "the JSON dump"),
    ("usleep", "void wait() { usleep(1000); }", "a sleep"),
    ("sleep_for after using namespace",
     "using namespace std::this_thread;\nvoid wait() { sleep_for(std::chrono::seconds(1)); }",
     "a sleep"),
    ("std::this_thread::sleep_until", "std::this_thread::sleep_until(deadline);", "a sleep"),
    ("nanosleep", "void wait(const timespec& t) { nanosleep(&t, nullptr); }", "a sleep"),
    ("clock_nanosleep", "clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);", "a sleep"),
    ("printf", 'void show() { std::printf("%d\\n", 1); }', "the console"),
    ("puts", 'void show() { puts("x"); }', "the console"),
    ("fmt::print", 'void show() { fmt::print("{}\\n", 1); }', "the console"),
    ("write(2, ...)", 'void show() { ::write(2, "x\\n", 2); }', "the console"),
    ("write to STDOUT_FILENO", 'void show() { write(STDOUT_FILENO, "x", 1); }', "the console"),
    ("fprintf to stderr", 'void show() { fprintf(stderr, "x"); }', "the console"),
    ("std::cout", 'void show() { std::cout << "x"; }', "the console"),
    ("std::basic_ostream<char>& parameter", "void show(std::basic_ostream<char>& out);",
     "std::ostream"),
    ("INTO and iocs split over two literals",
     'const char* kSql = "INSERT INTO "\n    "iocs(value) VALUES (?)";', "the indicator insert"),
    ("lower-case insert into iocs", 'const char* kSql = "insert into iocs(value) values (?)";',
     "the indicator insert"),
    ("sqlite3_ call", "int n = sqlite3_changes(db);", "the SQLite API"),
    ("httplib", "httplib::Server server;", "httplib"),
    # False alarms: the words where no code uses them.
    ("getenv in a comment", "// Reads nothing through getenv or environ here.\nint x = 1;", None),
    ("sqlite3_ inside an SQL text", 'const char* kSql = "SELECT name FROM sqlite3_stats";', None),
    ("INTO iocs in a comment", "/* INSERT INTO iocs is the store's */ int x = 1;", None),
    ("sleep and printf in a string", 'const char* kText = "sleep_for(1); printf(x)";', None),
    ("a member named sleep_for", "void wait(Pause& p) { p.sleep_for(d); }", None),
    ("reading iocs", 'const char* kSql = "SELECT value FROM iocs";', None),
    ("another type's parse", "auto url = Url::parse(text);", None),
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
        self.planted("src/common/core/pause.cpp", "// sleeps elsewhere now\n")
        self.assertIn("src/common/core/pause.cpp: listed as a home of a sleep, but no longer uses it",
                      check_one_home.check(self.tree))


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


if __name__ == "__main__":
    if ROOT is None:
        sys.exit("usage: source_checks_test.py <checkout> <layer map>")
    unittest.main(argv=sys.argv[:1], verbosity=2)

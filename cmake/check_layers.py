"""The layer check: every source file under src/ belongs to a library folder,
includes only headers of its own library and of the libraries it links, and
never another library's internals (headers under a detail/ folder); the
library table of ARCHITECTURE.md has one row per library folder, in layer
order (a row names only folders above it), whose "may use" column names
exactly the library folders it links; and each library folder has its test
folder under tests/ holding a test.

An include is judged by the file it reaches, however it is spelled: quoted
or angled, by its path below src/ or relative to the including file. The
sources are read as tokens (cpp_tokens.py), so a directive inside a comment
or a string is none, and a test file holding only comments holds no test.

    python3 check_layers.py <checkout> <layer map>

The layer map holds one line per library folder: folder=reachable,folders,...
(written by the build from the zelvo_library() calls).
"""

import os
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from cpp_tokens import tokenize  # noqa: E402

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}
TABLE_ROW = re.compile(r"^\| `src/([^`]+)` \|.*\| ([^|]*) \|$")


def read_layer_map(path):
    allowed = {}
    for line in pathlib.Path(path).read_text().splitlines():
        folder, _, reachable = line.partition("=")
        if folder:
            allowed[folder] = [f for f in reachable.split(",") if f]
    return allowed


def owning_library(path, folders):
    """The library folder a path below src/ belongs to: the longest prefix."""
    owners = [f for f in folders if path.startswith(f + "/")]
    return max(owners, key=len, default="")


def reached_header(src, source, include):
    """The path below src/ of the project header an include reaches, or None
    for a header from outside the project."""
    candidates = [] if include.angled else [(src / source).parent / include.header]
    candidates.append(src / include.header)
    for candidate in candidates:
        resolved = pathlib.Path(os.path.normpath(candidate))
        if resolved.is_file():
            try:
                return resolved.relative_to(src).as_posix()
            except ValueError:
                return None  # outside src/
    return None


def include_faults(root, allowed):
    src = root / "src"
    faults = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
        source = path.relative_to(src).as_posix()
        own = owning_library(source, allowed)
        if not own:
            faults.append(f"src/{source}: not inside any library folder")
            continue
        text = path.read_text(encoding="utf-8", errors="surrogateescape")
        for include in tokenize(text).includes:
            if include.header is None:
                faults.append(f"src/{source}:{include.line}: an include that names no header")
                continue
            header = reached_header(src, source, include)
            if header is None:
                continue
            target = owning_library(header, allowed)
            if target not in allowed[own]:
                faults.append(f"src/{source}:{include.line}: includes {header} of {target}, "
                              f"which {own} does not link")
            elif "/detail/" in "/" + header and target != own:
                faults.append(f"src/{source}:{include.line}: includes {header}, "
                              f"an internal header of {target}")
    return faults


def table_faults(root, allowed):
    faults, rows_above = [], []
    text = (root / "ARCHITECTURE.md").read_text(encoding="utf-8")
    for row in text.splitlines():
        match = TABLE_ROW.match(row)
        if not match or match.group(1) not in allowed:
            continue
        folder, column = match.group(1), match.group(2)
        if column == "every folder above":
            named = list(rows_above)
        else:
            named = re.findall(r"`([^`]+)`", column)
        linked = sorted(f for f in allowed[folder] if f != folder)
        if sorted(named) != linked:
            faults.append(f"ARCHITECTURE.md: the row of src/{folder} may use [{column}], "
                          f"it links [{', '.join(linked)}]")
        below = [f for f in named if f in allowed and f not in rows_above]
        if below:
            faults.append(f"ARCHITECTURE.md: the row of src/{folder} stands above the rows of "
                          f"{', '.join(below)}, which it uses")
        rows_above.append(folder)
    for folder in allowed:
        if folder not in rows_above:
            faults.append(f"ARCHITECTURE.md: no row for the library folder src/{folder}")
    return faults


def holds_test(path):
    code = tokenize(path.read_text(encoding="utf-8", errors="surrogateescape")).tokens
    return any(token.text in TEST_MACROS and index + 1 < len(code) and code[index + 1].text == "("
               for index, token in enumerate(code))


def test_folder_faults(root, allowed):
    faults = []
    for folder in allowed:
        tests = sorted((root / "tests" / folder).glob("*.cpp"))
        if not tests:
            faults.append(f"tests/{folder}: no test folder for the library folder src/{folder}")
        elif not any(holds_test(path) for path in tests):
            faults.append(f"tests/{folder}: holds no test of the library folder src/{folder}")
    return faults


def check(root, layer_map):
    root = pathlib.Path(root)
    allowed = read_layer_map(layer_map)
    return include_faults(root, allowed) + table_faults(root, allowed) + \
        test_folder_faults(root, allowed)


def main(arguments):
    if len(arguments) != 2:
        print("usage: check_layers.py <checkout> <layer map>", file=sys.stderr)
        return 2
    faults = check(*arguments)
    if faults:
        print("Faults of the layers:\n  " + "\n  ".join(faults), file=sys.stderr)
        return 1
    print("layers: every include, table row and test folder in place")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""C++ source as tokens, for the source checks: comments dropped, string
literals kept apart from the code, includes read from the directives.

Not a compiler: macros are not expanded and conditional code is read whole.
What it gets right is what the checks judge by: an identifier inside a
comment or a string literal is no identifier, a call split over lines is the
same call, adjacent string literals are one text, and an include is an
include in every spelling the preprocessor accepts: `#` or its digraph `%:`,
spaces, comments and line splices (backslash, newline) anywhere between it,
the directive's name and the header.
"""

import bisect
import functools
import re
from dataclasses import dataclass, field

_TOKEN = re.compile(
    r"""
    (?P<space>(?:[ \t\r\f\v]|\\\n)+)
  | (?P<newline>\n)
  | (?P<line_comment>//(?:\\\n|[^\n])*)
  | (?P<block_comment>/\*.*?(?:\*/|\Z))
  | (?P<raw>(?:u8|[uUL])?R"(?P<delimiter>[^()\\\s"]{0,16})\()
  | (?P<string>(?:u8|[uUL])?"(?:\\.|\\\n|[^"\\\n])*")
  | (?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])*')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
  | (?P<identifier>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<hash>\#(?!\#)|%:(?!%:))
  | (?P<punct>>>=|<<=|<=>|->\*|\.\.\.|::|->|>>|<<|\+\+|--|&&|\|\||==|!=|<=|>=
              |\+=|-=|\*=|/=|%=|&=|\|=|\^=|\#\#|%:%:|\.\*|.)
    """,
    re.VERBOSE | re.DOTALL,
)
_GAP = r"(?:[ \t\f\v\r]|/\*.*?\*/)*"  # spaces and block comments, each one space
_INCLUDE = re.compile(_GAP + r"(?:include|include_next|import)\b" + _GAP +
                      r"(?:\"(?P<quoted>[^\"\n]*)\"|<(?P<angled>[^>\n]*)>)?", re.DOTALL)
_SPLICE = re.compile(r"\\[ \t]*\r?\n")
_SUFFIX = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_DIRECTIVE_END = re.compile(r"(?:\\\n|[^\n])*")


@dataclass(slots=True)
class Token:
    kind: str  # identifier, number, string, char, punct
    text: str  # a string's or character's content without quotes or prefix
    line: int
    suffix: str = ""  # a literal's user-defined suffix ("_json")
    start: int = 0  # where it starts in the text with its splices joined


@dataclass(slots=True)
class Include:
    header: str | None  # None: a directive that names no header itself (a macro)
    angled: bool
    line: int
    start: int = 0


@dataclass
class Source:
    tokens: list = field(default_factory=list)
    includes: list = field(default_factory=list)


def _without_splices(text):
    """The text with its line splices joined (the compiler's second phase),
    and where each splice stood in the joined text, for line numbers."""
    parts = _SPLICE.split(text)
    places, length = [], 0
    for part in parts[:-1]:
        length += len(part)
        places.append(length)
    return "".join(parts), places


@functools.lru_cache(maxsize=None)
def tokenize(text):
    """The tokens and includes of one source text."""
    text, splices = _without_splices(text)
    source = _tokenize_joined(text)
    if splices:
        for item in source.tokens + source.includes:
            item.line += bisect.bisect_right(splices, item.start)
    return source


def _tokenize_joined(text):
    source = Source()
    tokens = source.tokens
    match_at = _TOKEN.match
    position, line, line_start, length = 0, 1, True, len(text)
    while position < length:
        match = match_at(text, position)
        kind = match.lastgroup
        end = match.end()
        if kind == "identifier" or kind == "punct" or kind == "number":
            tokens.append(Token(kind, match.group(), line, start=position))
            line_start = False
            position = end
            continue
        if kind == "newline":
            line += 1
            line_start = True
            position = end
            continue
        if kind == "raw" or kind == "delimiter":
            delimiter = match.group("delimiter")
            closing = text.find(")" + delimiter + '"', end)
            closing = length if closing < 0 else closing
            token = Token("string", text[end:closing], line, start=position)
            end = min(length, closing + len(delimiter) + 2)
        elif kind == "string" or kind == "char":
            quote = '"' if kind == "string" else "'"
            literal = match.group()
            token = Token(kind, literal[literal.index(quote) + 1:-1], line, start=position)
        else:
            token = None
        if token is not None:
            suffix = _SUFFIX.match(text, end)
            if suffix:
                token.suffix = suffix.group()
                end = suffix.end()
            tokens.append(token)
            line_start = False
        elif kind == "hash":
            if line_start:
                end = _read_include(text, position, end, line, source.includes)
            line_start = False
        line += text.count("\n", position, end)
        position = end
    return source


def _read_include(text, start, end, line, includes):
    """Records an include directive whose "#" stands at `start`, its name
    from `end` on, and returns where its line ends; any other directive is
    read on as code."""
    include = _INCLUDE.match(text, end)
    if not include:
        return end
    quoted, angled = include.group("quoted"), include.group("angled")
    includes.append(Include(quoted if quoted is not None else angled,
                            quoted is None and angled is not None, line, start))
    return _DIRECTIVE_END.match(text, include.end()).end()


def joined_strings(tokens):
    """Each run of adjacent string literals as one text, with its first line."""
    texts, run, first_line = [], [], 0
    for token in tokens + [Token("end", "", 0)]:
        if token.kind == "string":
            if not run:
                first_line = token.line
            run.append(token.text)
            continue
        if run:
            texts.append(("".join(run), first_line))
            run = []
    return texts

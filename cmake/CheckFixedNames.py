#!/usr/bin/env python3
"""python3 CheckFixedNames.py <repo>  (ctest runs it as FixedNames.AreDefinedInTheSources)

Fails when a fixed name that docs/CONVENTIONS.md lists in its section 1 ("Fixed names") is not defined in src/: a
class, struct, enum or enumerator, a function or method, a data member or variable, or a macro of that name. Uses
of a name (a call, a text, a comment) do not count; the name must be declared or defined somewhere.

Backticked texts of the section that are no identifier are patterns and not looked up (`<Action>Execute`,
`FT_*`, `cdsVELK<Field>GetText`: the names they stand for are listed one by one elsewhere in the section).
"""
import pathlib
import re
import sys

# Names the section lists that another branch of the work defines; each goes once that branch is in.
PENDING = {}

IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# Words after which a name followed by "(" is a call or an expression, not a declaration.
NOT_A_TYPE = {"return", "new", "delete", "else", "case", "throw", "sizeof", "co_return", "co_await", "emit", "goto"}


def section_one_names(conventions: str) -> list[str]:
    match = re.search(r"^## 1\..*?(?=^## 2\.)", conventions, re.S | re.M)
    if not match:
        sys.exit("CheckFixedNames: section 1 not found in docs/CONVENTIONS.md")
    names = []
    for text in re.findall(r"`([^`]+)`", match.group(0)):
        if IDENTIFIER.match(text) and text not in names:
            names.append(text)
    return names


def code_only(source: str) -> str:
    """The source without comments, string and character literals (a name in a text is no definition)."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return token.sub(lambda m: "\n" * m.group(0).count("\n") if m.group(0).startswith("/") else '""', source)


def defines(code: str, name: str) -> bool:
    n = re.escape(name)
    patterns = [
        rf"\b(?:class|struct|enum(?:\s+class)?|union|using|namespace)\s+{n}\b",
        rf"#\s*define\s+{n}\b",
        rf"::{n}\s*\(",  # a method defined outside its class
        rf"[{{,]\s*{n}\s*(?:=[^=]|,|\}})",  # an enumerator
    ]
    if any(re.search(p, code) for p in patterns):
        return True
    # A declaration: a type (or the end of one: *, &, >) before the name; a member, a variable or a function.
    for m in re.finditer(rf"(?<![A-Za-z0-9_.>:]){n}\s*(?:\(|;|=[^=]|\{{|\[|,)", code):
        before = re.search(r"([A-Za-z0-9_]+|[*&>])\s*[*&]?\s+$", code[max(0, m.start() - 80) : m.start()])
        if before and before.group(1) not in NOT_A_TYPE:
            return True
    return False


def main() -> int:
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    names = section_one_names((repo / "docs/CONVENTIONS.md").read_text(encoding="utf-8"))
    files = sorted(p for p in (repo / "src").rglob("*") if p.suffix in (".h", ".cpp"))
    # One text of all sources, each file on lines of its own: one search per name.
    code = "\n;\n".join(code_only(p.read_text(encoding="utf-8")) for p in files)
    missing = [n for n in names if n not in PENDING and not defines(code, n)]
    pending_done = [n for n in PENDING if defines(code, n)]
    for n in missing:
        print(f"CheckFixedNames: `{n}` is listed as a fixed name but defined nowhere in src/", file=sys.stderr)
    for n in pending_done:
        print(f"CheckFixedNames: `{n}` is defined now: take it out of PENDING", file=sys.stderr)
    print(f"CheckFixedNames: {len(names)} names looked up, {len(PENDING)} pending")
    return 1 if missing or pending_done else 0


if __name__ == "__main__":
    sys.exit(main())

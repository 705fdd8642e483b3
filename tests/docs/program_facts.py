#!/usr/bin/env python3
"""What the README, the pages of docs/ and LIESMICH.txt say of the program is what it does.

Read from the sources: the texts of the message boxes with their captions (ui/messages.h, the
MessageBox calls and the exceptions that reach the standard error box in ui/, forms/, app/
and services/: program_boxes.py), the program's title (CMakeLists.txt), the listing file's name and column widths (ui/listing_file.cpp),
the list's column captions (ui/main_window.cpp), the status words (ui/status_text.cpp),
the menu items, the buttons' captions and accelerators (res/dienste.form). Checked against
them:

- README.md: its opening (before the first "## " heading) quotes only texts the program
  shows, and quotes every menu item, status word, column caption and button caption; its
  tables of messages (every message box of the program's MessageBox calls, each with its
  caption, and nothing else), the listing file's line (its printf format and its length) and
  every mention of the listing file's name;
- docs/errors.md: its tables of messages (every text of the standard error box, with its
  caption, and nothing else);
- docs/*.md: every mention of the listing file's name;
- LIESMICH.txt: Windows-1252 with CR LF line ends, at most one screen (25 lines of at most 80
  columns); every text it quotes („...“) is one of the program's, the message without
  administrator rights and the menu items among them; the listing file's name and column
  widths; the Alt keys of the buttons.

Usage: python3 tests/docs/program_facts.py [--liesmich PATH]
(--liesmich: check another copy of LIESMICH.txt, the packaged one say). Exits 1 and says what
differs where not.
"""
import argparse
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import program_boxes  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
SCREEN_LINES, SCREEN_COLUMNS = 25, 80
# The message shown where the user lacks the rights to the service database.
WITHOUT_RIGHTS = "kZugriffVerweigert"
# The page of the standard error box's texts, which a user of an intact program never sees.
ERROR_PAGE = "docs/errors.md"


class Mismatch(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Mismatch(what)


# ---- the program ----------------------------------------------------------------------------

LITERALS = re.compile(r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)')
CONSTANT = re.compile(r"constexpr char (k\w+)\[\] =\s*" + LITERALS.pattern + ";")


def c_string(literals):
    """The text of adjacent C string literals, their bytes read as Windows-1252."""
    simple = {"\\": b"\\", '"': b'"', "'": b"'", "n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0"}
    data = bytearray()
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', literals):
        at = 0
        while at < len(literal):
            if literal[at] != "\\":
                data += literal[at].encode("ascii")
                at += 1
                continue
            escape = re.match(r"x([0-9A-Fa-f]+)|(.)", literal[at + 1:])
            if escape.group(1):
                value = int(escape.group(1), 16)
                check(value <= 0xFF, f"the escape \\x{escape.group(1)} is no single byte")
                data.append(value)
            else:
                check(escape.group(2) in simple, f"the escape \\{escape.group(2)} is not read here")
                data += simple[escape.group(2)]
            at += 1 + len(escape.group(0))
    return bytes(data).decode("cp1252")


@dataclass
class Program:
    texts: dict = field(default_factory=dict)      # constant name: text
    boxes: set = field(default_factory=set)        # (text, caption); text None: an error number
    exception_texts: dict = field(default_factory=dict)  # of the standard error box: [where]
    title: str = ""                                # the standard error box's caption
    query_pause_ms: int = 0                        # of the stop's wait
    query_pause_bounds: tuple = ()                 # that its unit tests allow
    widths: list = field(default_factory=list)     # the listing file's columns, in bytes
    status_words: list = field(default_factory=list)
    menu_items: list = field(default_factory=list)
    buttons: list = field(default_factory=list)    # the buttons' captions, "&" taken out
    columns: list = field(default_factory=list)    # the list's column captions
    captions: list = field(default_factory=list)   # of the form's controls, "&" taken out
    accelerators: set = field(default_factory=set)

    @property
    def file_name(self):
        return self.texts["kDateiname"]

    def quotable(self):
        """Every text the program shows."""
        return ({text for text, _ in self.boxes if text} | {c for _, c in self.boxes}
                | set(self.status_words) | set(self.menu_items) | set(self.captions)
                | set(self.columns))


def read_program(root=ROOT):
    program = Program()
    for source in (root / "ui/messages.h", root / "ui/status_text.cpp"):
        for name, literals in CONSTANT.findall(source.read_text(encoding="utf-8")):
            program.texts[name] = c_string(literals)
    check(WITHOUT_RIGHTS in program.texts and "kDateiname" in program.texts,
          f"ui/messages.h: no {WITHOUT_RIGHTS} or kDateiname")
    program.status_words = [program.texts[name] for name in
                            re.findall(r"return text::(k\w+);",
                                       (root / "ui/status_text.cpp").read_text("utf-8"))]
    check(program.status_words, "ui/status_text.cpp: no status words returned")

    try:
        boxes = program_boxes.read_boxes(root, program.texts, c_string)
    except program_boxes.Unreadable as error:
        raise Mismatch(f"a box that cannot be read: {error}")
    program.boxes = boxes.calls
    program.exception_texts = boxes.exception_texts
    check(program.boxes, "ui/: no MessageBox calls found")
    title = re.search(r"\badd_executable\((\w+)\s+WIN32\b",
                      (root / "CMakeLists.txt").read_text(encoding="utf-8"))
    check(title, "CMakeLists.txt: no add_executable(NAME WIN32 ...): the program's title, the "
                 "standard error box's caption, is not known")
    program.title = title.group(1)

    pause = re.search(r"constexpr unsigned kQueryPauseMs = (\d+);",
                      (root / "ui/stop_command.cpp").read_text(encoding="utf-8"))
    bounds = re.search(r"EXPECT_GE\(pause, (\d+)u\);\s*EXPECT_LE\(pause, (\d+)u\);",
                       (root / "tests/unit/stop_command_test.cpp").read_text(encoding="utf-8"))
    check(pause and bounds, "ui/stop_command.cpp or tests/unit/stop_command_test.cpp: no "
                            "kQueryPauseMs or no bounds of the pause")
    program.query_pause_ms = int(pause.group(1))
    program.query_pause_bounds = tuple(map(int, bounds.groups()))

    listing = (root / "ui/listing_file.cpp").read_text(encoding="utf-8")
    program.widths = [int(width) for width in re.findall(r"writer\.Field\([^;]*,\s*(\d+)\);",
                                                          listing)]
    check(len(program.widths) == 3, f"ui/listing_file.cpp: {len(program.widths)} fields of a "
                                    "line found, not 3")
    check('writer.Put("\\r\\n", 2);' in listing, "ui/listing_file.cpp: no CR LF line end")

    form = (root / "res/dienste.form").read_text(encoding="utf-8")
    for section in re.split(r"^\[\w+\]$", form, flags=re.M)[1:]:
        kind = re.search(r"^Class = (\w+)$", section, re.M)
        caption = re.search(r"^Caption = (.*)$", section, re.M)
        if not kind or not caption or caption.group(1) == "-":
            continue
        text = caption.group(1).replace("&", "")
        if kind.group(1) == "TMenuItem":
            program.menu_items.append(text)
        program.captions.append(text)
        if kind.group(1) == "TButton":
            program.buttons.append(text)
            if "&" in caption.group(1):
                program.accelerators.add(caption.group(1).split("&")[1][0].upper())
    check(program.menu_items and program.accelerators,
          "res/dienste.form: no menu items or no button with an accelerator")

    window = (root / "ui/main_window.cpp").read_text(encoding="utf-8")
    columns = re.search(r"\bcolumns\[\]\s*=\s*\{(.*?)\};", window, re.S)
    program.columns = [c_string(literal) for literal in
                       re.findall(r'\{\s*("(?:[^"\\]|\\.)*")\s*,', columns.group(1))] \
        if columns else []
    check(program.columns, "ui/main_window.cpp: no column captions (columns[] = {{\"...\", "
                           "width}, ...})")
    return program


# ---- what both texts say ---------------------------------------------------------------------

def check_file_names(program, text, where):
    named = re.findall(r"\b[A-Za-z]:\\[^\s\"`“,;)]*\.txt", text)
    check(named, f"{where} names no listing file; the program writes {program.file_name}")
    for name in named:
        check(name == program.file_name,
              f"{where} names the listing file {name}; the program writes {program.file_name}")


def check_alt_keys(program, text, where):
    keys = set(re.findall(r"\bAlt\+([A-Z])(?![\w+])", text))
    check(keys == program.accelerators,
          f"{where} names the keys Alt+{', Alt+'.join(sorted(keys))}; the buttons' are "
          f"Alt+{', Alt+'.join(sorted(program.accelerators))}")


# ---- README ---------------------------------------------------------------------------------

def message_table(page, name="README.md"):
    """The rows (line, caption, text) of a page's tables of messages, every table headed
    | situation | caption | text |; text None: the row of the error number, RUNTIME: of the
    C++ runtime's description."""
    rows, in_table = None, False
    for number, line in enumerate(page.splitlines(), 1):
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if cells == ["situation", "caption", "text"]:
            rows, in_table = rows or [], True
        elif in_table and line.startswith("|"):
            if set(line) <= set("|- "):
                continue
            check(len(cells) == 3, f"{name}:{number}: a row of the messages without 3 cells")
            caption = re.fullmatch(r'"([^"]*)"', cells[1])
            check(caption, f"{name}:{number}: the caption is not one quoted text")
            text = re.fullmatch(r'"([^"]*)"', cells[2])
            if text:
                text = text.group(1)
            elif "C++ runtime" in cells[2]:
                text = program_boxes.RUNTIME
            else:
                check("number" in cells[2], f"{name}:{number}: the text is neither a quoted "
                                            "text, the error number nor the C++ runtime's")
            rows.append((number, caption.group(1), text))
        else:
            in_table = False
    check(rows, f"{name}: no table | situation | caption | text |")
    return rows


def check_opening(program, readme):
    """The README's first paragraphs quote what the window shows, and only that."""
    opening = re.sub(r"\s+", " ", re.split(r"^## ", readme, maxsplit=1, flags=re.M)[0])
    quoted = re.findall(r'"([^"]*)"', opening)
    for quote in quoted:
        check(quote in program.quotable(), f"README.md's opening quotes \"{quote}\", which the "
                                           "program never shows")
    for kind, texts in (("menu item", program.menu_items), ("status word", program.status_words),
                        ("column caption", program.columns), ("button", program.buttons)):
        for needed in texts:
            check(needed in quoted, f"README.md's opening does not quote the {kind} "
                                    f"\"{needed}\"")


def check_table(program, page, name, boxes, elsewhere):
    """The page's tables of messages are exactly boxes, {(text, caption)}; a row of another
    page's boxes is named as such (elsewhere: (its boxes, its page))."""
    rows = message_table(page, name)
    # Both sides at once: a box changed in the program is a row too many and one missing.
    wrong = []
    for number, caption, text in rows:
        if (text, caption) in boxes:
            continue
        shown = "with the error number" if text is None else repr(text)
        wrong.append(f"{name}:{number}: the program shows no box {shown} captioned {caption!r}"
                     + (f" that belongs here: it is one of {elsewhere[1]}'s"
                        if (text, caption) in elsewhere[0] else ""))
    missing = boxes - {(text, caption) for _, caption, text in rows}

    def named(text, caption):
        shown = "error number" if text is None else repr(text)
        where = program.exception_texts.get(text) if caption == program.title else None
        return f"{shown} ({caption!r}{', from ' + ', '.join(where) if where else ''})"
    if missing:
        wrong.append(f"{name}'s tables of messages lack the program's "
                     + "; ".join(named(text, caption)
                                 for text, caption in sorted(missing, key=str)))
    check(not wrong, "; ".join(wrong))


def error_box(program):
    """(text, caption) of every text of the standard error box."""
    return {(text, program.title) for text in program.exception_texts}


def check_error_page(program, page):
    """docs/errors.md's tables: every text of the standard error box, and nothing else."""
    check_table(program, page, ERROR_PAGE, error_box(program), (program.boxes, "README.md"))


def check_readme(program, readme):
    check_opening(program, readme)
    check_table(program, readme, "README.md", program.boxes, (error_box(program), ERROR_PAGE))

    formats = re.findall(r'printf\("%-(\d+)s%-(\d+)s%-(\d+)s\\r\\n"', readme)
    check(len(formats) == 1, f"README.md: {len(formats)} printf formats of the listing file's "
                             "line, not one")
    widths = [int(width) for width in formats[0]]
    check(widths == program.widths,
          f"README.md: the listing file's columns are {widths} wide; the program writes "
          f"{program.widths}")
    length = re.search(r"a line with short names is (\d+) bytes", re.sub(r"\s+", " ", readme))
    check(length and int(length.group(1)) == sum(program.widths) + 2,
          f"README.md: a line with short names is {length and length.group(1)} bytes; the "
          f"program writes {sum(program.widths) + 2}")
    check_file_names(program, readme, "README.md")
    check_alt_keys(program, readme, "README.md")
    check_query_pause(program, readme)


def check_query_pause(program, readme):
    """The stop's pause between two queries, and the bounds its unit tests hold it to."""
    said = re.search(r"state every (\d+) ms \(the unit tests allow (\d+) to (\d+) ms\)",
                     re.sub(r"\s+", " ", readme))
    check(said, "README.md does not say the stop's query pause as \"state every N ms (the unit "
                "tests allow N to N ms)\"")
    figures = [int(figure) for figure in said.groups()]
    check(figures == [program.query_pause_ms, *program.query_pause_bounds],
          f"README.md: a query every {figures[0]} ms, the tests allowing {figures[1]} to "
          f"{figures[2]} ms; ui/stop_command.cpp pauses {program.query_pause_ms} ms, "
          "tests/unit/stop_command_test.cpp allows "
          f"{' to '.join(map(str, program.query_pause_bounds))} ms")


# ---- LIESMICH.txt ---------------------------------------------------------------------------

def liesmich_text(data):
    """The text that Notepad shows, with its line ends checked: Windows-1252, CR LF."""
    check(not data.startswith(b"\xef\xbb\xbf"), "LIESMICH.txt begins with a UTF-8 byte order "
                                                 "mark")
    if any(byte > 0x7F for byte in data):
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            pass
        else:
            raise Mismatch("LIESMICH.txt is UTF-8, not Windows-1252")
    try:
        text = data.decode("cp1252")
    except UnicodeDecodeError as error:
        raise Mismatch(f"LIESMICH.txt is not Windows-1252: {error}")
    check(text.endswith("\r\n"), "LIESMICH.txt does not end with CR LF")
    lines = text[:-2].split("\r\n")
    for number, line in enumerate(lines, 1):
        bad = re.search(r"[\x00-\x1f\x7f]", line)
        check(not bad, f"LIESMICH.txt:{number}: {bad and repr(bad.group())} "
                       "(line ends are CR LF only, no other control characters)")
        check(len(line) <= SCREEN_COLUMNS, f"LIESMICH.txt:{number}: {len(line)} columns, more "
                                           f"than {SCREEN_COLUMNS}")
    check(len(lines) <= SCREEN_LINES, f"LIESMICH.txt: {len(lines)} lines, more than one screen "
                                      f"({SCREEN_LINES})")
    return "\n".join(lines)


def check_liesmich(program, data):
    text = liesmich_text(data)
    flowing = re.sub(r"\s+", " ", text)  # a sentence may break anywhere
    quoted = re.findall(r"„([^“]*)“", flowing)
    for quote in quoted:
        check(quote in program.quotable(), f"LIESMICH.txt quotes „{quote}“, which the program "
                                           "never shows")
    for needed in [program.texts[WITHOUT_RIGHTS], *program.menu_items]:
        check(needed in quoted, f"LIESMICH.txt does not quote „{needed}“")

    widths = re.search(r"Anzeigename (\d+), interner Name (\d+), Status (\d+) Zeichen", flowing)
    check(widths, "LIESMICH.txt gives the listing file's widths not as "
                  "\"Anzeigename N, interner Name N, Status N Zeichen\"")
    check([int(width) for width in widths.groups()] == program.widths,
          f"LIESMICH.txt: the listing file's columns are {list(map(int, widths.groups()))} "
          f"wide; the program writes {program.widths}")
    check_file_names(program, text, "LIESMICH.txt")
    check_alt_keys(program, text, "LIESMICH.txt")


def check_pages(program, pages):
    """{name: text} of the pages of docs/: a listing file they name is the program's."""
    for name, text in pages.items():
        if re.search(r"\b[A-Za-z]:\\[^\s\"`“,;)]*\.txt", text):
            check_file_names(program, text, name)


def doc_pages(root=ROOT):
    return {f"docs/{path.name}": path.read_text(encoding="utf-8")
            for path in sorted((root / "docs").glob("*.md"))}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--liesmich", type=Path, default=ROOT / "LIESMICH.txt")
    args = parser.parse_args()
    program = read_program()
    check_readme(program, (ROOT / "README.md").read_text(encoding="utf-8"))
    check_error_page(program, (ROOT / ERROR_PAGE).read_text(encoding="utf-8"))
    check_pages(program, doc_pages())
    check_liesmich(program, args.liesmich.read_bytes())
    print(f"README.md, docs/ and {args.liesmich.name} agree with the program: "
          f"{len(program.boxes)} messages, {len(program.exception_texts)} texts of the "
          f"standard error box ({ERROR_PAGE}), the listing file {program.file_name} with columns "
          f"{'/'.join(map(str, program.widths))}, Windows-1252 and CR LF")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Mismatch as failure:
        print(f"README.md, docs/ or LIESMICH.txt and the program differ: {failure}",
              file=sys.stderr)
        sys.exit(1)

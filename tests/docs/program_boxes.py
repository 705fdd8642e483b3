"""Every message box that dienste.exe can show, read from its sources.

The sources are those of ui/, forms/, app/ and services/, the native build's own peer
(forms/headless/, never in dienste.exe) left out. Two kinds of box:

- a MessageBox call: its text a text constant (text::k...), a variable set to text constants
  in the same file, a string literal, or std::to_string(a number), which is the Windows error
  number; its caption a text constant or a literal;
- the standard error box of ShowException: captioned with the program's title (the
  executable's name without ".exe"), its text that of an exception. Every Exception built,
  every standard exception thrown with a text, and what a call of a function that makes or
  throws an Exception from its parameter (Win32Error, say) gives. A part of a text that is
  known only when the program runs (a name, a line, an error number) is written "…". Where a
  ShowException shows what the C++ runtime says of its own exception, that is the text
  RUNTIME; Exception("") is the empty text.

A call of a MessageBox, a ShowException, a throw or an Exception whose text cannot be read so
fails, named by file and line: a box the check cannot see must not pass as one it knows.
"""
import re
from dataclasses import dataclass, field
from pathlib import Path

FOLDERS = ("ui", "forms", "app", "services")
NOT_IN_THE_PROGRAM = ("forms/headless/",)
UNKNOWN = "…"  # a part of a text known only at run time
RUNTIME = "(the C++ runtime's description)"
# A call that shows a box, and the positions of its text and caption. The library's own
# MessageBox and the peer's ShowMessageBox take (text, caption, flags); the Win32 functions
# (owner, text, caption, flags...).
BOX_CALL = re.compile(r"\b(MessageBox(?:Ex|Indirect)?[AW]?|ShowMessageBox)\s*\(")
EXCEPTION = re.compile(r"\bException\s*\(")
THROW = re.compile(r"\bthrow\b\s*([^;]*);")
SHOW_EXCEPTION = re.compile(r"\bShowException\s*\(")
# A function that makes (returns) or throws an Exception built from one of its parameters.
MAKER = re.compile(r"^(?:\[\[noreturn\]\]\s+void|Exception)\s+(\w+)\s*\(([^()]*)\)\s*\{", re.M)


LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'')


class Unreadable(Exception):
    pass


@dataclass
class Site:
    where: str  # file:line
    text: str   # Windows-1252 read; UNKNOWN for a part known at run time


@dataclass
class Boxes:
    calls: set = field(default_factory=set)        # (text, caption); text None: an error number
    exception_texts: dict = field(default_factory=dict)  # text: [file:line, ...]


def without_comments(code):
    """The code with comments blanked, string and character literals kept, every offset and
    line where it was."""
    out, at = [], 0
    pattern = re.compile(LITERAL.pattern + r"|//[^\n]*|/\*.*?\*/", re.S)
    for match in pattern.finditer(code):
        out.append(code[at:match.start()])
        token = match.group()
        out.append(token if token[0] in "\"'" else re.sub(r"[^\n]", " ", token))
        at = match.end()
    out.append(code[at:])
    return "".join(out)


def balanced(code, start):
    """The text between the parenthesis before start and its partner, and the offset after it."""
    depth, at = 1, start
    while depth:
        if at >= len(code):
            raise Unreadable("a call without its closing parenthesis")
        char = code[at]
        if char in "\"'":
            literal = LITERAL.match(code, at)
            at = literal.end()
            continue
        depth += {"(": 1, ")": -1}.get(char, 0)
        at += 1
    return code[start:at - 1], at


def split_top(expression, separator):
    """The expression's parts at separator outside parentheses, braces and literals."""
    parts, depth, current, at = [], 0, "", 0
    while at < len(expression):
        char = expression[at]
        if char in "\"'":
            literal = LITERAL.match(expression, at)
            current += literal.group()
            at = literal.end()
            continue
        depth += {"(": 1, "{": 1, "[": 1, ")": -1, "}": -1, "]": -1}.get(char, 0)
        if char == separator and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
        at += 1
    parts.append(current.strip())
    return [part for part in parts if part] if expression.strip() else []


def is_declaration(arguments):
    """A parameter list (a declaration or definition), not a call's arguments."""
    first = split_top(arguments, ",")
    return bool(first) and re.fullmatch(r"(?:const\s+)?[\w:<>]+\s*[&*]*\s+[&*]*\w+", first[0])


class Reader:
    """Reads one source at a time; c_string reads a run of adjacent literals."""

    def __init__(self, c_string, texts):
        self.c_string = c_string
        self.texts = texts  # constant name: text
        self.makers = {}    # name: (parameter index, template with {} for it)

    def text_of(self, expression, where, parameters=()):
        """The text an expression of string parts joined by + gives; parameters: names that
        stand for {} (in a maker's own definition)."""
        pieces = []
        for part in split_top(expression, "+"):
            if re.fullmatch(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', part):
                pieces.append(self.c_string(part))
            elif re.fullmatch(r"text::(k\w+)", part):
                name = part[len("text::"):]
                if name not in self.texts:
                    raise Unreadable(f"{where}: {name} is no text")
                pieces.append(self.texts[name])
            elif part in parameters:
                pieces.append("{}")
            elif pieces and pieces[-1] == UNKNOWN:
                continue
            else:
                pieces.append(UNKNOWN)
        return "".join(pieces)

    def exception_text(self, arguments, where):
        """The text an Exception(arguments) shows; Unreadable where it is only what some
        variable holds."""
        text = self.text_of(arguments, where)
        if text == UNKNOWN:
            if re.fullmatch(r"[\w.\->]+\.what\(\)", arguments.strip()):
                return RUNTIME
            raise Unreadable(f"{where}: the text of Exception({arguments.strip()}) cannot be "
                             "read here")
        return text


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def program_sources(root):
    for folder in FOLDERS:
        for path in sorted((Path(root) / folder).rglob("*")):
            name = path.relative_to(root).as_posix()
            if path.suffix in (".cpp", ".h") and not name.startswith(NOT_IN_THE_PROGRAM):
                yield name, without_comments(path.read_text(encoding="utf-8"))


def makers_of(sources, reader):
    """{name: (parameter index, template)} of every function that makes or throws an
    Exception from a parameter, and the spans of their bodies."""
    makers, spans = {}, []
    for name, code in sources:
        for match in MAKER.finditer(code):
            parameters = [re.findall(r"(\w+)\s*$", p)[0] for p in split_top(match.group(2), ",")]
            body, end = _body(code, match.end() - 1)
            built = EXCEPTION.search(body)
            if not built:
                continue
            arguments, _ = balanced(body, built.end())
            where = f"{name}:{line_of(code, match.start())}"
            strings = [p for p in parameters
                       if re.search(rf"const std::string&\s*{p}\b", match.group(2))]
            used = [p for p in strings if re.search(rf"\b{p}\b", arguments)]
            if len(used) != 1:
                continue
            template = reader.text_of(arguments, where, parameters=used)
            makers[match.group(1)] = (parameters.index(used[0]), template)
            spans.append((name, match.start(), end))
    return makers, spans


def _body(code, brace):
    """The text inside the braces that open at brace, and the offset after them."""
    depth, at = 0, brace
    while True:
        char = code[at]
        if char in "\"'":
            at = LITERAL.match(code, at).end()
            continue
        depth += {"{": 1, "}": -1}.get(char, 0)
        at += 1
        if depth == 0:
            return code[brace + 1:at - 1], at


def read_boxes(root, texts, c_string):
    """Boxes of every box dienste.exe can show; raises Unreadable naming the first call that
    cannot be read."""
    sources = list(program_sources(root))
    reader = Reader(c_string, texts)
    reader.makers, maker_spans = makers_of(sources, reader)
    boxes = Boxes()

    def add(text, where):
        boxes.exception_texts.setdefault(text, []).append(where)

    for name, code in sources:
        inside_maker = [(start, end) for source, start, end in maker_spans if source == name]

        for match in BOX_CALL.finditer(code):
            arguments, _ = balanced(code, match.end())
            where = f"{name}:{line_of(code, match.start())}"
            if is_declaration(arguments):
                continue
            parts = split_top(arguments, ",")
            text_at = 0 if len(parts) == 3 and not match.group(1).endswith(("A", "W")) else 1
            if "Indirect" in match.group(1) or len(parts) <= text_at + 1:
                raise Unreadable(f"{where}: {match.group(1)}({arguments.strip()}): its text and "
                                 "caption cannot be read here")
            shown, caption = parts[text_at], parts[text_at + 1]
            function, forwarded = _function_before(code, match.start())
            if _plain(shown) in forwarded and _plain(caption) in forwarded:
                # Passes on its caller's text and caption: only a box function itself may,
                # whose own calls are read here; another would hide its callers' boxes.
                if not BOX_CALL.fullmatch(function + "("):
                    raise Unreadable(f"{where}: {function} passes its text and caption on to "
                                     f"{match.group(1)}: the boxes of its callers cannot be "
                                     "read here")
                continue
            if re.fullmatch(r"[\w.]+\.Message\(\)", shown) and caption == "Title()":
                continue  # the standard error box: its texts are the exceptions'
            caption_text = reader.text_of(caption, where)
            if UNKNOWN in caption_text:
                raise Unreadable(f"{where}: the caption {caption} of a box cannot be read here")
            if re.fullmatch(r"std::to_string\(\s*\w+\s*\)", shown):
                boxes.calls.add((None, caption_text))
                continue
            if re.fullmatch(r"[A-Za-z_]\w*", shown):
                # Every value the variable is given in the file must be a text constant.
                values = [v.strip() for v in re.findall(rf"\b{shown}\s*=(?!=)([^;]*);", code)]
                if not values or not all(re.fullmatch(r"text::k\w+", v) for v in values):
                    raise Unreadable(f"{where}: what {shown} holds in a MessageBox is not known")
                for constant in values:
                    boxes.calls.add((reader.text_of(constant, where), caption_text))
                continue
            text = reader.text_of(shown, where)
            if UNKNOWN in text:
                raise Unreadable(f"{where}: the text {shown} of a box cannot be read here")
            boxes.calls.add((text, caption_text))

        catches = set(re.findall(r"catch\s*\(\s*(?:const\s+)?Exception\s*&\s*(\w+)\s*\)", code))
        for match in SHOW_EXCEPTION.finditer(code):
            arguments, _ = balanced(code, match.end())
            where = f"{name}:{line_of(code, match.start())}"
            if is_declaration(arguments) or arguments.strip() in catches:
                continue  # an Exception caught: its texts are read where it is built
            if not EXCEPTION.match(arguments.strip()):
                raise Unreadable(f"{where}: ShowException({arguments.strip()}) shows what "
                                 "cannot be read here")

        for match in EXCEPTION.finditer(code):
            if any(start <= match.start() < end for start, end in inside_maker):
                continue
            arguments, _ = balanced(code, match.end())
            if is_declaration(arguments):
                continue
            where = f"{name}:{line_of(code, match.start())}"
            add(reader.exception_text(arguments, where), where)

        for maker, (index, template) in reader.makers.items():
            for match in re.finditer(rf"\b{maker}\s*\(", code):
                arguments, _ = balanced(code, match.end())
                if is_declaration(arguments):
                    continue
                where = f"{name}:{line_of(code, match.start())}"
                parts = split_top(arguments, ",")
                add(template.replace("{}", reader.text_of(parts[index], where)), where)

        for match in THROW.finditer(code):
            thrown = match.group(1).strip()
            where = f"{name}:{line_of(code, match.start())}"
            call = re.match(r"([\w:]+)\s*\(", thrown)
            if not thrown:
                continue  # a rethrow
            if call and (call.group(1).split("::")[-1] in {"Exception", *reader.makers}):
                continue  # read above
            if call and call.group(1).startswith("std::"):
                arguments, _ = balanced(thrown, call.end())
                add(reader.exception_text(arguments, where), where)
                continue
            raise Unreadable(f"{where}: throw {thrown}: what its box says cannot be read here")
    return boxes


def _plain(argument):
    return re.sub(r"\.c_str\(\)$", "", argument.strip())


def _function_before(code, offset):
    """(name, string parameters) of the function definition that the offset is in: the last
    definition at the start of a line before it."""
    heads = list(re.finditer(r"^[A-Za-z][^;{}()]*\b(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?\{",
                             code[:offset], re.M))
    if not heads:
        return "", set()
    return heads[-1].group(1), set(re.findall(r"const std::string&\s*(\w+)",
                                              heads[-1].group(2)))

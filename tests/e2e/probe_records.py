"""The records that the probe (and the benchmark's watcher) print, parsed into named fields.

A record is one line: a tag, then fields separated by single spaces. What each field of each
tag means is written down once here, beside the C++ that prints it (the probe's
*_commands.cpp, bench/wine/watch.cpp); a line that does not match its tag's layout is
an error, so that the two sides cannot drift apart unnoticed.

Field kinds: `text` is hex of Windows-1252 bytes ("-" when empty) and becomes bytes; `int`
is decimal; `hex` is a hexadecimal number; `flag` is 0 or 1; `word` stays as printed (window
handles, service names); `rest` takes the remaining fields as one string.
"""

from collections import namedtuple

CP = "cp1252"

PROBE_LAYOUTS = {
    # windows
    "WINDOW": "hwnd:word pid:int title:text",
    "OUTER": "left:int top:int right:int bottom:int",
    "CLIENT": "x:int y:int width:int height:int",
    "STYLE": "style:hex exstyle:hex",
    "ENABLED": "enabled:flag",
    "GONE": "",
    "CONTROL": "cls:text text:text x:int y:int width:int height:int visible:flag",
    "LIST": "left:int top:int right:int bottom:int",
    "HEADER": "bottom:int",
    "VSCROLL": "x:int up:int down:int thumb_top:int thumb_bottom:int",
    "LISTSTYLE": "style:hex exstyle:hex",
    "COLUMN": "index:int text:text width:int",
    "COUNT": "count:int",
    "SEL": "row:int",
    "ROW": "index:int display:text key:text status:text left:int top:int right:int bottom:int",
    "BOXES": "count:int",
    "BOX": "hwnd:word pid:int caption:text text:text buttons:int owner:word",
    "MAIN": "visible:flag enabled:flag hwnd:word",
    "OK": "",
    "MENU": "open:flag",
    "MENUWINDOW": "left:int top:int right:int bottom:int",
    "RESPONSIVE": "ms:int",
    "INVOKED": "ms:int",
    "CLOSEBOX": "x:int y:int",
    "SENTCLOSE": "answered:flag result:int error:int ms:int",
    "QUERYENDSESSION": "answered:flag result:int ms:int",
    "POSTED": "message:hex wparam:hex",
    "TOPLEVEL": "hwnd:word pid:int cls:text text:text left:int top:int right:int bottom:int enabled:flag",
    # focus, activation, resolution
    "FOCUS": "cls:text text:text main:flag active:flag",
    "HELPER": "hwnd:word left:int top:int right:int bottom:int",
    "ACTIVE": "cls:text text:text",
    "DPICHANGED": "dpi:int address:word",
    "AWARENESS": "knows_v2:flag per_monitor_v2:flag awareness:int",
    "MANIFESTDPI": "awareness:text aware:text",
    "SYSCOLOR": "element:int before:word now:word",
    "DOUBLECLICKSIZE": "width_before:int height_before:int width:int height:int",
    "LISTCOLORS": "background:word text:word text_background:word",
    "LISTPAINT": "colour:word permille:int",
    "SENTSYSCOLORCHANGE": "ms:int",
    "FOREGROUND": "cls:text text:text main:flag",
    # files
    "ATTRIBUTES": "attributes:hex",
    "HELD": "",
    "SAVETIME": "us:int",
    # services
    "SVC": "key:text display:text state:int type:int",
    "DRV": "key:text display:text state:int type:int",
    "STATE": "service:word state:int",
    "STOPPING": "service:word state:int",
    "CREATED": "service:word",
    "MANY": "count:int",
    "RAW": "ok:flag error:int needed:int count:int resume:int",
    "DELETED": "service:word",
    "STARTED": "service:word",
    "RELEASED": "service:word",
    "PRIVILEGE": "name:word enabled:flag",
    # a person's input
    "KEYS": "count:int",
    "MOVED": "x:int y:int",
    "CLICKED": "x:int y:int",
    "DOUBLECLICKED": "ms:int limit:int",
    # the screen
    "PLATFORM": "system:word version:word",
    "CURSOR": "handle:word x:int y:int flags:hex",
    "SYSCURSOR": "role:word handle:word",
    "MENUITEM": "index:int type:hex state:hex left:int top:int right:int bottom:int text:text",
    "SCREENSHOT": "width:int height:int",
    "REMOVED": "",
    # every command
    "FAIL": "reason:rest",
}

WATCHER_LAYOUTS = {
    "READY": "",
    "SHOWN": "",
    "ROWS": "count:int",
    "CLOSED": "",
    "PENDING": "ms:float",
    "STOPPED": "ms:float",
    "BOX": "ms:float caption:text text:text",
    "MEMORY": "pid:int private:int working_set:int peak_working_set:int pagefile:int image_base:hex image_size:int",
    "FAIL": "reason:rest",
}


class RecordError(Exception):
    """A line that does not match the layout of its tag."""


def _unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


_CONVERT = {
    "text": _unhex,
    "int": int,
    "float": float,
    "hex": lambda f: int(f, 16),
    "flag": lambda f: {"0": False, "1": True}[f],
    "word": str,
}


class Layout:
    """The named fields of one tag, and how to read each."""

    def __init__(self, tag, fields):
        self.tag = tag
        self.fields = [tuple(f.split(":")) for f in fields.split()]
        self.type = namedtuple(tag.title(), [name for name, _ in self.fields])
        self.type.tag = tag
        self.type.kinds = dict(self.fields)

    def parse(self, values):
        if self.fields and self.fields[-1][1] == "rest":
            head = len(self.fields) - 1
            values = values[:head] + [" ".join(values[head:])]
        if len(values) != len(self.fields):
            raise RecordError(f"{self.tag} has {len(values)} fields, expected {len(self.fields)}")
        try:
            return self.type(*(v if kind == "rest" else _CONVERT[kind](v) for (_, kind), v in zip(self.fields, values)))
        except (ValueError, KeyError) as error:
            raise RecordError(f"{self.tag} {' '.join(values)}: {error}") from error


class Schema:
    """The layouts of every tag one program prints."""

    def __init__(self, layouts):
        self.layouts = {tag: Layout(tag, fields) for tag, fields in layouts.items()}

    def parse_line(self, line):
        tag, *values = line.split(" ")
        layout = self.layouts.get(tag)
        if layout is None:
            raise RecordError(f"unknown record {line!r}")
        return layout.parse(values)


PROBE = Schema(PROBE_LAYOUTS)
WATCHER = Schema(WATCHER_LAYOUTS)


class Records(list):
    """The records of one probe run, in order."""

    @classmethod
    def parse(cls, text, schema=PROBE):
        return cls(schema.parse_line(line) for line in text.replace("\r\n", "\n").split("\n") if line)

    def all(self, tag):
        return [r for r in self if r.tag == tag]

    def first(self, tag):
        """The first record with this tag, or None."""
        return next((r for r in self if r.tag == tag), None)

    def one(self, tag):
        """The first record with this tag; a RecordError when there is none."""
        record = self.first(tag)
        if record is None:
            raise RecordError(f"no {tag} record among {[r.tag for r in self]}")
        return record

    def failure(self):
        fail = self.first("FAIL")
        return fail.reason if fail else None


def show(data):
    """Bytes as readable text for messages: Windows-1252 with escapes for the rest."""
    return repr(data.decode(CP, errors="backslashreplace")) if isinstance(data, bytes) else repr(data)


def readable(records):
    """The records for a person: every field named, texts decoded."""
    def field(name, value):
        if isinstance(value, bytes):
            return f"{name}={show(value)}"
        return f"{name}={value:#x}" if type(record).kinds[name] == "hex" else f"{name}={value}"

    lines = []
    for record in records:
        fields = " ".join(field(name, value) for name, value in record._asdict().items())
        lines.append(f"{record.tag} {fields}".rstrip())
    return "\n".join(lines) + "\n"

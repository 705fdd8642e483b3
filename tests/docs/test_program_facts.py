"""program_facts.py against the real sources, README, docs/errors.md and LIESMICH.txt, and
against copies with one side edited: the program's texts or widths, or what a reader is told.
Each edit must be reported by the check of the text that it makes untrue, and by no other."""
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import program_facts as pf  # noqa: E402

README = (pf.ROOT / "README.md").read_text(encoding="utf-8")
ERRORS = (pf.ROOT / pf.ERROR_PAGE).read_text(encoding="utf-8")
LIESMICH = (pf.ROOT / "LIESMICH.txt").read_bytes()
# What read_program reads.
SOURCES = ["ui", "forms", "app", "services", "res/dienste.form", "CMakeLists.txt",
           "tests/unit/stop_command_test.cpp"]


def edited(text, old, new, count=1):
    """The text with old replaced: old must be there as often as the edit means."""
    if text.count(old) != count:
        raise AssertionError(f"{old!r} is {text.count(old)} times in the text, not {count}: "
                             "the test no longer edits what it means to")
    return text.replace(old, new)


def liesmich_edited(old, new):
    return edited(LIESMICH, old.encode("cp1252"), new.encode("cp1252"))


class Sources:
    """A copy of the sources that read_program reads, one file of it edited."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp())
        for source in SOURCES:
            if (pf.ROOT / source).is_dir():
                shutil.copytree(pf.ROOT / source, self.root / source)
            else:
                (self.root / source).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(pf.ROOT / source, self.root / source)

    def edit(self, source, old, new):
        path = self.root / source
        path.write_text(edited(path.read_text(encoding="utf-8"), old, new), encoding="utf-8")
        return self

    def remove(self):
        shutil.rmtree(self.root)


class RealFiles(unittest.TestCase):
    def test_they_agree(self):
        program = pf.read_program()
        pf.check_readme(program, README)
        pf.check_error_page(program, ERRORS)
        pf.check_liesmich(program, LIESMICH)

    def test_what_is_read_of_the_program(self):
        program = pf.read_program()
        self.assertEqual(program.widths, [75, 40, 10])
        self.assertEqual(program.file_name, "c:\\dienste.txt")
        self.assertIn(("Zugriff auf Dienstdatenbank nicht möglich!", "Fehler!"), program.boxes)
        self.assertIn((None, "Fehler!"), program.boxes)
        self.assertIn(("Dienst gestoppt!", "Fehler"), program.boxes)
        self.assertEqual(program.accelerators, {"S", "E"})
        self.assertEqual(program.menu_items, ["Dienst starten", "Dienst stoppen", "Schliessen"])
        self.assertEqual(program.columns, ["Dienst", "intern", "Status"])
        self.assertEqual(program.buttons, ["Speichern in c:\\dienste.txt", "Ende"])
        self.assertIn("läuft", program.status_words)
        self.assertEqual(program.title, "dienste")
        for text, where in [
                ("Hintergrundaufruf kann nicht gestartet werden (Fehler …)",
                 "forms/win32/wait_for_background_call.cpp:"),
                ("Fensterbeschreibung, Zeile …: '=' fehlt", "forms/form_description.cpp:"),
                ("Komponente … fehlt in der Fensterbeschreibung", "forms/form.h:"),
                (pf.program_boxes.RUNTIME, "forms/application.cpp:"),
                ("", "app/main.cpp:")]:
            with self.subTest(text=text):
                self.assertIn(text, program.exception_texts)
                self.assertTrue(any(w.startswith(where) for w in program.exception_texts[text]))
        # The makers' own definitions are no box: only what their callers give them is.
        self.assertNotIn("Fensterbeschreibung, Zeile …: …", program.exception_texts)
        self.assertNotIn("… (Fehler …)", program.exception_texts)

    def test_an_unedited_copy_agrees(self):
        sources = Sources()
        try:
            program = pf.read_program(sources.root)
        finally:
            sources.remove()
        pf.check_readme(program, README)
        pf.check_error_page(program, ERRORS)
        pf.check_liesmich(program, LIESMICH)


class ProgramEdited(unittest.TestCase):
    # (file, old, new, words of the README's failure, of docs/errors.md's, of LIESMICH.txt's;
    # None: it still agrees)
    CASES = [
        ("ui/messages.h", 'nicht m\\xF6glich!"', 'nicht erlaubt!"',
         ["README.md:", "no box", "möglich!"], None, ["never shows", "möglich!"]),
        ("ui/messages.h", 'kDateiname[] = "c:\\\\', 'kDateiname[] = "d:\\\\',
         ["d:\\dienste.txt"], None, ["d:\\dienste.txt"]),
        ("ui/listing_file.cpp", "writer.Field(row.Caption(), 75);",
         "writer.Field(row.Caption(), 80);", ["[75, 40, 10]", "[80, 40, 10]"], None,
         ["[75, 40, 10]", "[80, 40, 10]"]),
        ("ui/listing_file.cpp", ": none, 10);", ": none, 12);", ["[75, 40, 12]"], None,
         ["[75, 40, 12]"]),
        ("ui/stop_command.cpp", "MessageBox(message, text::kFehlerStopp,",
         "MessageBox(message, text::kFehler,", ["Dienst kann nicht beendet"], None, None),
        ("ui/stop_command.cpp", "message = text::kStatusUnlesbar;",
         "message = text::kNichtBeendet;", ["Status des Dienstes"], None, None),
        ("res/dienste.form", "Caption = &Speichern", "Caption = Spe&ichern",
         ["Alt+I"], None, ["Alt+I"]),
        ("res/dienste.form", "Caption = Schliessen", "Caption = Schließen",
         ["opening quotes \"Schliessen\""], None, ["Schliessen"]),
        ("ui/status_text.cpp", '"l\\xE4uft"', '"laeuft"', ["opening quotes \"läuft\""],
         None, ["„läuft“"]),
        # What only the README's opening quotes.
        ("res/dienste.form", "Caption = &Ende", "Caption = &Exit", ["\"Ende\"", "never shows"],
         None, None),
        ("ui/main_window.cpp", '{"intern", 163}', '{"Intern", 163}', ["\"intern\""], None,
         None),
        ("ui/main_window.cpp", '{"Status", 60}', '{"Status", 60}, {"Typ", 40}',
         ["column caption \"Typ\""], None, None),
        # Every box the program can show, wherever its call is: a literal text is read as
        # that text, not as the error number.
        ("ui/start_command.cpp", "MessageBox(text::kNichtGestartet,",
         'MessageBox("Dienst startet nicht",', ["lack", "'Dienst startet nicht' ('Fehler!')"],
         None, None),
        ("ui/save_command.cpp", "MessageBox(text::kDateiNichtGeschrieben, text::kFehler,",
         "MessageBox(text::kDateiNichtGeschrieben, text::kFehlerStopp,",
         ["kann nicht geschrieben werden!' ('Fehler')"], None, None),
        # The standard error box, on its own page: an exception's text changed, one added
        # (the planted text), its caption.
        ("forms/win32/wait_for_background_call.cpp",
         '"Hintergrundaufruf kann nicht gestartet werden"', '"Hintergrundaufruf startet nicht"', None,
         ["docs/errors.md's tables", "Hintergrundaufruf startet nicht (Fehler …)",
          "wait_for_background_call.cpp:"], None),
        ("forms/form.cpp", '"Rahmen: "', '"Rahmenart: "', None,
         ["docs/errors.md:", "no box 'Rahmen: …'"], None),
        ("forms/win32/form_window.cpp", '" (Fehler "', '" (Windows-Fehler "', None,
         ["Windows-Fehler"], None),
        ("forms/win32/form_window.cpp", "LRESULT CALLBACK FormProc(",
         'void Boundary() {\n    try {\n    } catch (...) {\n'
         '        Application->ShowException(Exception("Fensterfehler"));\n    }\n}\n\n'
         "LRESULT CALLBACK FormProc(", None,
         ["docs/errors.md's tables of messages lack the program's 'Fensterfehler' ('dienste', "
          "from forms/win32/form_window.cpp:"], None),
        ("CMakeLists.txt", "add_executable(dienste WIN32", "add_executable(services WIN32",
         None, ["captioned 'dienste'", "('services'"], None),
        # The stop's query pause, and what its tests allow.
        ("ui/stop_command.cpp", "kQueryPauseMs = 100;", "kQueryPauseMs = 150;",
         ["every 100 ms", "pauses 150 ms"], None, None),
        ("tests/unit/stop_command_test.cpp", "EXPECT_LE(pause, 200u);",
         "EXPECT_LE(pause, 250u);", ["allows 50 to 250 ms"], None, None),
    ]

    def test_each_edit_is_reported_where_it_makes_a_text_untrue(self):
        for source, old, new, readme_words, errors_words, liesmich_words in self.CASES:
            with self.subTest(source=source, new=new):
                sources = Sources().edit(source, old, new)
                try:
                    program = pf.read_program(sources.root)
                finally:
                    sources.remove()
                for check, text, words in ((pf.check_readme, README, readme_words),
                                           (pf.check_error_page, ERRORS, errors_words),
                                           (pf.check_liesmich, LIESMICH, liesmich_words)):
                    if words is None:
                        check(program, text)
                        continue
                    with self.assertRaises(pf.Mismatch) as caught:
                        check(program, text)
                    for word in words:
                        self.assertIn(word, str(caught.exception))


class PageEdited:
    """Each of CASES, (old, new, words of the failure), edited into the page TEXT, must fail
    CHECK with those words."""

    def test_each_edit_is_reported(self):
        program = pf.read_program()
        for old, new, words in self.CASES:
            with self.subTest(new=new):
                with self.assertRaises(pf.Mismatch) as caught:
                    type(self).CHECK(program, edited(self.TEXT, old, new))
                for word in words:
                    self.assertIn(word, str(caught.exception))


class ReadmeEdited(PageEdited, unittest.TestCase):
    CHECK, TEXT = pf.check_readme, README
    CASES = [
        ('"Dienst kann nicht gestartet werden!"', '"Dienst kann nicht gestartet werden."',
         ["README.md:", "gestartet werden."]),
        ("| the enumeration fails | \"Fehler!\" | the Windows error number, e.g. \"5\" |\n", "",
         ["lack", "error number"]),
        # A row of the standard error box belongs on its own page.
        ("| the listing file cannot be written |",
         '| the window description is malformed | "dienste" | "Rahmen: …" |\n'
         "| the listing file cannot be written |",
         ["README.md:", "no box 'Rahmen: …' captioned 'dienste' that belongs here",
          "docs/errors.md's"]),
        ('| "Fehler" | "Dienst gestoppt!" |', '| "Fehler!" | "Dienst gestoppt!" |',
         ["Dienst gestoppt!", "'Fehler!'"]),
        ('printf("%-75s%-40s%-10s\\r\\n"', 'printf("%-70s%-40s%-10s\\r\\n"', ["[70, 40, 10]"]),
        ("is 127 bytes", "is 125 bytes", ["125 bytes", "127"]),
        ("state every 100 ms", "state every 200 ms", ["every 200 ms", "pauses 100 ms"]),
        ("(the unit tests allow 50 to\n  200 ms)", "(the unit tests allow 50 to\n  300 ms)",
         ["allowing 50 to 300 ms", "allows 50 to 200 ms"]),
        ("state every 100 ms", "state every tenth of a second", ["does not say"]),
        ('The button "Speichern in c:\\dienste.txt" writes',
         'The button "Speichern in c:\\dienst.txt" writes',
         ["c:\\dienst.txt"]),
        ('"Speichern in c:\\dienste.txt" (Alt+S)', '"Speichern in c:\\dienste.txt" (Alt+P)',
         ["Alt+P"]),
        # The opening: a quote the program does not show, and one it shows left unquoted.
        ('"unbekannt"', '"unbekant"', ["opening quotes \"unbekant\"", "never shows"]),
        ('"gestoppt" or', 'gestoppt or', ["does not quote the status word \"gestoppt\""]),
        ('(column "intern")', '(column intern)', ["does not quote the column caption \"intern\""]),
    ]


class ErrorPageEdited(PageEdited, unittest.TestCase):
    CHECK, TEXT = pf.check_error_page, ERRORS
    CASES = [
        ('| the window description is missing | "dienste" |',
         '| the window description is missing | "Dienste" |', ["'Dienste'", "lack"]),
        ('"Fensterbeschreibung, Zeile …: leer"', '"Fensterbeschreibung, Zeile 3: leer"',
         ["docs/errors.md:", "no box 'Fensterbeschreibung, Zeile 3: leer'"]),
        ("| the C++ runtime fails (out of memory, say) | \"dienste\" | the C++ runtime's "
         "description, e.g. \"std::bad_alloc\" |\n", "",
         ["docs/errors.md's tables", "lack", "C++ runtime's description"]),
        # A message box of the program's MessageBox calls belongs in the README.
        ('| a failure of no known kind: an empty text | "dienste" | "" |',
         '| a failure of no known kind: an empty text | "dienste" | "" |\n'
         '| the service has stopped | "Fehler" | "Dienst gestoppt!" |',
         ["no box 'Dienst gestoppt!' captioned 'Fehler' that belongs here", "README.md's"]),
        ("| situation | caption | text |", "| situation | caption | words |",
         ["docs/errors.md: no table"]),
    ]


class BoxesUnreadable(unittest.TestCase):
    """A box whose text the check cannot read fails by its file and line, whatever the
    README says: it must not pass as a box the check knows."""
    # (file, old, new, words of the failure)
    CASES = [
        ("ui/start_command.cpp", "MessageBox(text::kNichtGestartet,",
         "MessageBox(Beschreibung(),", ["ui/start_command.cpp:30:", "Beschreibung()"]),
        ("ui/stop_command.cpp", "message = text::kStatusUnlesbar;",
         "message = Beschreibung();", ["ui/stop_command.cpp:", "what message holds"]),
        ("ui/service_list.cpp", "MessageBox(std::to_string(code), text::kFehler,",
         "MessageBox(std::to_string(code), Ueberschrift(),", ["caption Ueberschrift()"]),
        ("app/main.cpp", "Application->ShowException(exception);\n    } catch (...) {",
         "Application->ShowException(Gespeichert());\n    } catch (...) {",
         ["app/main.cpp:16:", "ShowException(Gespeichert())"]),
        ("forms/form.cpp", 'throw Exception("Rahmen: " + value)', "throw Exception(value)",
         ["forms/form.cpp:", "Exception(value)"]),
        ("forms/form.cpp", 'throw Exception("Rahmen: " + value)', "throw 42",
         ["forms/form.cpp:", "throw 42"]),
        ("forms/win32/application_peer.cpp", "return MessageBoxA(owner, text.c_str(),",
         "return MessageBoxIndirectA(owner, text.c_str(),", ["MessageBoxIndirectA"]),
        # A helper that passes its caller's text on would hide the callers' boxes.
        ("ui/service_list.cpp", "MessageBox(std::to_string(code), text::kFehler, MB_OK);",
         "MessageBox(std::to_string(code), text::kFehler, MB_OK);\n}\n\n"
         "void Melden(const std::string& text, const std::string& caption) {\n"
         "    Application->MessageBox(text, caption, MB_OK);",
         ["ui/service_list.cpp:", "Melden passes its text and caption on"]),
    ]

    def test_each_is_named(self):
        for source, old, new, words in self.CASES:
            with self.subTest(source=source, new=new):
                sources = Sources().edit(source, old, new)
                try:
                    with self.assertRaises(pf.Mismatch) as caught:
                        pf.read_program(sources.root)
                finally:
                    sources.remove()
                self.assertIn("a box that cannot be read", str(caught.exception))
                for word in words:
                    self.assertIn(word, str(caught.exception))


class PagesEdited(unittest.TestCase):
    def test_the_real_pages_agree(self):
        pf.check_pages(pf.read_program(), pf.doc_pages())

    def test_another_listing_file_on_a_page(self):
        pages = pf.doc_pages()
        named = [name for name, text in pages.items() if "c:\\dienste.txt" in text]
        self.assertIn("docs/windows.md", named)
        for name in named:
            with self.subTest(page=name):
                wrong = {name: pages[name].replace("c:\\dienste.txt", "c:\\dienste.log.txt", 1)}
                with self.assertRaises(pf.Mismatch) as caught:
                    pf.check_pages(pf.read_program(), wrong)
                self.assertIn(name, str(caught.exception))
                self.assertIn("c:\\dienste.log.txt", str(caught.exception))


class LiesmichEdited(unittest.TestCase):
    TEXT = LIESMICH.decode("cp1252")
    CASES = [
        (liesmich_edited("interner Name 40", "interner Name 45"), ["[75, 45, 10]"]),
        (liesmich_edited("Zeile, drei Spalten fester Breite (Anzeigename",
                         "Zeile, drei Spalten fester Breite (Name"), ["not as"]),
        (liesmich_edited("c:\\dienste.txt:", "c:\\dienst.txt:"), ["c:\\dienst.txt"]),
        (liesmich_edited("nicht möglich!“", "nicht möglich“"), ["never shows"]),
        (liesmich_edited("„Schliessen“", "Schliessen"), ["does not quote „Schliessen“"]),
        (liesmich_edited("Alt+E", "Alt+Q"), ["Alt+Q"]),
        # Line ends and encoding, as another editor might save it.
        (LIESMICH.replace(b"\r\n", b"\n", 1), ["LIESMICH.txt:1:", "CR LF"]),
        (LIESMICH.replace(b"\r\n", b"\r\r\n", 1), ["LIESMICH.txt:1:", "CR LF"]),
        (LIESMICH[:-2], ["does not end with CR LF"]),
        (LIESMICH.replace(b"\r\n", b"\n"), ["CR LF"]),
        (TEXT.encode("utf-8"), ["UTF-8"]),
        (b"\xef\xbb\xbf" + LIESMICH, ["byte order mark"]),
        (LIESMICH.replace(b"Dienste", b"Dienste\x81", 1), ["not Windows-1252"]),
        (LIESMICH.replace(b"Dienste", b"Dienste\t", 1), ["LIESMICH.txt:1:", "control"]),
        # One screen.
        (LIESMICH + b"Noch eine Zeile.\r\n" * (pf.SCREEN_LINES + 1 - TEXT.count("\r\n")),
         [f"{pf.SCREEN_LINES + 1} lines"]),
        (LIESMICH.replace(b"\r\n", b" " + b"x" * pf.SCREEN_COLUMNS + b"\r\n", 1),
         ["LIESMICH.txt:1:", "columns"]),
    ]

    def test_each_edit_is_reported(self):
        program = pf.read_program()
        for number, (data, words) in enumerate(self.CASES):
            with self.subTest(case=number, words=words):
                with self.assertRaises(pf.Mismatch) as caught:
                    pf.check_liesmich(program, data)
                for word in words:
                    self.assertIn(word, str(caught.exception))


if __name__ == "__main__":
    unittest.main()

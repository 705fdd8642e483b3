// The program entry: creating the window, the message loop, and every exception shown in the
// standard error box.
#include "embedded_resources.h"
#include "test_support.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// Runs the real WinMain inside the test process against a simulated service manager and a
// simulated screen. A test first fills the shared simulation state: services, queued events, hooks
// that throw, or a replaced window description. It then calls RunProgram, which blocks until the
// program has ended, and afterwards reads what is left in the globals frmDienste and Application,
// the recorded message boxes and the loop counters. All of the arranging must come before
// RunProgram, because the window is built and the events are served within that one call. Events
// that were served leave their names in served_, so an event that was skipped shows up as a
// missing entry.
int WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

using test::Box;

// The command line is a local array because WinMain takes a non-const LPSTR, which a string
// literal cannot bind to.
int RunProgram() {
    char commandLine[] = "";
    return WinMain(nullptr, nullptr, commandLine, 1);
}

// The title is read from Application at the time of the call, so the tests build the expected box
// after RunProgram has returned.
Box ErrorBox(const std::string& text) {
    return {text, Application->Title(), TApplication::kErrorBoxIcon};
}

std::string Description() {
    return EmbeddedResource("TFRMDIENSTE");
}

// Cuts from the section's header up to the next line that starts with a bracket, or to the end of
// the text for the last section. The section has to exist: EXPECT_NE only records a missing one,
// and erase then throws std::out_of_range for npos.
std::string WithoutSection(std::string text, const std::string& name) {
    const size_t begin = text.find("[" + name + "]");
    EXPECT_NE(begin, std::string::npos) << name;
    const size_t end = text.find("\n[", begin);
    // The extra 1 takes the line break along and leaves the next bracket. With "[A]\nx\n[B]" and
    // the name A, begin is 0 and end is 5, so 6 characters go and "[B]" remains.
    return text.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

// Changes the first occurrence only; later ones stay. As in WithoutSection, text that is not found
// is recorded and then ends in std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class ProgramEntryTest : public test::ProgramTest {
protected:
    // The base class sets up first, then this adds its services. Their order matters: index 0 is
    // the stopped alpha and index 1 the running beta, and HandlerExceptionTest relies on index 0.
    void SetUp() override {
        ProgramTest::SetUp();
        served_.clear();
        Sim().services = {test::Service("alpha", "Alpha-Dienst", SERVICE_STOPPED),
                          test::Service("beta", "Beta-Dienst", SERVICE_RUNNING)};
    }
    // An event that only records that the loop served it.
    std::function<void()> Mark(const char* name) {
        // The lambda keeps the bare pointer and makes a string only when it is served, so the name
        // must live that long; the callers pass literals.
        return [this, name] { served_.push_back(name); };
    }
    std::vector<std::string> served_;
};

TEST_F(ProgramEntryTest, RunsUntilTheEndButton) {
    // The click reads the global frmDienste when the event is served, not when the list is built,
    // so it does not matter that no window exists yet at this point.
    Screen().events = {Mark("first"), [] { frmDienste->cmdEnde->Click(); }, Mark("after end")};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Screen().messageLoopsRun, 1);
    EXPECT_EQ(served_, std::vector<std::string>{"first"});
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(frmDienste, nullptr);
    EXPECT_EQ(Application->MainForm(), frmDienste);
    EXPECT_EQ(frmDienste->LstDienste->Items->Count(), 2);
    EXPECT_TRUE(test::Boxes().empty());
}

struct BrokenDescription {
    const char* name;
    // Makes the description out of the program's own one.
    std::function<std::string(const std::string& original)> describe;
    // The exact text expected in the box, including the line number or the component name.
    std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const BrokenDescription& c, std::ostream* out) {
    *out << c.name;
}

class BrokenDescriptionTest : public ProgramEntryTest,
                              public testing::WithParamInterface<BrokenDescription> {};

// A window that cannot be built: the message of its exception in the standard error box, no
// message loop, and frmDienste null again.
TEST_P(BrokenDescriptionTest, ConstructorThatThrowsIsShownAndEndsTheProgram) {
    const BrokenDescription& c = GetParam();
    // The altered text is derived from the embedded description, so each case differs from a
    // working window only in what describe changes.
    Screen().formResource = c.describe(Description());
    Screen().events = {Mark("event")};

    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(frmDienste, nullptr);
    EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorBox(c.message)});
    // ErrorBox takes its title from the same Application, so an empty title would match on both
    // sides; this line rules that out.
    EXPECT_FALSE(Application->Title().empty());
    EXPECT_EQ(Screen().messageLoopsRun, 0);
    EXPECT_TRUE(served_.empty());
    EXPECT_TRUE(Application->Forms().empty());
    // The description is rejected before the service manager is opened at all.
    EXPECT_EQ(Sim().Calls(sim::Call::OpenSCManager), 0);
}

// Ignores the original. Like Without and With, it captures by value, because the returned function
// outlives the parameters.
std::function<std::string(const std::string&)> Is(std::string description) {
    return [description](const std::string&) { return description; };
}

std::function<std::string(const std::string&)> Without(std::string section) {
    return [section](const std::string& original) { return WithoutSection(original, section); };
}

std::function<std::string(const std::string&)> With(std::string from, std::string to) {
    return [from, to](const std::string& original) { return Replaced(original, from, to); };
}

INSTANTIATE_TEST_SUITE_P(
    ProgramEntry, BrokenDescriptionTest,
    testing::Values(
        BrokenDescription{"empty description", Is(""), "Fensterbeschreibung, Zeile 0: leer"},
        BrokenDescription{"setting before any section", Is("Class = TfrmDienste\n"),
                          "Fensterbeschreibung, Zeile 1: Einstellung vor dem ersten Abschnitt"},
        BrokenDescription{"no list", Without("LstDienste"),
                          "Komponente LstDienste fehlt in der Fensterbeschreibung"},
        BrokenDescription{"no end button", Without("cmdEnde"),
                          "Komponente cmdEnde fehlt in der Fensterbeschreibung"},
        BrokenDescription{"no save button", Without("cmdSpeichern"),
                          "Komponente cmdSpeichern fehlt in der Fensterbeschreibung"},
        BrokenDescription{"no separator", Without("N2"),
                          "Komponente N2 fehlt in der Fensterbeschreibung"},
        BrokenDescription{"no Schliessen item", Without("Schliessen1"),
                          "Komponente Schliessen1 fehlt in der Fensterbeschreibung"},
        BrokenDescription{"unknown class", With("Class = TListView", "Class = TTreeView"),
                          "Unbekannte Klasse in der Fensterbeschreibung: TTreeView"},
        BrokenDescription{"unknown handler",
                          With("OnClick = cmdEndeClick", "OnClick = cmdBeendenClick"),
                          "Unbekannte Ereignisbehandlung cmdBeendenClick"}),
    test::CaseName());

struct ExceptionKind {
    const char* name;
    std::function<void()> raise;
    // The text of the standard error box.
    std::string text;
};

void PrintTo(const ExceptionKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Every call of the manager of that kind raises the exception.
void RaiseIn(sim::Call at, const ExceptionKind& kind) {
    // The hook holds its own copy of raise, so it does not depend on the lifetime of kind. It
    // replaces a hook set earlier and stays active after it has thrown.
    sim::Get().onCall = [at, raise = kind.raise](sim::Call call) {
        if (call == at)
            raise();
    };
}

struct RaisingCall {
    const char* name;
    sim::Call at;
};

void PrintTo(const RaisingCall& call, std::ostream* out) {
    *out << call.name;
}

class ConstructionExceptionTest
    : public ProgramEntryTest,
      public testing::WithParamInterface<std::tuple<ExceptionKind, RaisingCall>> {};

// An exception out of the manager's calls during construction; one outside the library's
// class tree shows an empty text.
TEST_P(ConstructionExceptionTest, ExceptionDuringEnumerationIsShown) {
    const auto& [kind, call] = GetParam();
    // Must be in place before RunProgram, as the window's constructor already makes these calls.
    RaiseIn(call.at, kind);
    Screen().events = {Mark("event")};

    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(frmDienste, nullptr);
    EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorBox(kind.text)});
    EXPECT_EQ(Screen().messageLoopsRun, 0);
    EXPECT_TRUE(served_.empty());
}

// Four kinds of exception times two calls give eight cases.
INSTANTIATE_TEST_SUITE_P(
    ProgramEntry, ConstructionExceptionTest,
    testing::Combine(
        testing::Values(ExceptionKind{"int", [] { throw 42; }, ""},
                        ExceptionKind{"standard exception",
                                      [] { throw std::runtime_error("kaputt"); }, ""},
                        ExceptionKind{"out of memory", [] { throw std::bad_alloc(); }, ""},
                        ExceptionKind{"library exception", [] { throw Exception("Speicher voll"); },
                                      "Speicher voll"}),
        testing::Values(RaisingCall{"from OpenSCManager", sim::Call::OpenSCManager},
                        RaisingCall{"from EnumServicesStatus", sim::Call::EnumServicesStatus})),
    test::CaseName());

// The window's constructor and all it calls may already use frmDienste: the application
// stores the new object there before the constructor runs.
TEST_F(ProgramEntryTest, WindowIsKnownBeforeItsConstructorRuns) {
    // Starts as null, so a hook that never ran, or ran before the pointer was stored, fails the
    // comparison with the finished window.
    TfrmDienste* seenByEnumeration = nullptr;
    Sim().onCall = [&seenByEnumeration](sim::Call call) {
        if (call == sim::Call::OpenSCManager)
            seenByEnumeration = frmDienste;
    };
    Application->CreateForm(frmDienste);
    ASSERT_NE(frmDienste, nullptr);
    EXPECT_EQ(seenByEnumeration, frmDienste);
}

struct TerminateCase {
    const char* name;
    // Arranges the request; `after` is an event that only records that the loop served it.
    std::function<void(sim::Manager&, headless::State&, std::function<void()> after)> arrange;
};

void PrintTo(const TerminateCase& c, std::ostream* out) {
    *out << c.name;
}

class TerminateTest : public ProgramEntryTest, public testing::WithParamInterface<TerminateCase> {};

// Every terminate request wakes a loop that waits for input, so it ends without any: made
// before the loop runs or from a handler.
TEST_P(TerminateTest, WakesTheLoop) {
    // Only the handler case uses the marker; the other leaves the event queue empty.
    GetParam().arrange(Sim(), Screen(), Mark("after"));
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Screen().loopWakes, 1);
    EXPECT_TRUE(served_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ProgramEntry, TerminateTest,
    testing::Values(
        TerminateCase{"before the loop",
                      [](sim::Manager& manager, headless::State&, std::function<void()>) {
                          manager.failures = {{sim::Call::OpenSCManager, 1, 5}};
                      }},
        TerminateCase{"from a handler",
                      [](sim::Manager&, headless::State& screen, std::function<void()> after) {
                          // The marker is queued behind the click, so it would be served if the
                          // loop took one more event after the request.
                          screen.events = {[] { frmDienste->cmdEnde->Click(); }, after};
                      }}),
    test::CaseName());

// The manager's message comes before the window is shown; then the loop ends by itself.
TEST_F(ProgramEntryTest, ManagerThatCannotBeOpenedEndsWithoutTheUser) {
    Sim().failures = {{sim::Call::OpenSCManager, 1, 5}};
    // Holds the loop count at the time of each box, so the expected {0} proves both that there was
    // one box and that no loop had started.
    std::vector<int> loopsAtBox;
    Screen().onMessageBox = [&loopsAtBox](const headless::MessageBoxShown&) {
        loopsAtBox.push_back(headless::Get().messageLoopsRun);
    };
    Screen().events = {Mark("user event")};

    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(test::Boxes(),
              (std::vector<Box>{{"Zugriff auf Dienstdatenbank nicht m\xF6glich!", "Fehler!", 0}}));
    EXPECT_EQ(loopsAtBox, std::vector<int>{0});
    // The loop is still entered once although the end was requested earlier, and the window
    // exists, unlike after an exception in the constructor.
    EXPECT_EQ(Screen().messageLoopsRun, 1);
    EXPECT_TRUE(served_.empty());
    ASSERT_NE(frmDienste, nullptr);
    EXPECT_EQ(frmDienste->LstDienste->Items->Count(), 0);
}

struct Handler {
    const char* name;
    int menuChoice;
    sim::Call at;
};

void PrintTo(const Handler& handler, std::ostream* out) {
    *out << handler.name;
}

class HandlerExceptionTest
    : public ProgramEntryTest,
      public testing::WithParamInterface<std::tuple<ExceptionKind, Handler>> {};

// An exception out of an event handler is shown and the loop goes on with the next event.
TEST_P(HandlerExceptionTest, ShownAndTheProgramGoesOn) {
    const auto& [kind, handler] = GetParam();
    // Overrides the stopped state from SetUp before the window reads the services, so row 0 is
    // listed as running.
    Sim().services[0].state = SERVICE_RUNNING;
    // The hook is active during construction too, so the chosen call must be one the constructor
    // does not make; OpenSCManager would prevent the window instead of failing the handler.
    RaiseIn(handler.at, kind);
    Screen().popupChoices = {handler.menuChoice};
    // The row is selected before the click, so that the menu command has a service to act on. The
    // exception leaves this first event, and the two after it show that the loop survived.
    Screen().events = {[] {
                           frmDienste->LstDienste->SelectionChangedTo(0);
                           frmDienste->LstDienste->MouseClick(TMouseButton::mbLeft, {100, 100});
                       },
                       Mark("next event"), [] { frmDienste->cmdEnde->Click(); }};

    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorBox(kind.text)});
    EXPECT_EQ(served_, std::vector<std::string>{"next event"});
    // Shows that the third event, the click on the end button, was served as well.
    EXPECT_TRUE(Application->Terminated());
    // The count stays at 1: the same loop carried on and was not started again after the
    // exception.
    EXPECT_EQ(Screen().messageLoopsRun, 1);
}

// Here the text of a std::runtime_error does reach the box, whereas during construction the same
// exception gives an empty text. An int has no text in either place.
INSTANTIATE_TEST_SUITE_P(
    ProgramEntry, HandlerExceptionTest,
    testing::Combine(testing::Values(ExceptionKind{"library exception",
                                                   [] { throw Exception("Abbruch"); }, "Abbruch"},
                                     ExceptionKind{"standard exception",
                                                   [] { throw std::runtime_error("kaputt"); },
                                                   "kaputt"},
                                     ExceptionKind{"int", [] { throw 7; }, ""}),
                     testing::Values(Handler{"in start", 0, sim::Call::StartService},
                                     Handler{"in stop", 1, sim::Call::ControlService},
                                     Handler{"in stop, open", 1, sim::Call::OpenService})),
    test::CaseName());

} // namespace

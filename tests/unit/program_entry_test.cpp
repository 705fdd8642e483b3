// The program entry: creating the window, the message loop, and every exception shown in the
// standard error box.
#include "embedded_resources.h"
#include "test_support.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

using test::Box;

int RunProgram() {
    char commandLine[] = "";
    return WinMain(nullptr, nullptr, commandLine, 1);
}

Box ErrorBox(const std::string& text) {
    return {text, Application->Title(), TApplication::kErrorBoxIcon};
}

std::string Description() {
    return EmbeddedResource("TFRMDIENSTE");
}

std::string WithoutSection(std::string text, const std::string& name) {
    const size_t begin = text.find("[" + name + "]");
    EXPECT_NE(begin, std::string::npos) << name;
    const size_t end = text.find("\n[", begin);
    return text.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class ProgramEntryTest : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        served_.clear();
        Sim().services = {test::Service("alpha", "Alpha-Dienst", SERVICE_STOPPED),
                          test::Service("beta", "Beta-Dienst", SERVICE_RUNNING)};
    }
    // An event that only records that the loop served it.
    std::function<void()> Mark(const char* name) {
        return [this, name] { served_.push_back(name); };
    }
    std::vector<std::string> served_;
};

TEST_F(ProgramEntryTest, RunsUntilTheEndButton) {
    Screen().events = {Mark("first"), [] { frmDienste->cmdEnde->Click(); }, Mark("after end")};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Screen().messageLoopsRun, 1);
    EXPECT_EQ(served_, std::vector<std::string>{"first"});
    ASSERT_NE(frmDienste, nullptr);
    EXPECT_EQ(Application->MainForm(), frmDienste);
    EXPECT_EQ(frmDienste->LstDienste->Items->Count(), 2);
    EXPECT_TRUE(test::Boxes().empty());
}

// A window that cannot be built: the message of its exception in the standard error box, no
// message loop, and frmDienste null again.
TEST_F(ProgramEntryTest, ConstructorThatThrowsIsShownAndEndsTheProgram) {
    const std::string original = Description();
    const struct {
        const char* name;
        std::string description;
        std::string message;
    } cases[] = {
        {"empty description", "", "Fensterbeschreibung, Zeile 0: leer"},
        {"setting before any section", "Class = TfrmDienste\n",
         "Fensterbeschreibung, Zeile 1: Einstellung vor dem ersten Abschnitt"},
        {"no list", WithoutSection(original, "LstDienste"),
         "Komponente LstDienste fehlt in der Fensterbeschreibung"},
        {"no end button", WithoutSection(original, "cmdEnde"),
         "Komponente cmdEnde fehlt in der Fensterbeschreibung"},
        {"no save button", WithoutSection(original, "cmdSpeichern"),
         "Komponente cmdSpeichern fehlt in der Fensterbeschreibung"},
        {"no separator", WithoutSection(original, "N2"),
         "Komponente N2 fehlt in der Fensterbeschreibung"},
        {"no Schliessen item", WithoutSection(original, "Schliessen1"),
         "Komponente Schliessen1 fehlt in der Fensterbeschreibung"},
        {"unknown class", Replaced(original, "Class = TListView", "Class = TTreeView"),
         "Unbekannte Klasse in der Fensterbeschreibung: TTreeView"},
        {"unknown handler",
         Replaced(original, "OnClick = cmdEndeClick", "OnClick = cmdBeendenClick"),
         "Unbekannte Ereignisbehandlung cmdBeendenClick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Screen().formResource = c.description;
        Screen().events = {Mark("event")};

        EXPECT_EQ(RunProgram(), 0);

        EXPECT_EQ(frmDienste, nullptr);
        EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorBox(c.message)});
        EXPECT_FALSE(Application->Title().empty());
        EXPECT_EQ(Screen().messageLoopsRun, 0);
        EXPECT_TRUE(served_.empty());
        EXPECT_TRUE(Application->Forms().empty());
        EXPECT_EQ(Sim().Calls(sim::Call::OpenSCManager), 0);
    }
}

// An exception out of the manager's calls during construction; one outside the library's
// class tree shows an empty text.
TEST_F(ProgramEntryTest, ExceptionDuringEnumerationIsShown) {
    const struct {
        const char* name;
        std::function<void()> raise;
        std::string text;
    } kinds[] = {
        {"int", [] { throw 42; }, ""},
        {"standard exception", [] { throw std::runtime_error("kaputt"); }, ""},
        {"out of memory", [] { throw std::bad_alloc(); }, ""},
        {"library exception", [] { throw Exception("Speicher voll"); }, "Speicher voll"},
    };
    for (const sim::Call at : {sim::Call::OpenSCManager, sim::Call::EnumServicesStatus}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(testing::Message() << kind.name << " from call " << static_cast<int>(at));
            SetUp();
            Sim().onCall = [at, &kind](sim::Call call) {
                if (call == at)
                    kind.raise();
            };
            Screen().events = {Mark("event")};

            EXPECT_EQ(RunProgram(), 0);

            EXPECT_EQ(frmDienste, nullptr);
            EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorBox(kind.text)});
            EXPECT_EQ(Screen().messageLoopsRun, 0);
            EXPECT_TRUE(served_.empty());
        }
    }
}

// The window's constructor and all it calls may already use frmDienste: the application
// stores the new object there before the constructor runs.
TEST_F(ProgramEntryTest, WindowIsKnownBeforeItsConstructorRuns) {
    TfrmDienste* seenByEnumeration = nullptr;
    Sim().onCall = [&seenByEnumeration](sim::Call call) {
        if (call == sim::Call::OpenSCManager)
            seenByEnumeration = frmDienste;
    };
    Application->CreateForm(frmDienste);
    ASSERT_NE(frmDienste, nullptr);
    EXPECT_EQ(seenByEnumeration, frmDienste);
}

// Every terminate request wakes a loop that waits for input, so it ends without any: made
// before the loop runs or from a handler.
TEST_F(ProgramEntryTest, TerminateWakesTheLoop) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"before the loop",
         [this] {
             Sim().failures = {{sim::Call::OpenSCManager, 1, 5}};
         }},
        {"from a handler",
         [this] {
             Screen().events = {[] { frmDienste->cmdEnde->Click(); }, Mark("after")};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(Screen().loopWakes, 1);
        EXPECT_TRUE(served_.empty());
    }
}

// The manager's message comes before the window is shown; then the loop ends by itself.
TEST_F(ProgramEntryTest, ManagerThatCannotBeOpenedEndsWithoutTheUser) {
    Sim().failures = {{sim::Call::OpenSCManager, 1, 5}};
    std::vector<int> loopsAtBox;
    Screen().onMessageBox = [&loopsAtBox](const headless::MessageBoxShown&) {
        loopsAtBox.push_back(headless::Get().messageLoopsRun);
    };
    Screen().events = {Mark("user event")};

    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(test::Boxes(),
              (std::vector<Box>{{"Zugriff auf Dienstdatenbank nicht m\xF6glich!", "Fehler!", 0}}));
    EXPECT_EQ(loopsAtBox, std::vector<int>{0});
    EXPECT_EQ(Screen().messageLoopsRun, 1);
    EXPECT_TRUE(served_.empty());
    ASSERT_NE(frmDienste, nullptr);
    EXPECT_EQ(frmDienste->LstDienste->Items->Count(), 0);
}

// An exception out of an event handler is shown and the loop goes on with the next event.
TEST_F(ProgramEntryTest, ExceptionInAnEventHandlerIsShownAndTheProgramGoesOn) {
    const struct {
        const char* name;
        std::function<void()> raise;
        std::string text;
    } kinds[] = {
        {"library exception", [] { throw Exception("Abbruch"); }, "Abbruch"},
        {"standard exception", [] { throw std::runtime_error("kaputt"); }, "kaputt"},
        {"int", [] { throw 7; }, ""},
    };
    const struct {
        const char* name;
        int menuChoice;
        sim::Call at;
    } handlers[] = {
        {"start", 0, sim::Call::StartService},
        {"stop", 1, sim::Call::ControlService},
        {"stop, open", 1, sim::Call::OpenService},
    };
    for (const auto& handler : handlers) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(testing::Message() << kind.name << " in " << handler.name);
            SetUp();
            Sim().services[0].state = SERVICE_RUNNING;
            Sim().onCall = [&handler, &kind](sim::Call call) {
                if (call == handler.at)
                    kind.raise();
            };
            Screen().popupChoices = {handler.menuChoice};
            Screen().events = {
                [] {
                    frmDienste->LstDienste->SelectionChangedTo(0);
                    frmDienste->LstDienste->MouseClick(TMouseButton::mbLeft, {100, 100});
                },
                Mark("next event"), [] { frmDienste->cmdEnde->Click(); }};

            EXPECT_EQ(RunProgram(), 0);

            EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorBox(kind.text)});
            EXPECT_EQ(served_, std::vector<std::string>{"next event"});
            EXPECT_TRUE(Application->Terminated());
            EXPECT_EQ(Screen().messageLoopsRun, 1);
        }
    }
}

} // namespace

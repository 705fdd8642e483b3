// What the system calls into (a window procedure, a hook procedure) lets no exception back out:
// it is shown in the application's standard error box, the procedure answers as it failed, and
// the program goes on.
#include "called_by_system.h"
#include "test_support.h"

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using test::Box;

struct Thrown {
    const char* name;
    std::function<void()> raise;
    std::string message;
};

void PrintTo(const Thrown& thrown, std::ostream* out) {
    *out << thrown.name;
}

const Thrown kThrown[] = {
    {"the library's exception", [] { throw Exception("Layout misslungen"); }, "Layout misslungen"},
    {"a standard exception", [] { throw std::out_of_range("Zeile 7"); }, "Zeile 7"},
    {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
    {"anything else", [] { throw 42; }, ""},
};

class CalledBySystemTest : public test::ProgramTest, public testing::WithParamInterface<Thrown> {
protected:
    test::TempDir dir_;
};

TEST_P(CalledBySystemTest, ShownInTheErrorBoxAndTheProgramGoesOn) {
    CreateWindow();
    const long answer = CalledBySystem(-1L, [&]() -> long {
        GetParam().raise();
        return 7;
    });

    EXPECT_EQ(answer, -1);
    EXPECT_EQ(test::Boxes(), (std::vector<Box>{{GetParam().message, Application->Title(),
                                                TApplication::kErrorBoxIcon}}));
    // Not a handler: the next event is served as any other.
    EXPECT_FALSE(Application->Handling());
    ClickSave();
    EXPECT_TRUE(std::filesystem::exists(test::kListingFile));
}

INSTANTIATE_TEST_SUITE_P(Exceptions, CalledBySystemTest, testing::ValuesIn(kThrown),
                         test::CaseName());

class CalledBySystemAnswerTest : public test::ProgramTest {};

// A button invoked while that box is open (a screen reader's click, say) does nothing, then or
// afterwards, as during a command's own box.
TEST_F(CalledBySystemAnswerTest, NoCommandRunsWhileItsBoxIsOpen) {
    test::TempDir dir;
    CreateWindow();
    Screen().onMessageBox = [this](const headless::MessageBoxShown&) { ClickSave(); };
    CalledBySystem(0, []() -> int { throw Exception("Layout misslungen"); });
    EXPECT_FALSE(std::filesystem::exists(test::kListingFile));
    EXPECT_FALSE(Application->Handling());
}

TEST_F(CalledBySystemAnswerTest, AnAnswerPassesThroughWithoutABox) {
    EXPECT_EQ(CalledBySystem(0, [] { return 5; }), 5);
    EXPECT_TRUE(test::Boxes().empty());
}

// The error box itself cannot be shown: still nothing leaves the procedure (it is noexcept,
// so an escape would end the test program).
TEST_F(CalledBySystemAnswerTest, ABoxThatFailsIsGivenUp) {
    Screen().onMessageBox = [](const headless::MessageBoxShown&) { throw std::bad_alloc(); };
    EXPECT_EQ(CalledBySystem(-1, []() -> int { throw Exception("Layout misslungen"); }), -1);
    EXPECT_TRUE(test::Boxes().empty());
}

// An event handler's error box that cannot be shown ends the event, not the program.
TEST_F(CalledBySystemAnswerTest, AHandlersBoxThatFailsIsGivenUp) {
    Screen().onMessageBox = [](const headless::MessageBoxShown&) { throw std::bad_alloc(); };
    Application->HandleEvent([](TObject*) { throw Exception("Abbruch"); }, nullptr);
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_FALSE(Application->Handling());
}

} // namespace

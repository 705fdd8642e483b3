// The save button: the listing file "c:\dienste.txt", on Linux in the current directory.
#include "command_fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using test::Box;
using test::Row;

const Box kCannotWrite{"Datei c:\\dienste.txt kann nicht geschrieben werden!", "Fehler!", 0};

class SaveCommandTest : public test::ProgramTest {
protected:
    test::TempDir dir_;
};

TEST_F(SaveCommandTest, FileHoldsTheRowsOfAllBatches) {
    Sim().services = test::NumberedServices(7);
    Sim().recordsPerCall = [](int) { return DWORD{3}; };
    CreateWindow();
    ASSERT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), 3);

    ClickSave();

    const std::string listing = Listing();
    EXPECT_EQ(listing, test::ListingOf(test::ListRows(Window())));
    EXPECT_EQ(listing, test::ListingOf(test::RowsOf(Sim().services)));
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_FALSE(Window().Dateimodus);
    EXPECT_EQ(Window().Datei, nullptr);
    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
}

TEST_F(SaveCommandTest, NoServicesGiveAnEmptyFile) {
    CreateWindow();
    ClickSave();
    EXPECT_TRUE(fs::is_regular_file(test::kListingFile));
    EXPECT_EQ(Listing(), "");
    EXPECT_TRUE(test::Boxes().empty());
}

struct OldFile {
    const char* name;
    std::string before;
};

void PrintTo(const OldFile& c, std::ostream* out) {
    *out << c.name;
}

class ReplaceTest : public SaveCommandTest, public testing::WithParamInterface<OldFile> {};

// Each save writes the whole file anew: never appended, a longer old file cut back.
TEST_P(ReplaceTest, SaveReplacesTheFile) {
    const OldFile& c = GetParam();
    if (!c.before.empty())
        std::ofstream(test::kListingFile, std::ios::binary) << c.before;
    Sim().services = test::NumberedServices(4);
    CreateWindow();
    const std::string expected = test::ListingOf(test::RowsOf(Sim().services));

    ClickSave();
    EXPECT_EQ(Listing(), expected);
    ClickSave();
    EXPECT_EQ(Listing(), expected);
    EXPECT_TRUE(test::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Save, ReplaceTest,
                         testing::Values(OldFile{"no file yet", ""},
                                         OldFile{"longer file", std::string(100'000, 'x')},
                                         OldFile{"shorter file", "alt\r\n"}),
                         test::CaseName());

// The file, like the list, says what the enumeration read, whatever a command did since.
class SaveAfterCommandTest : public test::CommandTest {
protected:
    test::TempDir dir_;
};

TEST_F(SaveAfterCommandTest, StatusAsListedAfterStopAndStart) {
    Run(test::Command::Stop, kRunningRow);
    Run(test::Command::Start, kStoppedRow);
    ASSERT_EQ(Sim().services[kRunningRow].state, SERVICE_STOPPED);
    ASSERT_EQ(Sim().services[kStoppedRow].state, SERVICE_RUNNING);
    ClickSave();
    EXPECT_EQ(Listing(), test::ListingOf(rowsAtStart_));
    EXPECT_EQ(Listing().substr(115, 12), "l\xE4uft     \r\n");
}

struct Obstacle {
    const char* name;
    std::function<void()> block;
    int services;
    bool box;
    // Takes the obstacle away where removing the file does not.
    std::function<void()> lift = [] {};
};

// What can stand in the way of the file differs by system; the cases are those that the
// system at hand can make. Windows has no device that takes the open and then refuses every
// write, as /dev/full does, so the write errors are proven on Linux.
std::vector<Obstacle> Obstacles() {
    std::vector<Obstacle> obstacles = {
        {"a directory of that name", [] { fs::create_directory(test::kListingFile); }, 3, true},
    };
#ifdef _WIN32
    // Another handle on the file that shares no writes, as a program that holds it open.
    auto held = std::make_shared<int>(-1);
    const auto hold = [held] {
        ASSERT_EQ(_sopen_s(held.get(), test::kListingFile, _O_WRONLY | _O_CREAT, _SH_DENYWR,
                           _S_IREAD | _S_IWRITE),
                  0);
    };
    const auto release = [held] {
        if (*held >= 0)
            _close(*held);
    };
    obstacles.push_back({"a file held open without write sharing", hold, 3, true, release});
    // The open fails, even with nothing to write.
    obstacles.push_back({"a file held open, no services", hold, 0, true, release});
#else
    const auto full = [] {
        ASSERT_TRUE(fs::exists("/dev/full"));
        fs::create_symlink("/dev/full", test::kListingFile);
    };
    obstacles.insert(
        obstacles.end(),
        {
            {"a link into a missing directory",
             [] { fs::create_symlink("fehlt/dienste.txt", test::kListingFile); }, 3, true},
            {"a full disk, one line", full, 1, true},
            {"a full disk, many lines", full, 500, true},
            // Nothing to write: the empty file is all there is, and that succeeds.
            {"a full disk, no services", full, 0, false},
        });
#endif
    return obstacles;
}

void PrintTo(const Obstacle& c, std::ostream* out) {
    *out << c.name;
}

class ObstacleTest : public SaveCommandTest, public testing::WithParamInterface<Obstacle> {};

// A file that cannot be written: the box, Dateimodus false again, the list unchanged; once
// the obstacle is gone a save writes normally.
TEST_P(ObstacleTest, UnwritableFile) {
    const Obstacle& c = GetParam();
    Sim().services = test::NumberedServices(c.services);
    CreateWindow();
    const std::vector<Row> rows = test::ListRows(Window());
    std::vector<bool> fileModeAtBox;
    Screen().onMessageBox = [&fileModeAtBox](const headless::MessageBoxShown&) {
        fileModeAtBox.push_back(frmDienste->Dateimodus);
    };
    c.block();

    ClickSave();

    EXPECT_EQ(test::Boxes(), c.box ? std::vector<Box>{kCannotWrite} : std::vector<Box>{});
    EXPECT_EQ(fileModeAtBox, std::vector<bool>(test::Boxes().size(), false));
    EXPECT_FALSE(Window().Dateimodus);
    EXPECT_EQ(Window().Datei, nullptr);
    EXPECT_EQ(test::ListRows(Window()), rows);

    c.lift();
    fs::remove_all(test::kListingFile);
    Screen().messageBoxes.clear();
    ClickSave();
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Listing(), test::ListingOf(rows));
}

INSTANTIATE_TEST_SUITE_P(Save, ObstacleTest, testing::ValuesIn(Obstacles()), test::CaseName());

} // namespace

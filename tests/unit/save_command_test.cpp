// The save button: the listing file "c:\dienste.txt", on Linux in the current directory.
#include "command_fixture.h"
#include "sim_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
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
// system at hand can make. A full volume is the file layer's (sim_files.h), on every system.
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
    // Refused even with nothing to write.
    obstacles.push_back({"a file held open, no services", hold, 0, true, release});
#else
    obstacles.push_back({"a link into a missing directory",
                         [] { fs::create_symlink("fehlt/dienste.txt", test::kListingFile); }, 3,
                         true});
#endif
    // The volume full: the new file takes what fits and the rest is refused.
    const auto full = [] { sim::GetFiles().spaceLeft = 100; };
    const auto space = [] { sim::GetFiles().spaceLeft.reset(); };
    obstacles.insert(obstacles.end(),
                     {
                         {"a full disk, one line", full, 1, true, space},
                         {"a full disk, many lines", full, 500, true, space},
                         // Nothing to write: the empty file is all there is, and that succeeds.
                         {"a full disk, no services", full, 0, false, space},
                     });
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

// --- a save that fails keeps the file that was there ----------------------------------------

using sim::FileCall;

// The entries of the folder that holds the listing file (the test's own folder on Linux, the
// root of drive C: on Windows), but the listing file itself.
std::set<std::string> OtherEntries() {
    const fs::path listing = fs::absolute(test::kListingFile);
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(listing.parent_path()))
        if (entry.path().filename() != listing.filename())
            names.insert(entry.path().filename().string());
    return names;
}

// The names of the files the program asked to create, in order (not the opens of the listing
// file, whose DACL it reads).
std::vector<std::string> Created() {
    std::vector<std::string> names;
    for (const sim::FileCallMade& made : sim::GetFiles().Made())
        if (made.call == FileCall::CreateFile && made.name != test::kListingFile)
            names.push_back(made.name);
    return names;
}

const std::string kEarlier = "eine fr\xFChere Liste\r\n";

struct FailurePoint {
    const char* name;
    sim::FileFailure failure;
    bool earlierFile;
    // The program created its new file before the failure, and must delete it.
    bool created;
};

void PrintTo(const FailurePoint& c, std::ostream* out) {
    *out << c.name;
}

// 600 services make more than one block of 64 KB: two writes.
constexpr int kServices = 600;
constexpr DWORD kAccessDenied = 5;
constexpr DWORD kDiskFull = 112;

const FailurePoint kFailurePoints[] = {
    {"no random numbers", {FileCall::RtlGenRandom, 1, 87}, true, false},
    {"the create refused", {FileCall::CreateFile, 1, kAccessDenied}, true, false},
    {"the first write refused", {FileCall::WriteFile, 1, kDiskFull, 0}, true, true},
    {"the second write short", {FileCall::WriteFile, 2, kDiskFull, 4096}, true, true},
    {"a short write reported as whole", {FileCall::WriteFile, 2, 0, 4096}, true, true},
    {"the flush refused", {FileCall::FlushFileBuffers, 1, 1117}, true, true},
    // The first close is the one of the handle on the earlier file.
    {"the close refused", {FileCall::CloseHandle, 2, kDiskFull}, true, true},
    {"the earlier file unopenable", {FileCall::CreateFile, 2, kAccessDenied}, true, true},
    {"its information unreadable",
     {FileCall::GetFileInformationByHandle, 1, kAccessDenied},
     true,
     true},
    {"its DACL unreadable", {FileCall::GetSecurityInfo, 1, kAccessDenied}, true, true},
    {"its DACL's control unreadable",
     {FileCall::GetSecurityDescriptorControl, 1, 1338},
     true,
     true},
    {"its DACL refused on the new file", {FileCall::SetSecurityInfo, 1, kAccessDenied}, true, true},
    {"the rename refused", {FileCall::MoveFileEx, 1, kAccessDenied}, true, true},
    {"the move refused, no earlier file", {FileCall::MoveFileEx, 1, kAccessDenied}, false, true},
    {"the flush refused, no earlier file", {FileCall::FlushFileBuffers, 1, 1117}, false, true},
    {"the close refused, no earlier file", {FileCall::CloseHandle, 1, kDiskFull}, false, true},
};

class FailedSaveTest : public SaveCommandTest, public testing::WithParamInterface<FailurePoint> {};

// Wherever the save fails, the box; the earlier file byte for byte (or still none); no new
// file left in the folder, no handle open; nothing put in place after the failure. The next
// save writes the listing.
TEST_P(FailedSaveTest, EarlierFileStays) {
    const FailurePoint& c = GetParam();
    if (c.earlierFile)
        std::ofstream(test::kListingFile, std::ios::binary) << kEarlier;
    Sim().services = test::NumberedServices(kServices);
    CreateWindow();
    const std::set<std::string> before = OtherEntries();
    sim::Files& files = sim::GetFiles();
    files.failures = {c.failure};

    ClickSave();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{kCannotWrite});
    if (c.earlierFile)
        EXPECT_EQ(Listing(), kEarlier);
    else
        EXPECT_FALSE(fs::exists(fs::symlink_status(test::kListingFile)));
    EXPECT_EQ(OtherEntries(), before);
    EXPECT_EQ(files.HandlesOpen(), 0);
    EXPECT_EQ(files.DescriptorsHeld(), 0);
    EXPECT_EQ(Window().Datei, nullptr);
    EXPECT_FALSE(Window().Dateimodus);
    // The file it made is deleted, by its own name; a name it could not create is not its to
    // delete.
    const std::vector<std::string> created = Created();
    std::vector<std::string> deleted;
    for (const sim::FileCallMade& made : files.Made())
        if (made.call == FileCall::DeleteFile)
            deleted.push_back(made.name);
    EXPECT_EQ(deleted,
              c.created ? std::vector<std::string>{created.at(0)} : std::vector<std::string>{});
    // Nothing is put in place after a failure on the way there.
    if (c.failure.call != FileCall::MoveFileEx) {
        EXPECT_EQ(files.Calls(FileCall::MoveFileEx), 0);
    }

    files.failures.clear();
    Screen().messageBoxes.clear();
    ClickSave();
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Listing(), test::ListingOf(test::RowsOf(Sim().services)));
    EXPECT_EQ(OtherEntries(), before);
}

INSTANTIATE_TEST_SUITE_P(Save, FailedSaveTest, testing::ValuesIn(kFailurePoints), test::CaseName());

// The disk of the report: an earlier file of 20 bytes, 4 KB free, a listing of some 5 KB.
TEST_F(SaveCommandTest, FullDiskKeepsTheEarlierFile) {
    const std::string earlier = "frueher: 20 Bytes.\r\n";
    ASSERT_EQ(earlier.size(), 20u);
    std::ofstream(test::kListingFile, std::ios::binary) << earlier;
    Sim().services = test::NumberedServices(40);
    CreateWindow();
    const std::string listing = test::ListingOf(test::RowsOf(Sim().services));
    ASSERT_GT(listing.size(), 4096u);
    const std::set<std::string> before = OtherEntries();
    sim::GetFiles().spaceLeft = 4096;

    ClickSave();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{kCannotWrite});
    EXPECT_EQ(Listing(), earlier);
    EXPECT_EQ(OtherEntries(), before);

    sim::GetFiles().spaceLeft.reset();
    Screen().messageBoxes.clear();
    ClickSave();
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Listing(), listing);
}

// One rename puts the new file in place, whether a file is there or not; the DACL is copied
// only from a file that is there; nothing else is left beside it.
TEST_F(SaveCommandTest, OneRenameWhereAFileIsAndWhereNone) {
    Sim().services = test::NumberedServices(3);
    CreateWindow();
    const std::string listing = test::ListingOf(test::RowsOf(Sim().services));
    const std::set<std::string> before = OtherEntries();
    sim::Files& files = sim::GetFiles();

    ClickSave();
    EXPECT_EQ(Listing(), listing);
    EXPECT_EQ(files.Calls(FileCall::MoveFileEx), 1);
    EXPECT_EQ(files.Calls(FileCall::SetSecurityInfo), 0);
    EXPECT_EQ(files.DaclOf(test::kListingFile), sim::Dacl{});

    ClickSave();
    EXPECT_EQ(Listing(), listing);
    EXPECT_EQ(files.Calls(FileCall::MoveFileEx), 2);
    EXPECT_EQ(files.Calls(FileCall::SetSecurityInfo), 1);
    EXPECT_EQ(files.Calls(FileCall::FlushFileBuffers), 2);
    EXPECT_EQ(files.HandlesOpen(), 0);
    EXPECT_EQ(files.DescriptorsHeld(), 0);
    EXPECT_EQ(OtherEntries(), before);
    EXPECT_TRUE(test::Boxes().empty());
}

struct EarlierDacl {
    const char* name;
    sim::Dacl dacl;
};

void PrintTo(const EarlierDacl& c, std::ostream* out) {
    *out << c.name;
}

class DaclTest : public SaveCommandTest, public testing::WithParamInterface<EarlierDacl> {};

// Who may read or change the listing stays as the earlier file said: its own entries, and
// whether it takes the folder's (the folder's own here differ from the simulation's default).
TEST_P(DaclTest, NewFileHasTheEarlierFilesDacl) {
    const EarlierDacl& c = GetParam();
    std::ofstream(test::kListingFile, std::ios::binary) << kEarlier;
    sim::Files& files = sim::GetFiles();
    files.dacls[test::kListingFile] = c.dacl;
    files.folderEntries = {"SYSTEM:F", "Administrators:F", "Authenticated Users:M"};
    Sim().services = test::NumberedServices(3);
    CreateWindow();

    ClickSave();

    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Listing(), test::ListingOf(test::RowsOf(Sim().services)));
    const sim::Dacl now = files.DaclOf(test::kListingFile);
    EXPECT_EQ(now.isProtected, c.dacl.isProtected);
    EXPECT_EQ(now.own, c.dacl.own);
    EXPECT_EQ(files.DescriptorsHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Save, DaclTest,
    testing::Values(EarlierDacl{"the folders entries only", {}},
                    EarlierDacl{"an entry of its own", {false, {"Backup Operators:R"}}},
                    EarlierDacl{"protected, its own entries only",
                                {true, {"SYSTEM:F", "Administrators:F", "Users:R"}}}),
    test::CaseName());

// The new file's name: beside the listing file, with the 64 bits the system's generator gave
// in it, so that each save has another; never a name taken before.
TEST_F(SaveCommandTest, NewFileNameHasTheGeneratorsBits) {
    Sim().services = test::NumberedServices(2);
    CreateWindow();
    unsigned char next = 0xA0;
    sim::GetFiles().random = [&next](unsigned char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            bytes[i] = next++;
    };
    ClickSave();
    ClickSave();
    const std::vector<std::string> created = Created();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0].find("a0a1a2a3a4a5a6a7"), std::string::npos) << created[0];
    EXPECT_NE(created[1].find("a8a9aaabacadaeaf"), std::string::npos) << created[1];
    for (const std::string& name : created)
        EXPECT_EQ(name.rfind("c:\\", 0), 0u) << name;
}

struct Squatter {
    const char* name;
    // Puts something under the new file's name; returns what must stay untouched.
    std::function<void(const std::string& name)> plant;
};

void PrintTo(const Squatter& c, std::ostream* out) {
    *out << c.name;
}

class SquatterTest : public SaveCommandTest, public testing::WithParamInterface<Squatter> {};

// Something already under the name the save will choose (a folder another user made, a link
// to a file elsewhere): the save fails with the box, writes nothing through it, deletes
// nothing, and leaves the earlier file as it was.
TEST_P(SquatterTest, NameTakenBeforehand) {
    const Squatter& c = GetParam();
    std::ofstream(test::kListingFile, std::ios::binary) << kEarlier;
    std::ofstream("elsewhere.txt", std::ios::binary) << "fremd";
    Sim().services = test::NumberedServices(3);
    CreateWindow();
    // Each save's first name from the same bits.
    int calls = 0;
    sim::GetFiles().random = [&calls](unsigned char* bytes, size_t count) {
        std::fill(bytes, bytes + count, static_cast<unsigned char>(calls++ == 0 ? 0x5A : 0x6B));
    };
    // Learnt from a first save, then planted for the next one.
    ClickSave();
    ASSERT_EQ(Created().size(), 1u);
    const std::string name = Created()[0];
    std::ofstream(test::kListingFile, std::ios::binary) << kEarlier;
    c.plant(name);
    calls = 0;
    const std::set<std::string> before = OtherEntries();
    const int deletes = sim::GetFiles().Calls(FileCall::DeleteFile);

    ClickSave();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{kCannotWrite});
    EXPECT_EQ(Listing(), kEarlier);
    EXPECT_EQ(OtherEntries(), before);
    EXPECT_EQ(test::ReadFile("elsewhere.txt"), "fremd");
    EXPECT_EQ(sim::GetFiles().Calls(FileCall::DeleteFile), deletes);
    std::error_code ignored;
    fs::remove_all(name, ignored);
}

std::vector<Squatter> Squatters() {
    std::vector<Squatter> squatters = {
        {"a folder", [](const std::string& name) { fs::create_directory(name); }},
    };
#ifndef _WIN32
    squatters.push_back({"a link to another file", [](const std::string& name) {
                             fs::create_symlink(fs::absolute("elsewhere.txt"), name);
                         }});
    squatters.push_back({"a dangling link", [](const std::string& name) {
                             fs::create_symlink(fs::absolute("nowhere.txt"), name);
                         }});
#endif
    return squatters;
}

INSTANTIATE_TEST_SUITE_P(Save, SquatterTest, testing::ValuesIn(Squatters()), test::CaseName());

struct System {
    const char* name;
    bool renameReplacesReadOnly;
};

void PrintTo(const System& c, std::ostream* out) {
    *out << c.name;
}

class ReadOnlyTest : public SaveCommandTest, public testing::WithParamInterface<System> {};

// A read-only c:\dienste.txt is not replaced, also where the system's rename would replace
// it (Wine's): the box, the file as it was, no new file left; writable again, it is replaced.
TEST_P(ReadOnlyTest, ReadOnlyFileStays) {
    sim::GetFiles().renameReplacesReadOnly = GetParam().renameReplacesReadOnly;
    std::ofstream(test::kListingFile, std::ios::binary) << kEarlier;
    fs::permissions(test::kListingFile,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Sim().services = test::NumberedServices(3);
    CreateWindow();
    const std::set<std::string> before = OtherEntries();

    ClickSave();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{kCannotWrite});
    EXPECT_EQ(Listing(), kEarlier);
    EXPECT_EQ(OtherEntries(), before);
    // Refused by the program itself, before any rename.
    EXPECT_EQ(sim::GetFiles().Calls(FileCall::MoveFileEx), 0);

    fs::permissions(test::kListingFile, fs::perms::owner_write, fs::perm_options::add);
    Screen().messageBoxes.clear();
    ClickSave();
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Listing(), test::ListingOf(test::RowsOf(Sim().services)));
}

INSTANTIATE_TEST_SUITE_P(Save, ReadOnlyTest,
                         testing::Values(System{"a rename that refuses it, as on Windows", false},
                                         System{"a rename that replaces it, as under Wine", true}),
                         test::CaseName());

} // namespace

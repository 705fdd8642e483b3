#pragma once
// Shared pieces of the unit tests: a fixture that gives every test a fresh application and a
// fresh service manager, readers for the list and the listing file, and the expected line
// layout, written out independently of the program.
#include "dienste.h"
#include "headless.h"
#include "service_rows.h"
#include "sim_scm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// The program's listing file: on Linux a relative name, a file of that literal name in the
// current directory; on Windows the file in the root of drive C:.
inline constexpr char kListingFile[] = "c:\\dienste.txt";

struct Row {
    std::string display;
    std::string name;
    std::string status;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* out);

struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
    bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* out);

// A Win32 service of the simulated manager.
sim::Service Service(std::string name, std::string display, DWORD state = SERVICE_STOPPED);

// `count` Win32 services "svc01", "svc02", ... with display names of their own and mixed
// states.
std::vector<sim::Service> NumberedServices(int count);

// The listing file's bytes for these rows (ListingBytes, service_rows.h).
std::string ListingOf(const std::vector<Row>& rows);
// The rows that the Win32 services of `services` should give, in their order.
std::vector<Row> RowsOf(const std::vector<sim::Service>& services);

std::vector<Row> ListRows(const TfrmDienste& form);
std::vector<Box> Boxes();
std::string ReadFile(const std::filesystem::path& path);

// Runs in a fresh temporary directory and returns to the previous one afterwards, with no
// listing file left behind.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
    std::filesystem::path kept_;
};

// A test name made of a description: its words run together, each capitalised, anything but
// ASCII letters and digits dropped ("a full disk, one line" gives "AFullDiskOneLine").
std::string TestName(const std::string& description);

// Names each case of a parameterised test by what PrintTo writes for it.
struct CaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return TestName(testing::PrintToString(info.param));
    }
};

// A fresh application, headless peer, service manager and folder for each of the many cases
// that one test makes up itself, as a test of its own would get them; cleared at its end.
class FreshProgram {
public:
    FreshProgram();
    ~FreshProgram();
    FreshProgram(const FreshProgram&) = delete;
    FreshProgram& operator=(const FreshProgram&) = delete;

private:
    TempDir dir_;
};

// Fresh application, headless peer and service manager for every test.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    sim::Manager& Sim() { return sim::Get(); }
    headless::State& Screen() { return headless::Get(); }
    // Makes the enumeration fail the test instead of hanging when it asks more than `limit`
    // times.
    void LimitEnumerationCalls(int limit);
    // Builds the main window as the program entry does.
    TfrmDienste& CreateWindow();
    TfrmDienste& Window() { return *frmDienste; }
    // Selects the row of the list, as a click on it does.
    void SelectRow(int index);
    // A click of the save button.
    void ClickSave();
    // The bytes of the listing file in the current directory.
    std::string Listing() const;
};

} // namespace test

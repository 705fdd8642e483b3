#include "test_support.h"

#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test {

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{\"" << Printable(row.display) << "\", \"" << Printable(row.name) << "\", \""
         << Printable(row.status) << "\"}";
}

void PrintTo(const Box& box, std::ostream* out) {
    *out << "{\"" << Printable(box.text) << "\", \"" << Printable(box.caption) << "\", "
         << box.flags << "}";
}

sim::Service Service(std::string name, std::string display, DWORD state) {
    sim::Service service;
    service.name = std::move(name);
    service.displayName = std::move(display);
    service.state = state;
    return service;
}

std::vector<sim::Service> NumberedServices(int count) {
    static constexpr DWORD kStates[] = {SERVICE_RUNNING, SERVICE_STOPPED, SERVICE_PAUSED};
    std::vector<sim::Service> services;
    for (int i = 1; i <= count; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        services.push_back(Service("svc" + number, "Dienst " + number, kStates[i % 3]));
    }
    return services;
}

std::string ListingOf(const std::vector<Row>& rows) {
    std::string listing;
    for (const Row& row : rows)
        listing += ListingBytes({{row.display, row.name, row.status}});
    return listing;
}

std::vector<Row> RowsOf(const std::vector<sim::Service>& services) {
    std::vector<Row> rows;
    for (const sim::Service& service : services)
        if (service.type & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS))
            rows.push_back({service.displayName, service.name, StatusWord(service.state)});
    return rows;
}

std::string TestName(const std::string& description) {
    std::string name;
    bool wordStart = true;
    for (const char c : description) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}

std::vector<Row> ListRows(const TfrmDienste& form) {
    std::vector<Row> rows;
    const TListItems& items = *form.LstDienste->Items;
    for (int i = 0; i < items.Count(); ++i) {
        const TListItem& item = *items[i];
        const TSubItems& cells = *item.SubItems();
        EXPECT_EQ(cells.Count(), 2) << "row " << i;
        rows.push_back({item.Caption(), cells.Count() > 0 ? cells[0] : "<none>",
                        cells.Count() > 1 ? cells[1] : "<none>"});
    }
    return rows;
}

std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const auto& shown : headless::Get().messageBoxes)
        boxes.push_back({shown.text, shown.caption, shown.flags});
    return boxes;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << path;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
    namespace fs = std::filesystem;
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("dienste-test-" + std::to_string(random()));
        if (fs::create_directory(candidate))
            path_ = candidate;
        else if (attempt == 100)
            throw std::runtime_error("no temporary directory");
    }
    fs::current_path(path_);
    // On Windows the listing file's name is absolute, the root of drive C:, so the fresh
    // directory does not make it fresh: a file found there is kept aside and put back.
    if (fs::exists(kListingFile)) {
        kept_ = fs::path(kListingFile).concat(".kept-" + path_.filename().string());
        fs::rename(kListingFile, kept_);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(kListingFile, ignored);
    if (!kept_.empty())
        std::filesystem::rename(kept_, kListingFile, ignored);
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

namespace {

void ResetProgram() {
    // The fresh application destroys the forms of the old one.
    headless::Reset();
    frmDienste = nullptr;
    sim::Reset();
}

} // namespace

FreshProgram::FreshProgram() {
    ResetProgram();
}

FreshProgram::~FreshProgram() {
    ResetProgram();
}

void ProgramTest::SetUp() {
    ResetProgram();
}

void ProgramTest::TearDown() {
    ResetProgram();
}

void ProgramTest::LimitEnumerationCalls(int limit) {
    sim::Get().onCall = [limit](sim::Call call) {
        if (call == sim::Call::EnumServicesStatus &&
            sim::Get().Calls(sim::Call::EnumServicesStatus) > limit)
            throw std::runtime_error("the enumeration does not end");
    };
}

TfrmDienste& ProgramTest::CreateWindow() {
    Application->CreateForm(frmDienste);
    return *frmDienste;
}

void ProgramTest::SelectRow(int index) {
    Window().LstDienste->SelectionChangedTo(index);
    ASSERT_NE(Window().LstDienste->Selected(), nullptr) << "no row " << index;
}

void ProgramTest::ClickSave() {
    Window().cmdSpeichern->Click();
}

std::string ProgramTest::Listing() const {
    return ReadFile(kListingFile);
}

} // namespace test

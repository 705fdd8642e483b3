// The enumeration at start-up: batches, the buffer's limits, and what a failing or
// misbehaving manager leads to.
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using test::Box;
using test::Row;

const Box kNoAccess{"Zugriff auf Dienstdatenbank nicht m\xF6glich!", "Fehler!", 0};

Box ErrorNumber(DWORD error) {
    return {std::to_string(error), "Fehler!", 0};
}

std::vector<Row> FirstRows(const std::vector<sim::Service>& services, size_t count) {
    std::vector<Row> rows = test::RowsOf(services);
    rows.resize(std::min(count, rows.size()));
    return rows;
}

class EnumerationTest : public test::ProgramTest {};

TEST_F(EnumerationTest, OneBatchListsEveryWin32ServiceInAnyState) {
    sim::Service shared = test::Service("shared", "Gemeinsamer Prozess", SERVICE_RUNNING);
    shared.type = SERVICE_WIN32_SHARE_PROCESS;
    sim::Service driver = test::Service("drv", "Ein Treiber", SERVICE_RUNNING);
    driver.type = SERVICE_KERNEL_DRIVER;
    sim::Service fileSystem = test::Service("fsd", "Dateisystem", SERVICE_STOPPED);
    fileSystem.type = SERVICE_FILE_SYSTEM_DRIVER;
    Sim().services = {test::Service("Spooler", "Druckwarteschlange", SERVICE_RUNNING),
                      driver,
                      test::Service("w32time", "Windows-Zeitgeber", SERVICE_STOPPED),
                      shared,
                      fileSystem,
                      test::Service("pend", "Startet gerade", SERVICE_START_PENDING)};

    CreateWindow();

    const std::vector<Row> expected{{"Druckwarteschlange", "Spooler", "l\xE4uft"},
                                    {"Windows-Zeitgeber", "w32time", "gestoppt"},
                                    {"Gemeinsamer Prozess", "shared", "l\xE4uft"},
                                    {"Startet gerade", "pend", "unbekannt"}};
    EXPECT_EQ(test::ListRows(Window()), expected);
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), 1);
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_FALSE(Application->Terminated());
}

struct NoServiceCase {
    const char* name;
    std::vector<sim::Service> services;
};

void PrintTo(const NoServiceCase& c, std::ostream* out) {
    *out << c.name;
}

class NoServiceTest : public EnumerationTest, public testing::WithParamInterface<NoServiceCase> {};

TEST_P(NoServiceTest, NoRowAndNoBox) {
    Sim().services = GetParam().services;
    CreateWindow();
    EXPECT_EQ(Window().LstDienste->Items->Count(), 0);
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), 1);
    EXPECT_FALSE(Application->Terminated());
}

std::vector<sim::Service> DriverOnly() {
    sim::Service driver = test::Service("drv", "Treiber");
    driver.type = SERVICE_KERNEL_DRIVER;
    return {driver};
}

INSTANTIATE_TEST_SUITE_P(Enumeration, NoServiceTest,
                         testing::Values(NoServiceCase{"empty database", {}},
                                         NoServiceCase{"drivers only", DriverOnly()}),
                         test::CaseName());

struct BatchCase {
    int services;
    DWORD perCall; // 0: as many as fit
    size_t nameLength;
    int calls;
};

void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.services << " services, ";
    if (c.perCall)
        *out << c.perCall << " per call";
    else
        *out << "as many as fit";
    *out << ", names of " << c.nameLength;
}

class SeveralBatchesTest : public EnumerationTest, public testing::WithParamInterface<BatchCase> {};

// Every service exactly once, in the order of delivery, however the manager splits them.
TEST_P(SeveralBatchesTest, EveryServiceOnceInOrder) {
    const BatchCase& c = GetParam();
    for (int i = 0; i < c.services; ++i) {
        std::string key = "k" + std::to_string(i);
        key.resize(c.nameLength, 'k');
        std::string display = "D" + std::to_string(i);
        display.resize(c.nameLength, 'd');
        Sim().services.push_back(
            test::Service(key, display, i % 2 ? SERVICE_RUNNING : SERVICE_STOPPED));
    }
    if (c.perCall)
        Sim().recordsPerCall = [perCall = c.perCall](int) { return perCall; };
    LimitEnumerationCalls(10 * c.services + 10);

    CreateWindow();

    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), c.calls);
    EXPECT_TRUE(test::Boxes().empty());
    test::TempDir dir;
    ClickSave();
    EXPECT_EQ(Listing(), test::ListingOf(test::RowsOf(Sim().services)));
}

INSTANTIATE_TEST_SUITE_P(Enumeration, SeveralBatchesTest,
                         testing::Values(BatchCase{5, 1, 8, 5}, BatchCase{6, 2, 8, 3},
                                         BatchCase{7, 3, 8, 3}, BatchCase{10, 10, 8, 1},
                                         BatchCase{11, 10, 8, 2}, BatchCase{2, 1, 8, 2},
                                         BatchCase{1, 1, 8, 1}, BatchCase{800, 0, 200, 3},
                                         BatchCase{1200, 0, 200, 4}, BatchCase{1200, 250, 200, 5}),
                         test::CaseName());

struct FullBufferCase {
    const char* name;
    size_t extraBytes;
    int calls;
};

void PrintTo(const FullBufferCase& c, std::ostream* out) {
    *out << c.name;
}

class FullBufferTest : public EnumerationTest,
                       public testing::WithParamInterface<FullBufferCase> {};

// Records and names together take exactly the whole buffer: the last name ends with the last
// byte. One byte more and the manager needs a second call.
TEST_P(FullBufferTest, FilledToTheLastByte) {
    constexpr int kServices = 1024;
    constexpr size_t kNameLength = 47; // 48 + 2 * (47 + 1) = 144 bytes a service
    static_assert(kServices * (sizeof(ENUM_SERVICE_STATUSA) + 2 * (kNameLength + 1)) ==
                  TfrmDienste::kPufferGroesse);
    const FullBufferCase& c = GetParam();
    for (int i = 0; i < kServices; ++i) {
        std::string key = "K" + std::to_string(i);
        key.resize(kNameLength, '_');
        std::string display = "Anzeige " + std::to_string(i);
        display.resize(kNameLength, '.');
        Sim().services.push_back(
            test::Service(key, display, i % 2 ? SERVICE_RUNNING : SERVICE_STOPPED));
    }
    Sim().services.back().displayName += std::string(c.extraBytes, '+');
    LimitEnumerationCalls(10);

    CreateWindow();

    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), c.calls);
    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
    EXPECT_TRUE(test::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Enumeration, FullBufferTest,
                         testing::Values(FullBufferCase{"exactly full", 0, 1},
                                         FullBufferCase{"one byte over", 1, 2}),
                         test::CaseName());

class ClosedManagerTest : public EnumerationTest, public testing::WithParamInterface<DWORD> {};

TEST_P(ClosedManagerTest, EndsTheProgram) {
    Sim().services = test::NumberedServices(3);
    Sim().failures = {{sim::Call::OpenSCManager, 1, GetParam()}};

    CreateWindow();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{kNoAccess});
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), 0);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Window().LstDienste->Items->Count(), 0);
    EXPECT_EQ(Window().hSCManager, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Enumeration, ClosedManagerTest, testing::Values(5u, 1u, 6u),
                         [](const testing::TestParamInfo<DWORD>& instance) {
                             return "Error" + std::to_string(instance.param);
                         });

struct FailedCallCase {
    int failingCall;
    DWORD error;
    DWORD bytesNeeded;
    DWORD returned;
};

void PrintTo(const FailedCallCase& c, std::ostream* out) {
    *out << "call " << c.failingCall << " fails with " << c.error << ", bytes needed "
         << c.bytesNeeded << ", returned " << c.returned;
}

class FailedCallTest : public EnumerationTest,
                       public testing::WithParamInterface<FailedCallCase> {};

// A failing call shows its error number and ends the enumeration; rows of earlier batches
// stay, records of the failed call are not output, and the program runs on.
TEST_P(FailedCallTest, ShowsItsNumberAndKeepsEarlierRows) {
    const FailedCallCase& c = GetParam();
    Sim().services = test::NumberedServices(6);
    Sim().recordsPerCall = [](int) { return DWORD{2}; };
    Sim().failures = {
        {sim::Call::EnumServicesStatus, c.failingCall, c.error, c.bytesNeeded, c.returned}};
    LimitEnumerationCalls(20);

    CreateWindow();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorNumber(c.error)});
    EXPECT_EQ(test::ListRows(Window()),
              FirstRows(Sim().services, 2 * static_cast<size_t>(c.failingCall - 1)));
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), c.failingCall);
    EXPECT_FALSE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Enumeration, FailedCallTest,
                         testing::Values(FailedCallCase{1, 5, 100, 0}, FailedCallCase{2, 5, 100, 0},
                                         FailedCallCase{2, 5, 0, 0}, FailedCallCase{3, 5, 4096, 0},
                                         FailedCallCase{2, 6, 0, 0}, FailedCallCase{2, 87, 10, 0},
                                         FailedCallCase{2, 122, 0, 0},
                                         FailedCallCase{3, 1053, 1, 0},
                                         // The failed call claims records, but the buffer still
                                         // holds the previous batch.
                                         FailedCallCase{2, 5, 100, 2}, FailedCallCase{3, 122, 0, 2},
                                         FailedCallCase{1, 5, 100, 1},
                                         FailedCallCase{1, 122, 0, 3}),
                         test::CaseName());

struct MoreDataCase {
    const char* name;
    int failingCall; // 0: the manager itself never advances
    DWORD returned;
};

void PrintTo(const MoreDataCase& c, std::ostream* out) {
    *out << c.name;
}

class MoreDataTest : public EnumerationTest, public testing::WithParamInterface<MoreDataCase> {};

// "More data" without moving on: asking again would give the same answer for ever.
TEST_P(MoreDataTest, WithoutProgressEndsWithItsNumber) {
    const MoreDataCase& c = GetParam();
    size_t rowsBefore = 0;
    if (c.failingCall == 0) {
        // Far more than one buffer holds, with names up to the limit.
        for (int i = 0; i < 700; ++i)
            Sim().services.push_back(test::Service(std::string(250, 'a') + std::to_string(i),
                                                   std::string(250, 'b') + std::to_string(i)));
        Sim().staleMoreData = true;
    } else {
        Sim().services = test::NumberedServices(6);
        Sim().recordsPerCall = [](int) { return DWORD{2}; };
        Sim().failures = {
            {sim::Call::EnumServicesStatus, c.failingCall, ERROR_MORE_DATA, 500, c.returned}};
        rowsBefore = 2 * static_cast<size_t>(c.failingCall - 1);
    }
    LimitEnumerationCalls(20);

    CreateWindow();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorNumber(234)});
    EXPECT_EQ(test::ListRows(Window()), FirstRows(Sim().services, rowsBefore));
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), std::max(c.failingCall, 1));
    EXPECT_FALSE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Enumeration, MoreDataTest,
                         testing::Values(MoreDataCase{"stale manager", 0, 0},
                                         MoreDataCase{"first call", 1, 0},
                                         MoreDataCase{"first call claims records", 1, 3},
                                         MoreDataCase{"after a good batch", 2, 0},
                                         MoreDataCase{"after a good batch, claims records", 2, 2},
                                         MoreDataCase{"after two good batches", 3, 1}),
                         test::CaseName());

struct ResumeCase {
    const char* name;
    std::vector<DWORD> reported; // per call, cycled; empty: the manager's own
    std::vector<size_t> listed;  // the services in the list; a leap skips some
    bool box;
};

void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.name;
}

class ResumeHandleTest : public EnumerationTest, public testing::WithParamInterface<ResumeCase> {};

// The resume handle must grow from batch to batch: a manager that keeps it or moves it back
// would hand out the same batches for ever. The enumeration ends with "more data" as its
// number and keeps the rows of the batches before.
TEST_P(ResumeHandleTest, MustGrow) {
    const ResumeCase& c = GetParam();
    Sim().services = test::NumberedServices(10);
    Sim().recordsPerCall = [](int) { return DWORD{2}; };
    if (!c.reported.empty())
        Sim().resumeHandles = [reported = c.reported](int call, DWORD) {
            return reported[static_cast<size_t>(call) % reported.size()];
        };
    LimitEnumerationCalls(20);

    CreateWindow();

    const std::vector<test::Row> all = test::RowsOf(Sim().services);
    std::vector<test::Row> expected;
    for (const size_t service : c.listed)
        expected.push_back(all[service]);
    EXPECT_EQ(test::ListRows(Window()), expected);
    EXPECT_EQ(test::Boxes(), c.box ? std::vector<Box>{ErrorNumber(234)} : std::vector<Box>{});
    EXPECT_FALSE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Enumeration, ResumeHandleTest,
    testing::Values(ResumeCase{"grows", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
                    ResumeCase{"grows by leaps", {2, 5, 9}, {0, 1, 2, 3, 5, 6, 9}, false},
                    ResumeCase{"stays after the first batch", {2, 2}, {0, 1}, true},
                    ResumeCase{"stays at once", {0}, {}, true},
                    ResumeCase{"moves back and forth", {3, 1, 2}, {0, 1}, true},
                    ResumeCase{
                        "moves back after three batches", {2, 4, 6, 5}, {0, 1, 2, 3, 4, 5}, true}),
    test::CaseName());

// A manager that behaves like that only past one buffer still lists a small database.
TEST_F(EnumerationTest, StaleManagerListsWhatFitsInOneCall) {
    Sim().services = test::NumberedServices(40);
    Sim().staleMoreData = true;
    CreateWindow();
    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
    EXPECT_TRUE(test::Boxes().empty());
}

struct PerCallCase {
    const char* name;
    DWORD perCall; // 0: as many as fit
};

void PrintTo(const PerCallCase& c, std::ostream* out) {
    *out << c.name;
}

class LastErrorTest : public EnumerationTest, public testing::WithParamInterface<PerCallCase> {};

// Some managers leave "more data" as the last error after a successful last call: the result
// decides, not the error.
TEST_P(LastErrorTest, SuccessIsJudgedByTheResult) {
    const DWORD perCall = GetParam().perCall;
    Sim().services = test::NumberedServices(5);
    if (perCall)
        Sim().recordsPerCall = [perCall](int) { return perCall; };
    Sim().onBatch = [](ENUM_SERVICE_STATUSA*, DWORD, DWORD*) {
        sim::Get().lastError = ERROR_MORE_DATA;
    };
    LimitEnumerationCalls(10);
    CreateWindow();
    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
    EXPECT_TRUE(test::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Enumeration, LastErrorTest,
                         testing::Values(PerCallCase{"as many as fit", 0},
                                         PerCallCase{"two per call", 2}),
                         test::CaseName());

char outside[] = "ausserhalb";

struct Damage {
    const char* name;
    void (*apply)(ENUM_SERVICE_STATUSA* records, DWORD size, DWORD* count);
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

const Damage kDamages[] = {
    {"null key name", [](ENUM_SERVICE_STATUSA* r, DWORD, DWORD*) { r[0].lpServiceName = nullptr; }},
    {"null display name of the last record",
     [](ENUM_SERVICE_STATUSA* r, DWORD, DWORD* n) { r[*n - 1].lpDisplayName = nullptr; }},
    {"display name outside the buffer",
     [](ENUM_SERVICE_STATUSA* r, DWORD, DWORD*) { r[0].lpDisplayName = outside; }},
    {"key name inside the records",
     [](ENUM_SERVICE_STATUSA* r, DWORD, DWORD*) {
         r[1].lpServiceName = reinterpret_cast<char*>(&r[0].ServiceStatus);
     }},
    {"key name just past the buffer",
     [](ENUM_SERVICE_STATUSA* r, DWORD size, DWORD*) {
         r[0].lpServiceName = reinterpret_cast<char*>(r) + size;
     }},
    {"key name just before the buffer",
     [](ENUM_SERVICE_STATUSA* r, DWORD, DWORD*) {
         r[0].lpServiceName = reinterpret_cast<char*>(r) - 1;
     }},
    {"last name without its terminating zero",
     [](ENUM_SERVICE_STATUSA* r, DWORD size, DWORD*) {
         reinterpret_cast<char*>(r)[size - 1] = 'x';
     }},
    {"one record more than written", [](ENUM_SERVICE_STATUSA*, DWORD, DWORD* n) { ++*n; }},
    {"records filling the whole buffer",
     [](ENUM_SERVICE_STATUSA*, DWORD size, DWORD* n) {
         *n = static_cast<DWORD>(size / sizeof(ENUM_SERVICE_STATUSA));
     }},
    {"more records than the buffer holds",
     [](ENUM_SERVICE_STATUSA*, DWORD, DWORD* n) { *n = 4000; }},
    {"count near the top of the range",
     [](ENUM_SERVICE_STATUSA*, DWORD, DWORD* n) { *n = 0xFFFFFFFF; }},
};

// Batches 1 and 2 end in "more data", batch 3 is the last one.
struct Batch {
    int number;
};

void PrintTo(const Batch& batch, std::ostream* out) {
    *out << "in batch " << batch.number;
}

class BrokenBatchTest : public EnumerationTest,
                        public testing::WithParamInterface<std::tuple<Damage, Batch>> {};

// A batch whose count or name pointers do not describe names inside the buffer is never
// output: the program shows 13 (invalid data) and keeps the rows of earlier batches.
TEST_P(BrokenBatchTest, IsNotOutput) {
    const auto& [damage, batch] = GetParam();
    Sim().services = test::NumberedServices(6);
    Sim().recordsPerCall = [](int) { return DWORD{2}; };
    Sim().onBatch = [damage, brokenBatch = batch.number](ENUM_SERVICE_STATUSA* records, DWORD size,
                                                         DWORD* count) {
        if (sim::Get().Calls(sim::Call::EnumServicesStatus) == brokenBatch)
            damage.apply(records, size, count);
    };
    LimitEnumerationCalls(20);

    CreateWindow();

    EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorNumber(ERROR_INVALID_DATA)});
    EXPECT_EQ(test::ListRows(Window()),
              FirstRows(Sim().services, 2 * static_cast<size_t>(batch.number - 1)));
    EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), batch.number);
}

INSTANTIATE_TEST_SUITE_P(Enumeration, BrokenBatchTest,
                         testing::Combine(testing::ValuesIn(kDamages),
                                          testing::Values(Batch{1}, Batch{2}, Batch{3})),
                         test::CaseName());

// Names may lie anywhere behind the records, not only where this manager packs them.
TEST_F(EnumerationTest, NamesRightBehindTheRecordsAreSound) {
    Sim().services = test::NumberedServices(3);
    Sim().onBatch = [](ENUM_SERVICE_STATUSA* records, DWORD, DWORD* count) {
        // Move the first record's key name to the first byte behind the last record.
        char* target = reinterpret_cast<char*>(records + *count);
        std::strcpy(target, records[0].lpServiceName);
        records[0].lpServiceName = target;
    };
    CreateWindow();
    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
    EXPECT_TRUE(test::Boxes().empty());
}

} // namespace

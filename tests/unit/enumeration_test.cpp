// The enumeration at start-up: batches, the buffer's limits, and what a failing or
// misbehaving manager leads to.
#include "test_support.h"

#include <cstring>
#include <string>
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

TEST_F(EnumerationTest, NoServiceGivesNoRowAndNoBox) {
    const struct {
        const char* name;
        std::vector<sim::Service> services;
    } cases[] = {
        {"empty database", {}},
        {"drivers only",
         [] {
             sim::Service driver = test::Service("drv", "Treiber");
             driver.type = SERVICE_KERNEL_DRIVER;
             return std::vector<sim::Service>{driver};
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Sim().services = c.services;
        CreateWindow();
        EXPECT_EQ(Window().LstDienste->Items->Count(), 0);
        EXPECT_TRUE(test::Boxes().empty());
        EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), 1);
        EXPECT_FALSE(Application->Terminated());
    }
}

// Every service exactly once, in the order of delivery, however the manager splits them.
TEST_F(EnumerationTest, SeveralBatchesListEveryServiceOnceInOrder) {
    const struct {
        int services;
        DWORD perCall; // 0: as many as fit
        size_t nameLength;
        int calls;
    } cases[] = {
        {5, 1, 8, 5}, {6, 2, 8, 3}, {7, 3, 8, 3},     {10, 10, 8, 1},    {11, 10, 8, 2},
        {2, 1, 8, 2}, {1, 1, 8, 1}, {800, 0, 200, 3}, {1200, 0, 200, 4}, {1200, 250, 200, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.services << " services, " << c.perCall
                                        << " per call, names of " << c.nameLength);
        SetUp();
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
}

// Records and names together take exactly the whole buffer: the last name ends with the last
// byte. One byte more and the manager needs a second call.
TEST_F(EnumerationTest, BufferFilledToTheLastByte) {
    constexpr int kServices = 1024;
    constexpr size_t kNameLength = 47; // 48 + 2 * (47 + 1) = 144 bytes a service
    static_assert(kServices * (sizeof(ENUM_SERVICE_STATUSA) + 2 * (kNameLength + 1)) ==
                  TfrmDienste::kPufferGroesse);
    const struct {
        const char* name;
        size_t extraBytes;
        int calls;
    } cases[] = {{"exactly full", 0, 1}, {"one byte over", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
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
}

TEST_F(EnumerationTest, ManagerThatCannotBeOpenedEndsTheProgram) {
    for (const DWORD error : {5u, 1u, 6u}) {
        SCOPED_TRACE(testing::Message() << "error " << error);
        SetUp();
        Sim().services = test::NumberedServices(3);
        Sim().failures = {{sim::Call::OpenSCManager, 1, error}};

        CreateWindow();

        EXPECT_EQ(test::Boxes(), std::vector<Box>{kNoAccess});
        EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), 0);
        EXPECT_TRUE(Application->Terminated());
        EXPECT_EQ(Window().LstDienste->Items->Count(), 0);
        EXPECT_EQ(Window().hSCManager, nullptr);
    }
}

// A failing call shows its error number and ends the enumeration; rows of earlier batches
// stay, records of the failed call are not output, and the program runs on.
TEST_F(EnumerationTest, FailedCallShowsItsNumberAndKeepsEarlierRows) {
    const struct {
        int failingCall;
        DWORD error;
        DWORD bytesNeeded;
        DWORD returned;
    } cases[] = {
        {1, 5, 100, 0},
        {2, 5, 100, 0},
        {2, 5, 0, 0},
        {3, 5, 4096, 0},
        {2, 6, 0, 0},
        {2, 87, 10, 0},
        {2, 122, 0, 0},
        {3, 1053, 1, 0},
        // The failed call claims records, but the buffer still holds the previous batch.
        {2, 5, 100, 2},
        {3, 122, 0, 2},
        {1, 5, 100, 1},
        {1, 122, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "call " << c.failingCall << " fails with " << c.error << ", bytes needed "
                     << c.bytesNeeded << ", returned " << c.returned);
        SetUp();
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
}

// "More data" without moving on: asking again would give the same answer for ever.
TEST_F(EnumerationTest, MoreDataWithoutProgressEndsWithItsNumber) {
    const struct {
        const char* name;
        int failingCall; // 0: the manager itself never advances
        DWORD returned;
    } cases[] = {
        {"stale manager", 0, 0},
        {"first call", 1, 0},
        {"first call claims records", 1, 3},
        {"after a good batch", 2, 0},
        {"after a good batch, claims records", 2, 2},
        {"after two good batches", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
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
}

// The resume handle must grow from batch to batch: a manager that keeps it or moves it back
// would hand out the same batches for ever. The enumeration ends with "more data" as its
// number and keeps the rows of the batches before.
TEST_F(EnumerationTest, ResumeHandleMustGrow) {
    const struct {
        const char* name;
        std::vector<DWORD> reported; // per call, cycled; empty: the manager's own
        std::vector<size_t> listed;  // the services in the list; a leap skips some
        bool box;
    } cases[] = {
        {"grows", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"grows by leaps", {2, 5, 9}, {0, 1, 2, 3, 5, 6, 9}, false},
        {"stays after the first batch", {2, 2}, {0, 1}, true},
        {"stays at once", {0}, {}, true},
        {"moves back and forth", {3, 1, 2}, {0, 1}, true},
        {"moves back after three batches", {2, 4, 6, 5}, {0, 1, 2, 3, 4, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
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
}

// A manager that behaves like that only past one buffer still lists a small database.
TEST_F(EnumerationTest, StaleManagerListsWhatFitsInOneCall) {
    Sim().services = test::NumberedServices(40);
    Sim().staleMoreData = true;
    CreateWindow();
    EXPECT_EQ(test::ListRows(Window()), test::RowsOf(Sim().services));
    EXPECT_TRUE(test::Boxes().empty());
}

// Some managers leave "more data" as the last error after a successful last call: the result
// decides, not the error.
TEST_F(EnumerationTest, SuccessIsJudgedByTheResultNotTheLastError) {
    for (const DWORD perCall : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << perCall << " per call");
        SetUp();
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
}

// A batch whose count or name pointers do not describe names inside the buffer is never
// output: the program shows 13 (invalid data) and keeps the rows of earlier batches.
TEST_F(EnumerationTest, BrokenBatchIsNotOutput) {
    static char outside[] = "ausserhalb";
    using Damage = void (*)(ENUM_SERVICE_STATUSA * records, DWORD size, DWORD * count);
    const struct {
        const char* name;
        Damage damage;
    } damages[] = {
        {"null key name",
         [](ENUM_SERVICE_STATUSA* r, DWORD, DWORD*) { r[0].lpServiceName = nullptr; }},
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
             *n = size / sizeof(ENUM_SERVICE_STATUSA);
         }},
        {"more records than the buffer holds",
         [](ENUM_SERVICE_STATUSA*, DWORD, DWORD* n) { *n = 4000; }},
        {"count near the top of the range",
         [](ENUM_SERVICE_STATUSA*, DWORD, DWORD* n) { *n = 0xFFFFFFFF; }},
    };
    for (const auto& damage : damages) {
        // Batches 1 and 2 end in "more data", batch 3 is the last one.
        for (const int brokenBatch : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << damage.name << " in batch " << brokenBatch);
            SetUp();
            Sim().services = test::NumberedServices(6);
            Sim().recordsPerCall = [](int) { return DWORD{2}; };
            Sim().onBatch = [&damage, brokenBatch](ENUM_SERVICE_STATUSA* records, DWORD size,
                                                   DWORD* count) {
                if (sim::Get().Calls(sim::Call::EnumServicesStatus) == brokenBatch)
                    damage.damage(records, size, count);
            };
            LimitEnumerationCalls(20);

            CreateWindow();

            EXPECT_EQ(test::Boxes(), std::vector<Box>{ErrorNumber(ERROR_INVALID_DATA)});
            EXPECT_EQ(test::ListRows(Window()),
                      FirstRows(Sim().services, 2 * static_cast<size_t>(brokenBatch - 1)));
            EXPECT_EQ(Sim().Calls(sim::Call::EnumServicesStatus), brokenBatch);
        }
    }
}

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

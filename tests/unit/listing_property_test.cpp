// Random service databases, delivered in batches of random size: every Win32 service is
// listed exactly once in delivery order, and the saved file says line for line what the list
// shows, in the fixed-width layout.
#include "test_support.h"

#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using test::Row;

class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // The remainder is below `bound`, so it fits the narrower type.
    std::uint32_t Below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(engine_() % bound);
    }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }

private:
    std::mt19937 engine_;
};

// 1 to 256 bytes: printable ASCII, '%', bytes 0x80-0xFF and a few control bytes. No zero byte
// (it ends a name) and no CR or LF (they would split a line of the file).
std::string RandomName(Random& random) {
    size_t length = 0;
    switch (random.Below(3)) {
    case 0:
        length = 1 + random.Below(20);
        break;
    case 1:
        length = 1 + random.Below(256);
        break;
    default:
        length = 200 + random.Below(57);
        break;
    }
    static constexpr char kControl[] = {'\x01', '\t', '\x1B', '\x7F'};
    std::string name;
    while (name.size() < length) {
        const std::uint32_t kind = random.Below(10);
        if (kind < 6)
            name += static_cast<char>(0x20 + random.Below(0x5F));
        else if (kind == 6)
            name += '%';
        else if (kind < 9)
            name += static_cast<char>(0x80 + random.Below(0x80));
        else
            name += kControl[random.Below(sizeof kControl)];
    }
    return name;
}

// Key names are unique as the manager compares them: ASCII letters without case.
std::string KeyOf(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::vector<sim::Service> RandomDatabase(Random& random) {
    size_t count = 0;
    switch (random.Below(4)) {
    case 0:
        count = random.Below(5);
        break;
    case 1:
        count = random.Below(60);
        break;
    default:
        // Enough long names to need several buffers.
        count = 300 + random.Below(1200);
        break;
    }
    static constexpr DWORD kStates[] = {1, 4, 2, 3, 5, 6, 7, 0, 99};
    static constexpr DWORD kTypes[] = {SERVICE_WIN32_OWN_PROCESS, SERVICE_WIN32_SHARE_PROCESS};
    static constexpr DWORD kDrivers[] = {SERVICE_KERNEL_DRIVER, SERVICE_FILE_SYSTEM_DRIVER};
    std::set<std::string> keys;
    std::vector<sim::Service> services;
    while (services.size() < count) {
        sim::Service service;
        service.name = RandomName(random);
        if (!keys.insert(KeyOf(service.name)).second)
            continue;
        service.displayName = random.OneIn(3) ? service.name : RandomName(random);
        service.state = kStates[random.Below(static_cast<std::uint32_t>(std::size(kStates)))];
        service.type = random.OneIn(20) ? kDrivers[random.Below(2)] : kTypes[random.Below(2)];
        services.push_back(std::move(service));
    }
    return services;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end + 2 - begin));
        begin = end + 2;
    }
    return lines;
}

class ListingPropertyTest : public test::ProgramTest {};

TEST_F(ListingPropertyTest, RandomDatabasesInRandomBatches) {
    constexpr std::uint32_t kSeeds = 200;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // A program of its own per seed, not a test per seed: ctest would start 200 processes.
        const test::FreshProgram fresh;
        Random random(seed);
        Sim().services = RandomDatabase(random);
        const std::uint32_t limit = 1 + random.Below(400);
        switch (random.Below(3)) {
        case 0: // as many as fit
            break;
        case 1:
            Sim().recordsPerCall = [limit](int) { return limit; };
            break;
        default:
            Sim().recordsPerCall = [seed](int call) {
                std::mt19937 perCall(seed * 7919u + static_cast<std::uint32_t>(call));
                return static_cast<DWORD>(1 + perCall() % 400);
            };
            break;
        }
        LimitEnumerationCalls(static_cast<int>(Sim().services.size()) + 2);

        CreateWindow();

        ASSERT_TRUE(test::Boxes().empty());
        const std::vector<Row> expected = test::RowsOf(Sim().services);
        const std::vector<Row> rows = test::ListRows(Window());
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i], expected[i]) << "row " << i;

        ClickSave();

        ASSERT_TRUE(test::Boxes().empty());
        EXPECT_FALSE(Window().Dateimodus);
        const std::vector<std::string> lines = SplitLines(Listing());
        ASSERT_EQ(lines.size(), rows.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const Row& row = rows[i];
            const std::string& line = lines[i];
            ASSERT_EQ(line, ListingBytes({{row.display, row.name, row.status}})) << "line " << i;
            ASSERT_GE(line.size(), 127u) << "line " << i;
        }
    }
}

} // namespace

// Entry output: the status word of each state and the bytes of a listing line.
#include "status_text.h"
#include "test_support.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using test::Row;

struct StateCase {
    DWORD state;
    const char* word;
};
// Also names the test in ctest's list, which must not change from build to build.
void PrintTo(const StateCase& c, std::ostream* out) {
    *out << "state " << c.state;
}

class StatusWordTest : public test::ProgramTest, public testing::WithParamInterface<StateCase> {
protected:
    test::TempDir dir_;
};

TEST_P(StatusWordTest, SameWordInListAndFile) {
    const StateCase& c = GetParam();
    Sim().services = {test::Service("svc", "Ein Dienst", c.state)};
    CreateWindow();
    ASSERT_EQ(test::ListRows(Window()), (std::vector<Row>{{"Ein Dienst", "svc", c.word}}));
    ClickSave();
    EXPECT_EQ(Listing(), ListingBytes({{"Ein Dienst", "svc", c.word}}));
    EXPECT_STREQ(StatusText(c.state), c.word);
}

INSTANTIATE_TEST_SUITE_P(States, StatusWordTest,
                         testing::Values(StateCase{1, "gestoppt"}, StateCase{4, "l\xE4uft"},
                                         StateCase{2, "unbekannt"}, StateCase{3, "unbekannt"},
                                         StateCase{5, "unbekannt"}, StateCase{6, "unbekannt"},
                                         StateCase{7, "unbekannt"}, StateCase{0, "unbekannt"},
                                         StateCase{99, "unbekannt"},
                                         StateCase{0xFFFFFFFF, "unbekannt"}),
                         [](const testing::TestParamInfo<StateCase>& instance) {
                             return "State" + std::to_string(instance.param.state);
                         });

std::string HighBytes() {
    std::string bytes;
    for (int c = 0x80; c <= 0xFF; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

class ListingLayoutTest : public test::ProgramTest {
protected:
    test::TempDir dir_;
};

struct LineCase {
    const char* name;
    std::string display;
    std::string key;
    DWORD state;
    std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class ListingLineTest : public ListingLayoutTest, public testing::WithParamInterface<LineCase> {};

// The fixed-width line: each field left-aligned and filled to its width, never cut.
TEST_P(ListingLineTest, ByteForByte) {
    const LineCase& c = GetParam();
    Sim().services = {test::Service(c.key, c.display, c.state)};
    CreateWindow();
    ASSERT_EQ(test::ListRows(Window()),
              (std::vector<Row>{{c.display, c.key, StatusWord(c.state)}}));
    ClickSave();
    EXPECT_EQ(Listing(), c.line);
    EXPECT_TRUE(test::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Layout, ListingLineTest,
    testing::Values(
        LineCase{"short names, running", "Dienst", "svc", SERVICE_RUNNING,
                 "Dienst" + std::string(69, ' ') + "svc" + std::string(37, ' ') +
                     "l\xE4uft     \r\n"},
        LineCase{"short names, stopped", "D", "k", SERVICE_STOPPED,
                 "D" + std::string(74, ' ') + "k" + std::string(39, ' ') + "gestoppt  \r\n"},
        LineCase{"short names, paused", "D", "k", SERVICE_PAUSED,
                 "D" + std::string(74, ' ') + "k" + std::string(39, ' ') + "unbekannt \r\n"},
        LineCase{"display name of 80 characters", std::string(80, 'A'), "key", SERVICE_RUNNING,
                 std::string(80, 'A') + "key" + std::string(37, ' ') + "l\xE4uft     \r\n"},
        LineCase{"display name of 75 characters", std::string(75, 'A'), "key", SERVICE_STOPPED,
                 std::string(75, 'A') + "key" + std::string(37, ' ') + "gestoppt  \r\n"},
        LineCase{"display name of 74 characters", std::string(74, 'A'), "key", SERVICE_STOPPED,
                 std::string(74, 'A') + " key" + std::string(37, ' ') + "gestoppt  \r\n"},
        LineCase{"key name of 40 characters", "D", std::string(40, 'k'), SERVICE_STOPPED,
                 "D" + std::string(74, ' ') + std::string(40, 'k') + "gestoppt  \r\n"},
        LineCase{"key name of 41 characters", "D", std::string(41, 'k'), SERVICE_STOPPED,
                 "D" + std::string(74, ' ') + std::string(41, 'k') + "gestoppt  \r\n"},
        LineCase{"both names of 256 characters", std::string(256, 'd'), std::string(256, 'k'),
                 SERVICE_RUNNING,
                 std::string(256, 'd') + std::string(256, 'k') + "l\xE4uft     \r\n"},
        LineCase{"percent signs", "100%s %d %n %%", "%s%n", SERVICE_STOPPED,
                 "100%s %d %n %%" + std::string(61, ' ') + "%s%n" + std::string(36, ' ') +
                     "gestoppt  \r\n"},
        LineCase{"bytes 0x80 to 0xFF", HighBytes(), "\x80\xE4\xFF", SERVICE_STOPPED,
                 HighBytes() + "\x80\xE4\xFF" + std::string(37, ' ') + "gestoppt  \r\n"},
        LineCase{"blanks kept", " vorne und hinten ", " k ", SERVICE_STOPPED,
                 " vorne und hinten " + std::string(57, ' ') + " k " + std::string(37, ' ') +
                     "gestoppt  \r\n"}),
    test::CaseName());

TEST_F(ListingLayoutTest, ShortNamesGiveLinesOf127Bytes) {
    Sim().services = {test::Service("a", "Erster", SERVICE_RUNNING),
                      test::Service("b", "Zweiter", SERVICE_STOPPED),
                      test::Service("c", "Dritter", SERVICE_STOP_PENDING)};
    CreateWindow();
    ClickSave();
    const std::string listing = Listing();
    ASSERT_EQ(listing.size(), 3u * 127);
    for (size_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(listing.substr(line * 127 + 125, 2), "\r\n");
        EXPECT_EQ(listing.substr(line * 127 + 75, 1), std::string(1, "abc"[line]));
    }
    EXPECT_EQ(listing.substr(115, 12), "l\xE4uft     \r\n");
}

} // namespace

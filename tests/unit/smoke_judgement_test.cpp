// The smoke test judges a real dienste.exe against the real service manager, where services
// change state on their own while it looks; what it lets pass and what it reports is checked
// here, where those changes can be made at will.
#include "service_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ServiceRow kAlpha{"Alpha-Dienst", "alpha", kRunningWord};
const ServiceRow kBeta{"Beta-Dienst", "beta", kStoppedWord};
const ServiceRow kGamma{"Gamma-Dienst", "gamma", kOtherStateWord};

ServiceRow WithStatus(ServiceRow row, const char* status) {
    row.status = status;
    return row;
}

TEST(SmokeJudgement, ListAgainstTwoReadingsOfTheManager) {
    const std::vector<ServiceRow> manager{kAlpha, kBeta, kGamma};
    const ServiceRow betaStarted = WithStatus(kBeta, kRunningWord);
    const ServiceRow delta{"Delta-Dienst", "delta", kStoppedWord};
    const struct {
        const char* name;
        std::vector<ServiceRow> list, before, after;
        std::string difference; // empty: the list passes
        int changed;
    } cases[] = {
        {"as the manager delivers", manager, manager, manager, "", 0},
        {"no services at all", {}, {}, {}, "", 0},
        {"a row missing",
         {kAlpha, kGamma},
         manager,
         manager,
         "the list lacks service \"Beta-Dienst\" (beta) at row 2 (the list has 2 rows, the "
         "manager delivers 3 Win32 services)",
         0},
        {"the last row missing",
         {kAlpha, kBeta},
         manager,
         manager,
         "the list lacks service \"Gamma-Dienst\" (gamma) at row 3",
         0},
        {"a row too many",
         {kAlpha, kBeta, kGamma, delta},
         manager,
         manager,
         "row 4 \"Delta-Dienst\" (delta) is not a service of the manager",
         0},
        {"two rows swapped",
         {kBeta, kAlpha, kGamma},
         manager,
         manager,
         "row 1 shows \"Beta-Dienst\" (beta), the manager delivers \"Alpha-Dienst\" (alpha)",
         0},
        {"another display name",
         {kAlpha, {"Beta", "beta", kStoppedWord}, kGamma},
         manager,
         manager,
         "row 2 shows \"Beta\" (beta), the manager delivers \"Beta-Dienst\" (beta)",
         0},
        {"a steady state shown wrong",
         {kAlpha, WithStatus(kBeta, kRunningWord), kGamma},
         manager,
         manager,
         "row 2 \"Beta-Dienst\" (beta) shows status \"l\\xE4uft\", the manager says \"gestoppt\"",
         0},
        {"a misspelt status word",
         {kAlpha, WithStatus(kBeta, "gestopt"), kGamma},
         manager,
         manager,
         "shows status \"gestopt\", the manager says \"gestoppt\"",
         0},
        {"started meanwhile, shown as before",
         manager,
         manager,
         {kAlpha, betaStarted, kGamma},
         "",
         1},
        {"started meanwhile, shown as after",
         {kAlpha, betaStarted, kGamma},
         manager,
         {kAlpha, betaStarted, kGamma},
         "",
         1},
        {"started meanwhile, shown in between",
         {kAlpha, WithStatus(kBeta, kOtherStateWord), kGamma},
         manager,
         {kAlpha, betaStarted, kGamma},
         "",
         1},
        {"started meanwhile, shown as it never was",
         {kAlpha, WithStatus(kBeta, "gestopt"), kGamma},
         manager,
         {kAlpha, betaStarted, kGamma},
         "row 2 \"Beta-Dienst\" (beta) shows status \"gestopt\", which its changing state never "
         "had",
         1},
        {"added meanwhile, listed",
         {kAlpha, kBeta, kGamma, delta},
         manager,
         {kAlpha, kBeta, kGamma, delta},
         "",
         1},
        {"added meanwhile, not yet listed",
         manager,
         manager,
         {kAlpha, kBeta, kGamma, delta},
         "",
         0},
        {"rows missing at the end",
         {kAlpha},
         manager,
         manager,
         "the list ends at row 1, before service \"Beta-Dienst\" (beta)",
         0},
        {"rows too many at the end",
         {kAlpha, kBeta, kGamma, delta, delta},
         manager,
         manager,
         "row 4 \"Delta-Dienst\" (delta) and those after it are not services of the manager",
         0},
        {"a row missing and one too many",
         {kAlpha, delta, kGamma},
         manager,
         manager,
         "row 2 shows \"Delta-Dienst\" (delta), the manager delivers \"Beta-Dienst\" (beta)",
         0},
        {"neither reading",
         {kAlpha},
         manager,
         {kAlpha, kBeta, kGamma, delta},
         "the list ends at row 1, before service \"Beta-Dienst\" (beta) (the list has 1 row, "
         "the manager delivers 4 Win32 services)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int changed = -1;
        const std::string difference = CompareWithManager(c.list, c.before, c.after, changed);
        if (c.difference.empty()) {
            EXPECT_EQ(difference, "");
            EXPECT_EQ(changed, c.changed);
        } else {
            EXPECT_NE(difference.find(c.difference), std::string::npos) << difference;
        }
    }
}

TEST(SmokeJudgement, ListingBytesAreFixedWidthLinesWithoutCutting) {
    const std::string longName(80, 'x');
    EXPECT_EQ(ListingBytes({kAlpha}), "Alpha-Dienst" + std::string(63, ' ') + "alpha" +
                                          std::string(35, ' ') + "l\xE4uft" + std::string(5, ' ') +
                                          "\r\n");
    EXPECT_EQ(ListingBytes({kAlpha, kBeta}).size(), 2u * 127u);
    EXPECT_EQ(ListingBytes({{longName, "k", kStoppedWord}}),
              longName + "k" + std::string(39, ' ') + "gestoppt  \r\n");
    EXPECT_EQ(ListingBytes({}), "");
}

TEST(SmokeJudgement, ListingFileAgainstTheExpectedLines) {
    const std::string expected = "eins\r\nzwei\r\n";
    const struct {
        const char* name;
        std::string file;
        std::string difference; // empty: the file passes
    } cases[] = {
        {"the same bytes", expected, ""},
        {"a line differs", "eins\r\nzwo\r\n",
         "c:\\dienste.txt line 2 is \"zwo\\x0D\\x0A\", expected \"zwei\\x0D\\x0A\" (11 bytes, "
         "expected 12)"},
        {"LF without CR", "eins\nzwei\n", "line 1 is \"eins\\x0A\""},
        {"a line short", "eins\r\n", "c:\\dienste.txt ends before line 2, expected \"zwei"},
        {"empty", "", "ends before line 1"},
        {"a line too many", expected + "drei\r\n",
         "c:\\dienste.txt has more than the 2 expected lines: \"drei\\x0D\\x0A\""},
        {"the last line without its end", "eins\r\nzwei", "line 2 is \"zwei\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string difference = CompareListing(c.file, expected);
        if (c.difference.empty())
            EXPECT_EQ(difference, "");
        else
            EXPECT_NE(difference.find(c.difference), std::string::npos) << difference;
    }
}

TEST(SmokeJudgement, MessagesShowEveryByte) {
    EXPECT_EQ(Printable("l\xE4uft"), "l\\xE4uft");
    EXPECT_EQ(Printable(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(Printable("c:\\dienste.txt"), "c:\\dienste.txt");
}

} // namespace

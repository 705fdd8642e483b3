// The wait for a worker's call: when serving the windows throws while the call still runs, the
// windows are served on until it returned, and only then does the exception go on.
#include "serve_until_returned.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr unsigned long long kNoLimit = TBackgroundCall::kNoLimit;

// A wait as ServeCommandWait serves it: each turn answers from the script in order ('t' the
// call returned, 'f' the limit passed, 'x' serving threw), and records the limit it was given.
struct ScriptedServe {
    std::string script;
    std::vector<unsigned long long> limits;

    bool operator()(unsigned long long limit) {
        limits.push_back(limit);
        const char turn = script.at(limits.size() - 1);
        if (turn == 'x')
            throw std::runtime_error("Wurf " + std::to_string(limits.size()));
        return turn == 't';
    }
};

TEST(ServeUntilReturnedTest, ReturnedOrTimedOutAnswersAtOnce) {
    for (const bool returned : {true, false}) {
        ScriptedServe serve{returned ? "t" : "f", {}};
        EXPECT_EQ(ServeUntilReturned(serve, 30'000), returned);
        EXPECT_EQ(serve.limits, std::vector<unsigned long long>{30'000});
    }
}

struct AfterThrow {
    const char* script;
    std::vector<unsigned long long> limits;
};

void PrintTo(const AfterThrow& course, std::ostream* out) {
    *out << course.script;
}

class ServeUntilReturnedAfterThrowTest : public testing::TestWithParam<AfterThrow> {};

// The windows are served again, without a limit, until the call returned: never a wait that
// serves nothing. The first exception is the one that goes on.
TEST_P(ServeUntilReturnedAfterThrowTest, ServesUntilTheCallReturnedThenThrows) {
    ScriptedServe serve{GetParam().script, {}};
    try {
        ServeUntilReturned(serve, 30'000);
        FAIL() << "the exception was dropped";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Wurf 1");
    }
    EXPECT_EQ(serve.limits, GetParam().limits);
}

INSTANTIATE_TEST_SUITE_P(Courses, ServeUntilReturnedAfterThrowTest,
                         testing::Values(AfterThrow{"xt", {30'000, kNoLimit}},
                                         AfterThrow{"xfft", {30'000, kNoLimit, kNoLimit, kNoLimit}},
                                         AfterThrow{"xxft",
                                                    {30'000, kNoLimit, kNoLimit, kNoLimit}}));

} // namespace

// How a reading of another program's windows fails: a reason, which the probe and the
// watcher print as a FAIL record and the smoke test as its message, so that whoever runs them
// learns why and not only that.
#pragma once

#include <string>

struct Failure {
    std::string what;
};

[[noreturn]] inline void fail(const std::string& what) {
    throw Failure{what};
}

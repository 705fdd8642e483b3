// How the probe's and the watcher's readings fail: a reason, printed as a FAIL record by
// whoever runs them, so that the driver learns why and not only that.
#pragma once

#include <string>

struct Failure {
    std::string what;
};

[[noreturn]] inline void fail(const std::string& what) {
    throw Failure{what};
}

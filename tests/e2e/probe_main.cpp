// The probe: reads the program under test from outside, on the same machine (a Wine prefix
// or Windows itself), acts there as a person's keyboard and mouse, and administers the
// machine's services, for the end-to-end tests and the Wine benchmark.
//
// Usage: e2e_probe COMMAND [ARGS...] [COMMAND [ARGS...]]...
// Commands run in order; the first failing one prints "FAIL COMMAND: REASON" and ends the
// run with exit code 1; a wrong command line exits with 2.
#include "failure.h"
#include "probe_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

unsigned long number(const char* text) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0')
        fail(std::string("not a number: ") + text);
    return value;
}

std::string error_text(const char* call) {
    return std::string(call) + " failed, error " + std::to_string(GetLastError());
}

LONG coordinate(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0')
        fail(std::string("not a coordinate: ") + text);
    return value;
}

namespace {

const Command* find_command(const char* name) {
    for (auto commands : {window_commands(), desktop_commands(), service_commands(),
                          input_commands(), screen_commands(), file_commands()})
        for (const Command& c : commands)
            if (std::strcmp(c.name, name) == 0)
                return &c;
    return nullptr;
}

int usage() {
    std::fprintf(stderr, "usage: e2e_probe COMMAND [ARGS...]...\n");
    for (auto commands : {window_commands(), desktop_commands(), service_commands(),
                          input_commands(), screen_commands(), file_commands()})
        for (const Command& c : commands)
            std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    for (int i = 1; i < argc;) {
        const Command* command = find_command(argv[i]);
        if (!command || i + command->arg_count >= argc)
            return usage();
        try {
            command->run(argv + i + 1);
        } catch (const Failure& failure) {
            std::fflush(stdout);
            std::printf("FAIL %s: %s\n", argv[i], failure.what.c_str());
            std::fflush(stdout);
            return 1;
        }
        std::fflush(stdout);
        i += 1 + command->arg_count;
    }
    return 0;
}

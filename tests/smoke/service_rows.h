// What the smoke test expects of the program's list and listing file, worked out from its own
// reading of the service manager, independently of the program's code. Tied to no platform:
// the unit tests check the judgement, and take the status words, the line layout and the
// readable bytes from here for their own expectations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One service as a row of the list: display name, key name and status word.
struct ServiceRow {
    std::string display;
    std::string key;
    std::string status;
};

// The words of the list's status column, Windows-1252: a running service, a stopped one, and
// one in any other state.
inline constexpr char kRunningWord[] = "l\xE4uft";
inline constexpr char kStoppedWord[] = "gestoppt";
inline constexpr char kOtherStateWord[] = "unbekannt";

// The word for a service state (SERVICE_STATUS's dwCurrentState).
std::string StatusWord(unsigned long currentState);

// The listing file's bytes for these rows: "%-75s%-40s%-10s" and CR LF for each.
std::string ListingBytes(const std::vector<ServiceRow>& rows);

// Compares the list with two readings of the manager, one taken before the program started
// and one after its list was read. The list must hold the services of one of them, in the
// manager's order. A service whose state was the same in both must show that state's word;
// one whose state changed in between may show either word or that of a state in between.
// Returns an empty text when the list agrees, else the first difference; `changed` counts the
// services whose state changed.
std::string CompareWithManager(const std::vector<ServiceRow>& list,
                               const std::vector<ServiceRow>& before,
                               const std::vector<ServiceRow>& after, int& changed);

// The first difference between the listing file's bytes and the expected ones, by line;
// empty when they are equal.
std::string CompareListing(std::string_view file, std::string_view expected);

// Bytes as a message can show them: printable ASCII as it is, anything else as \xHH.
std::string Printable(std::string_view bytes);

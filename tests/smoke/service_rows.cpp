#include "service_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>

namespace {

void AppendField(std::string& line, const std::string& text, size_t width) {
    line += text;
    if (text.size() < width)
        line.append(width - text.size(), ' ');
}

bool SameName(const ServiceRow& x, const ServiceRow& y) {
    return x.key == y.key && x.display == y.display;
}

bool SameNames(const std::vector<ServiceRow>& a, const std::vector<ServiceRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameName);
}

// Whether the rows of `a` from `i` on are those of `b` from `j` on.
bool SameFrom(const std::vector<ServiceRow>& a, size_t i, const std::vector<ServiceRow>& b,
              size_t j) {
    return i <= a.size() && j <= b.size() &&
           std::equal(a.begin() + static_cast<std::ptrdiff_t>(i), a.end(),
                      b.begin() + static_cast<std::ptrdiff_t>(j), b.end(), SameName);
}

std::string Count(size_t n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string Describe(const ServiceRow& row) {
    return "\"" + Printable(row.display) + "\" (" + Printable(row.key) + ")";
}

// The first place where the list's names leave the manager's: a row missing or one too many
// where the rest then agrees, else the two names found there.
std::string NameDifference(const std::vector<ServiceRow>& list,
                           const std::vector<ServiceRow>& manager) {
    size_t i = 0;
    while (i < list.size() && i < manager.size() && SameName(list[i], manager[i]))
        ++i;
    const std::string counts = " (the list has " + Count(list.size(), "row") +
                               ", the manager delivers " + Count(manager.size(), "Win32 service") +
                               ")";
    if (i < manager.size() && SameFrom(list, i, manager, i + 1))
        return "the list lacks service " + Describe(manager[i]) + " at row " +
               std::to_string(i + 1) + counts;
    if (i < list.size() && SameFrom(list, i + 1, manager, i))
        return "row " + std::to_string(i + 1) + " " + Describe(list[i]) +
               " is not a service of the manager" + counts;
    if (i == list.size())
        return "the list ends at row " + std::to_string(i) + ", before service " +
               Describe(manager[i]) + counts;
    if (i == manager.size())
        return "row " + std::to_string(i + 1) + " " + Describe(list[i]) +
               " and those after it are not services of the manager" + counts;
    return "row " + std::to_string(i + 1) + " shows " + Describe(list[i]) +
           ", the manager delivers " + Describe(manager[i]) + counts;
}

std::vector<std::string> Lines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        lines.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return lines;
}

} // namespace

std::string StatusWord(unsigned long currentState) {
    // SERVICE_STOPPED and SERVICE_RUNNING, without <windows.h>.
    constexpr unsigned long kStopped = 1, kRunning = 4;
    if (currentState == kStopped)
        return kStoppedWord;
    if (currentState == kRunning)
        return kRunningWord;
    return kOtherStateWord;
}

std::string ListingBytes(const std::vector<ServiceRow>& rows) {
    std::string bytes;
    for (const ServiceRow& row : rows) {
        AppendField(bytes, row.display, 75);
        AppendField(bytes, row.key, 40);
        AppendField(bytes, row.status, 10);
        bytes += "\r\n";
    }
    return bytes;
}

std::string CompareWithManager(const std::vector<ServiceRow>& list,
                               const std::vector<ServiceRow>& before,
                               const std::vector<ServiceRow>& after, int& changed) {
    changed = 0;
    if (!SameNames(list, before) && !SameNames(list, after))
        return NameDifference(list, after);
    std::map<std::string, std::string> statusBefore;
    for (const ServiceRow& row : before)
        statusBefore[row.key] = row.status;
    std::map<std::string, std::string> statusAfter;
    for (const ServiceRow& row : after)
        statusAfter[row.key] = row.status;
    for (size_t i = 0; i < list.size(); ++i) {
        const ServiceRow& row = list[i];
        const auto was = statusBefore.find(row.key);
        const auto is = statusAfter.find(row.key);
        if (was == statusBefore.end() || is == statusAfter.end() || was->second != is->second) {
            ++changed;
            const bool seen = (was != statusBefore.end() && row.status == was->second) ||
                              (is != statusAfter.end() && row.status == is->second) ||
                              row.status == kOtherStateWord;
            if (seen)
                continue;
            return "row " + std::to_string(i + 1) + " " + Describe(row) + " shows status \"" +
                   Printable(row.status) + "\", which its changing state never had";
        }
        if (row.status != is->second)
            return "row " + std::to_string(i + 1) + " " + Describe(row) + " shows status \"" +
                   Printable(row.status) + "\", the manager says \"" + Printable(is->second) + "\"";
    }
    return {};
}

std::string CompareListing(std::string_view file, std::string_view expected) {
    if (file == expected)
        return {};
    const std::vector<std::string> got = Lines(file);
    const std::vector<std::string> want = Lines(expected);
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    const std::string sizes = " (" + std::to_string(file.size()) + " bytes, expected " +
                              std::to_string(expected.size()) + ")";
    if (i == got.size())
        return "c:\\dienste.txt ends before line " + std::to_string(i + 1) + ", expected \"" +
               Printable(want[i]) + "\"" + sizes;
    if (i == want.size())
        return "c:\\dienste.txt has more than the " + std::to_string(want.size()) +
               " expected lines: \"" + Printable(got[i]) + "\"" + sizes;
    return "c:\\dienste.txt line " + std::to_string(i + 1) + " is \"" + Printable(got[i]) +
           "\", expected \"" + Printable(want[i]) + "\"" + sizes;
}

std::string Printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

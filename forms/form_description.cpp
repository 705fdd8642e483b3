/*
 * Parses the window description line by line into a flat list of sections in the order of the
 * text. A "[name]" line opens a section, and the settings after it go to the latest one; Class and
 * Parent are kept apart from the rest. Nesting is recorded only as the parent's name, which is not
 * checked here.
 */
#include "form_description.h"

#include "system.h"

#include <algorithm>

namespace {

std::string Trim(const std::string& text) {
    // Dropping '\r' lets text with CRLF line ends parse like text with LF.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

[[noreturn]] void Fail(int line, const std::string& why) {
    throw Exception("Fensterbeschreibung, Zeile " + std::to_string(line) + ": " + why);
}

} // namespace

std::vector<ComponentDescription> ParseFormDescription(const std::string& text) {
    std::vector<ComponentDescription> result;
    int line = 0;
    // Split by hand: a string stream would bring the locale machinery into the program and
    // set it up at every start, for a few dozen lines.
    for (size_t begin = 0, end = 0; begin < text.size(); begin = end + 1) {
        // A last line without a newline gives npos, which min cuts to the size of the text; begin
        // then passes the end and the loop stops.
        end = std::min(text.find('\n', begin), text.size());
        ++line;
        const std::string entry = Trim(text.substr(begin, end - begin));
        if (entry.empty() || entry[0] == '#')
            continue;
        if (entry.front() == '[') {
            if (entry.back() != ']' || entry.size() < 3)
                Fail(line, "Abschnitt ohne Namen");
            result.push_back({Trim(entry.substr(1, entry.size() - 2)), {}, {}, {}});
            continue;
        }
        // Only the first '=' splits: "Caption = a=b" gives the value "a=b".
        const auto equals = entry.find('=');
        if (equals == std::string::npos)
            Fail(line, "'=' fehlt");
        if (result.empty())
            Fail(line, "Einstellung vor dem ersten Abschnitt");
        const std::string key = Trim(entry.substr(0, equals));
        const std::string value = Trim(entry.substr(equals + 1));
        if (key.empty())
            Fail(line, "Name der Einstellung fehlt");
        ComponentDescription& current = result.back();
        if (key == "Class")
            current.className = value;
        else if (key == "Parent")
            current.parent = value;
        else
            current.settings.emplace_back(key, value);
    }
    if (result.empty())
        Fail(line, "leer");
    // Checked at the end because Class may stand anywhere within its section.
    for (const auto& component : result)
        if (component.className.empty())
            throw Exception("Fensterbeschreibung: Klasse fehlt bei " + component.name);
    return result;
}

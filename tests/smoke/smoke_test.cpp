// Smoke test of a built dienste.exe on the system it runs on, without display, input tools
// or a script host: starts it, compares its list with the service manager, saves by its
// button, compares c:\dienste.txt, and closes it. Usage: smoke_test PATH-OF-dienste.exe
#include "failure.h"
#include "listing_file_aside.h"
#include "program_under_test.h"
#include "service_manager.h"
#include "service_rows.h"
#include "window_reading.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DWORD kStartMs = 20000;
constexpr DWORD kSaveMs = 10000;
constexpr DWORD kEndMs = 5000;
constexpr char kSaveCaption[] = "&Speichern in c:\\dienste.txt";

std::vector<ServiceRow> ReadList(HWND list) {
    const RemoteBuffer memory(list);
    const auto count = static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<ServiceRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({item_text(list, memory, i, 0), item_text(list, memory, i, 1),
                        item_text(list, memory, i, 2)});
    if (send(list, LVM_GETITEMCOUNT, 0, 0) != count)
        fail("the list's row count changed while it was read");
    return rows;
}

HWND SaveButton(HWND window) {
    for (HWND child : children(window))
        if (class_name(child) == "Button" && window_text(child) == kSaveCaption)
            return child;
    fail(std::string("the window has no button \"") + kSaveCaption + "\"");
}

std::string ReadListingFile() {
    std::ifstream file(ListingFileAside::kPath, std::ios::binary);
    if (!file)
        fail(std::string("the save wrote no ") + ListingFileAside::kPath);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Run(const std::string& path) {
    const ListingFileAside aside;
    const std::vector<ServiceRow> before = Win32Services();
    const ProgramUnderTest program(path);
    const HWND window = program.WaitForMainWindow(kStartMs);
    const std::vector<ServiceRow> rows = ReadList(list_of(window));
    const std::vector<ServiceRow> after = Win32Services();
    int changed = 0;
    if (const std::string difference = CompareWithManager(rows, before, after, changed);
        !difference.empty())
        fail(difference);

    program.SendAndWait(SaveButton(window), BM_CLICK, "the save button", kSaveMs);
    program.ExpectNoBox("after the save");
    const std::string expected = ListingBytes(rows);
    if (const std::string difference = CompareListing(ReadListingFile(), expected);
        !difference.empty())
        fail(difference);

    if (!PostMessageA(window, WM_CLOSE, 0, 0))
        fail("WM_CLOSE cannot be posted (error " + std::to_string(GetLastError()) + ")");
    if (const DWORD exitCode = program.WaitForEnd(kEndMs); exitCode != 0)
        fail("dienste.exe ended with exit code " + std::to_string(exitCode) + " after WM_CLOSE");

    return path + ": " + std::to_string(rows.size()) +
           " rows as the service manager delivers its Win32 services (" + std::to_string(changed) +
           " changed state meanwhile), " + std::to_string(expected.size()) + " bytes in " +
           ListingFileAside::kPath +
           " as expected after BM_CLICK on its save button, exit code 0 within " +
           std::to_string(kEndMs / 1000) + " s of WM_CLOSE";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smoke_test PATH-OF-dienste.exe\n");
        return 2;
    }
    try {
        const std::string checked = Run(argv[1]);
        std::printf("smoke test passed: %s\n", checked.c_str());
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "smoke test FAILED: %s: %s\n", argv[1], failure.what.c_str());
        return 1;
    }
}

#include "listing_file_aside.h"

#include "failure.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

ListingFileAside::ListingFileAside() {
    if (Exists(kAside)) {
        if (!MoveFileExA(kAside, kPath, MOVEFILE_REPLACE_EXISTING))
            fail(std::string("an earlier run left ") + kPath + " aside as " + kAside +
                 ", and it cannot be put back (error " + std::to_string(GetLastError()) + ")");
        std::fprintf(stderr, "put back %s, which an interrupted run had kept aside\n", kPath);
    }
    if (Exists(kPath)) {
        if (!MoveFileExA(kPath, kAside, 0))
            fail(std::string(kPath) + " cannot be kept aside (error " +
                 std::to_string(GetLastError()) + ")");
        kept_ = true;
    }
}

ListingFileAside::~ListingFileAside() {
    DeleteFileA(kPath);
    if (kept_ && !MoveFileExA(kAside, kPath, MOVEFILE_REPLACE_EXISTING))
        std::fprintf(stderr, "%s could not be put back (error %lu); it is %s\n", kPath,
                     GetLastError(), kAside);
}

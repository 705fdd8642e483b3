#pragma once
// A file that takes the place of another only once it is whole. It is written under a name
// of its own beside the file it replaces, flushed to the disk and then put in that file's
// place in one rename; whatever fails on the way, it is deleted again and the file it was to
// replace stays as it was.
#include "windows_api.h"

#include <cstddef>
#include <string>

class ReplacementFile {
public:
    // Creates the new file beside `target` under a name with a random part, never through a
    // link or onto anything already there; Created() says whether that worked.
    explicit ReplacementFile(const char* target);
    // A file not committed is deleted.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Created() const { return created_; }
    // Appends the bytes; after the first write that fails, nothing more is written. Only
    // between a successful create and the commit.
    void Write(const char* bytes, size_t count);
    // Flushes and closes the new file and renames it over the target, with the target's DACL
    // where one is there; never a folder, a link or a read-only file replaced. True when the
    // target now holds every byte written.
    bool Commit();

private:
    // The target's DACL onto the open new file; true also where no target is there, false
    // where the target is not to be replaced.
    bool TakeOverSecurity() const;

    std::string target_;
    std::string name_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool created_ = false;
    bool failed_ = false;
    bool committed_ = false;
};

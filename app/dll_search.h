#pragma once
// Where the process takes its DLLs from: System32 only, never the program's own folder,
// which for a downloaded program is the Downloads folder and whatever was dropped there.

// Restricts the DLL search to System32, asks the loader to prefer System32 images and to
// refuse remote ones where Windows offers that, and loads from System32 the system DLLs that
// the session loads anyway through a path the restriction does not cover; where only the
// current folder can leave the search (Windows 7 without KB2533623), also those that system
// DLLs load by name for the entry point and the save. Each step is looked up at run time, for
// Windows versions that lack it. To be called before anything can load a DLL.
void RestrictDllSearch() noexcept;

// Program entry: creates the main window and serves it until the program is asked to end.
#include "../ui/dienste.h"
#include "dll_search.h"

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int /*nCmdShow*/) {
#ifdef _MSC_VER
    // MinGW builds did this in their own entry point (entry.cpp), before the C runtime.
    RestrictDllSearch();
#endif
    try {
        Application->Initialize();
        Application->CreateForm(frmDienste);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    } catch (...) {
        try {
            throw Exception("");
        } catch (const Exception& exception) {
            Application->ShowException(exception);
        }
    }
    return 0;
}

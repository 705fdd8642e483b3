// Functions of GCC's C++ library, built without the control-flow guard, that the program's
// guarded code calls through a vtable: what() of the library's exceptions, which
// TApplication::HandleEvent reads of any std::exception (forms/application.cpp). lld lists
// a function in the guard table where a guarded object takes its address; the library's
// vtables name these by their section's offset, which lists nothing. Without this, an
// exception of the library in a handler (std::bad_alloc, say) would end the program on
// Windows at that call instead of showing its box. Linked where the C++ library is
// libstdc++; tests/hardening/guard_test.py finds any what() in the image left unlisted.

// By their symbols: a pointer to a virtual member function is no address.
extern "C" {
void _ZNKSt9exception4whatEv();
void _ZNKSt13bad_exception4whatEv();
void _ZNKSt9bad_alloc4whatEv();
void _ZNKSt20bad_array_new_length4whatEv();
void _ZNKSt8bad_cast4whatEv();
void _ZNKSt10bad_typeid4whatEv();
void _ZNKSt11logic_error4whatEv();
void _ZNKSt13runtime_error4whatEv();
void _ZNKSt17bad_function_call4whatEv();

// Taken here, in an object compiled with the guard, they enter the table.
extern void (*const DiensteGuardTargets[])();
void (*const DiensteGuardTargets[])() = {
    _ZNKSt9exception4whatEv,          _ZNKSt13bad_exception4whatEv,
    _ZNKSt9bad_alloc4whatEv,          _ZNKSt20bad_array_new_length4whatEv,
    _ZNKSt8bad_cast4whatEv,           _ZNKSt10bad_typeid4whatEv,
    _ZNKSt11logic_error4whatEv,       _ZNKSt13runtime_error4whatEv,
    _ZNKSt17bad_function_call4whatEv,
};
}

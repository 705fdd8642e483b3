#include "system.h"

int TStrings::Add(const std::string& text) {
    strings_.push_back(text);
    const int index = Count() - 1;
    Inserted(index);
    return index;
}

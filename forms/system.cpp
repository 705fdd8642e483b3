#include "system.h"

int TStrings::Add(std::string text) {
    strings_.push_back(std::move(text));
    const int index = Count() - 1;
    Inserted(index);
    return index;
}

#pragma once
// What reaches the window from outside while a command runs: each as the platform reports it,
// or as a click that another program sends to a button (a screen reader's invoke).
#include "dienste.h"
#include "headless.h"

#include <functional>
#include <ostream>

namespace test {

struct Meanwhile {
    const char* name;
    std::function<void(TfrmDienste&, headless::State&)> act;
};

inline void PrintTo(const Meanwhile& meanwhile, std::ostream* out) {
    *out << meanwhile.name;
}

inline const Meanwhile kMeanwhile[] = {
    {"the save button clicked", [](TfrmDienste& w, headless::State&) { w.cmdSpeichern->Click(); }},
    {"the end button clicked", [](TfrmDienste& w, headless::State&) { w.cmdEnde->Click(); }},
    {"a click into the list, then start chosen",
     [](TfrmDienste& w, headless::State& screen) {
         // A menu that opened would take the choice; none left over is for the command's.
         screen.popupChoices = {0};
         w.LstDienste->MouseClick(TMouseButton::mbLeft, {200, 120});
         screen.popupChoices.clear();
     }},
    {"the context-menu key, then stop chosen",
     [](TfrmDienste& w, headless::State& screen) {
         screen.popupChoices = {1};
         w.LstDienste->ContextMenuKey({40, 60});
         screen.popupChoices.clear();
     }},
    {"the start item invoked", [](TfrmDienste& w, headless::State&) { w.Dienststarten->Click(); }},
    {"the stop item invoked", [](TfrmDienste& w, headless::State&) { w.Dienststoppen->Click(); }},
};

} // namespace test

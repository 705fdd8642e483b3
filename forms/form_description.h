#pragma once
// The window description: a form's components and their settings, kept as data.
//
//   # comment
//   [LstDienste]
//   Class = TListView
//   Parent = frmDienste
//   Left = 16
//   OnClick = LstDiensteClick
//
// The first section is the form itself; the others follow in creation order. A control's
// tab order is its place among the controls, unless a TabOrder key gives it another
// (TForm::Controls()).
#include <string>
#include <utility>
#include <vector>

struct ComponentDescription {
    std::string name;
    std::string className;
    std::string parent;
    std::vector<std::pair<std::string, std::string>> settings;
};

// Throws Exception, naming the line, on text that is not a description.
std::vector<ComponentDescription> ParseFormDescription(const std::string& text);

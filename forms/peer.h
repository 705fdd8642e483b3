#pragma once
// The platform under the form library: the Win32 peer builds real windows, the headless peer
// keeps none. The build links exactly one of them. Control operations are called only for a
// control that has a handle; the model stays the only source of truth.
#include "system.h"

#include <memory>
#include <optional>
#include <string>

class TApplication;
class TBackgroundCall;
class TForm;
class TControl;
class TListView;
class TPopupMenu;

namespace peer {

// Application
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
std::string ApplicationTitle();
std::string LoadFormResource(const std::string& name);
// Shows the main form and serves messages until the application is terminated.
void RunMessageLoop(TApplication& application);
// Lets a message loop that waits for input see a terminate request at once.
void WakeMessageLoop();
// Waits about `milliseconds` while the windows keep painting; input is dropped meanwhile, and a
// quit request becomes a terminate request served after the command.
void Pause(unsigned milliseconds);
// The busy cursor over the program's windows, or the normal one again.
void ShowBusyCursor(bool busy);
unsigned long long TickCount();
// Runs the call on a worker thread and waits as Pause does until it returns or `limitMs`
// passes; TApplication::RunInBackground says the rest.
bool WaitForBackgroundCall(const std::shared_ptr<TBackgroundCall>& call,
                           unsigned long long limitMs);

// Forms and controls
void DestroyFormWindow(TForm& form);
void CaptionChanged(TControl& control);
void ListColumnAdded(TListView& view, int index);
void ListColumnChanged(TListView& view, int index);
void ListRowAdded(TListView& view, int row);
void ListCellChanged(TListView& view, int row, int column);
void ListCleared(TListView& view);
// Shows the menu at a screen point; returns the chosen item's index, or -1. A menu opened by a
// click drops that double click's second click.
int TrackPopup(TPopupMenu& menu, int x, int y, const std::optional<TMouseClick>& openedBy);

} // namespace peer

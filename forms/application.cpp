#include "application.h"

#include "peer.h"

#include <exception>

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

TApplication::~TApplication() {
    // Forms go in reverse order of creation, the main form last.
    while (!forms_.empty())
        forms_.pop_back();
}

void TApplication::Run() {
    if (mainForm_)
        peer::RunMessageLoop(*this);
}

void TApplication::Terminate() {
    terminated_ = true;
    peer::WakeMessageLoop();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return peer::ShowMessageBox(text, caption, flags);
}

void TApplication::ShowException(const Exception& exception) {
    peer::ShowMessageBox(exception.Message(), Title(), kErrorBoxIcon);
}

void TApplication::ShowCurrentException() noexcept {
    // While the box is open nothing else runs, as in a handler's own box.
    ++handling_;
    try {
        try {
            throw;
        } catch (const Exception& exception) {
            ShowException(exception);
        } catch (const std::exception& exception) {
            ShowException(Exception(exception.what()));
        } catch (...) {
            ShowException(Exception(""));
        }
    } catch (...) {
        // Not even the box could be shown: the program goes on without it.
    }
    --handling_;
}

void TApplication::HandleEvent(const TNotifyEvent& handler, TObject* sender) {
    if (!handler || Busy() || Handling())
        return;
    RunHandler(handler, sender);
}

void TApplication::HandleChoice(const TNotifyEvent& handler, TObject* sender) {
    if (!handler || Busy())
        return;
    RunHandler(handler, sender);
}

void TApplication::RunHandler(const TNotifyEvent& handler, TObject* sender) {
    // The error box belongs to the handler too: nothing else runs while it is open.
    ++handling_;
    try {
        handler(sender);
    } catch (...) {
        ShowCurrentException();
    }
    --handling_;
}

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
    Application->HandleEvent(handler, sender);
}

void DispatchChoice(const TNotifyEvent& handler, TObject* sender) {
    Application->HandleChoice(handler, sender);
}

TBusyCursor::TBusyCursor() : application_(*Application) {
    if (application_.busy_++ == 0)
        peer::ShowBusyCursor(true);
}

TBusyCursor::~TBusyCursor() {
    if (--application_.busy_ == 0)
        peer::ShowBusyCursor(false);
}

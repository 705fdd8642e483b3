#pragma once
// The application object: creates the forms, runs the message loop, shows messages.
// The platform's own header first: its names must not rename the library's.
#include "platform.h"

#include "background_call.h"
#include "form.h"
#include "peer.h"

#include <memory>
#include <new>
#include <vector>

class TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}
    ~TApplication() override;

    void Initialize() {}

    // Creates a form owned by the application. `reference` points at the new object before
    // its constructor runs and is null again if the constructor throws. The first form
    // created becomes the main form.
    template <class T> void CreateForm(T*& reference) {
        void* storage = ::operator new(sizeof(T));
        reference = static_cast<T*>(storage);
        T* form = nullptr;
        try {
            form = new (storage) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(storage);
            throw;
        }
        forms_.emplace_back(form);
        if (!mainForm_)
            mainForm_ = form;
    }

    // Shows the main form and serves events until a terminate request is read.
    void Run();
    // Asks the message loop to end; returns at once. A loop waiting for input ends without
    // any; a request before Run stays pending.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // A TBusyCursor is alive: a command is waiting, and no event handler runs until it is
    // done.
    bool Busy() const { return busy_ > 0; }

    // Modal message box owned by the application; the result is the button pressed.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
    // The standard error box: the exception's message, captioned with the title, with the
    // system's error icon (MB_ICONERROR).
    void ShowException(const Exception& exception);
    static constexpr unsigned kErrorBoxIcon = 0x10;
    // Inside a catch block: shows the exception being handled as ShowException does. A box
    // that cannot be shown is given up: nothing escapes.
    void ShowCurrentException() noexcept;
    // Runs an event handler; an exception escaping it goes to ShowException. While another
    // handler runs (a command, its wait and its boxes included), the event is dropped:
    // whatever raised it (a click sent to a button, a message another program sent) must not
    // start another command inside the running one, then or afterwards.
    void HandleEvent(const TNotifyEvent& handler, TObject* sender);
    // Runs the handler of an item chosen in a menu, as HandleEvent does; the handler that
    // opened the menu may still run: the choice is its own continuation.
    void HandleChoice(const TNotifyEvent& handler, TObject* sender);
    // An event handler is running.
    bool Handling() const { return handling_ > 0; }

    // By default the executable's name without extension.
    std::string Title() const { return peer::ApplicationTitle(); }
    TForm* MainForm() const { return mainForm_; }
    const std::vector<std::unique_ptr<TForm>>& Forms() const { return forms_; }

    // Waits while the windows keep painting and no command can start; for waits inside a
    // command.
    void Pause(unsigned milliseconds) { peer::Pause(milliseconds); }
    unsigned long long TickCount() const { return peer::TickCount(); }
    // Runs `call` on a worker thread and waits for it as Pause waits, at most `limitMs`
    // milliseconds. True when it returned in time (an exception it threw is thrown here);
    // false when the limit passed first: the call is then left to its thread, which calls its
    // Abandoned once it returns.
    bool RunInBackground(const std::shared_ptr<TBackgroundCall>& call,
                         unsigned long long limitMs = TBackgroundCall::kNoLimit) {
        return peer::WaitForBackgroundCall(call, limitMs);
    }

private:
    friend class TBusyCursor;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    int busy_ = 0;
    int handling_ = 0;

    void RunHandler(const TNotifyEvent& handler, TObject* sender);
};

// Shows the busy cursor over the program's windows for as long as it lives, whichever way the
// wait ends; nested waits keep it until the outermost ends.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    TApplication& application_;
};

extern TApplication* Application;

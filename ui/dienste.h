#pragma once
// Main window unit: the service list with its commands. The window object holds the whole
// state of the program.
#include "application.h"
#include "replacement_file.h"
#include "service_request.h"
#include "windows_api.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

class TfrmDienste : public TForm {
public: // published: created by the window description and bound by name
    Published<TListView> LstDienste{this, "LstDienste"};
    Published<TButton> cmdSpeichern{this, "cmdSpeichern"};
    Published<TButton> cmdEnde{this, "cmdEnde"};
    Published<TPopupMenu> PopupMenu{this, "PopupMenu"};
    Published<TMenuItem> Dienststarten{this, "Dienststarten"};
    Published<TMenuItem> Dienststoppen{this, "Dienststoppen"};
    Published<TMenuItem> N2{this, "N2"};
    Published<TMenuItem> Schliessen1{this, "Schliessen1"};

    void LstDiensteClick(TObject* Sender);
    void LstDiensteContextPopup(TObject* Sender);
    void cmdEndeClick(TObject* Sender);
    void cmdSpeichernClick(TObject* Sender);
    void DienststartenClick(TObject* Sender);
    void DienststoppenClick(TObject* Sender);

public:
    // The enumeration buffer: 147,456 bytes, records at the front, names behind them.
    static constexpr DWORD kPufferGroesse = 0x24000;

    // The listing file being written, while a save runs.
    ReplacementFile* Datei = nullptr;
    SC_HANDLE hSCManager = nullptr;
    SC_HANDLE hDienst = nullptr;
    ENUM_SERVICE_STATUSA DienstListe[kPufferGroesse / sizeof(ENUM_SERVICE_STATUSA)]{};
    SERVICE_STATUS DienstStatus{};
    DWORD BenoetigteBytes = 0;
    DWORD AnzahlDienste = 0;
    DWORD ResumeHandle = 0;
    // Scratch fields of single methods (Fehlercode, Spalte, Eintrag), in the window on purpose.
    DWORD Fehlercode = 0;
    TListColumn* Spalte = nullptr;
    TListItem* Eintrag = nullptr;
    bool Dateimodus = false;

    explicit TfrmDienste(TComponent* Owner);
    ~TfrmDienste() override;

    void DiensteAuflisten();
    void DiensteAusgeben();

private:
    static HandlerTable Handlers(TfrmDienste* form);
    // Opens the popup menu at a screen point; start and stop are greyed while no row is
    // selected. `openedBy` is the click that asked for it, if one did.
    void ShowMenuAt(TPoint point, const std::optional<TMouseClick>& openedBy);
    // True when the first AnzahlDienste records lie in the buffer and their names are
    // zero-terminated strings inside it.
    bool BatchIsSound() const;
    void WriteListing();
    // Held by the start and the stop command from their choice on: closes the command's
    // service handle exactly once and clears it, whichever way the command ends, an exception
    // included; the manager is told even of a null handle.
    class DienstClosedAtEnd {
    public:
        explicit DienstClosedAtEnd(TfrmDienste& form) : form_(form) {}
        ~DienstClosedAtEnd() { CloseServiceHandle(std::exchange(form_.hDienst, nullptr)); }
        DienstClosedAtEnd(const DienstClosedAtEnd&) = delete;
        DienstClosedAtEnd& operator=(const DienstClosedAtEnd&) = delete;

    private:
        TfrmDienste& form_;
    };
    // Makes the request on hDienst on a worker thread while the window waits, at most
    // `limitMs`. Null when the limit passed first: the handle then went with the request,
    // which closes it, and hDienst is null.
    std::shared_ptr<ServiceRequest> RequestInBackground(ServiceRequest::Call call,
                                                        unsigned long long limitMs);
    enum class StopOutcome { Stopped, Refused, QueryFailed, TimedOut };
    // From the choice to the outcome, busy all along; none when the first query fails.
    std::optional<StopOutcome> StopAndWait(const std::string& name);
    // Queries until the service reports stopped, at most 30 seconds after `chosen`.
    StopOutcome WaitUntilStopped(unsigned long long chosen);
    void ReportStop(StopOutcome outcome);
};

extern TfrmDienste* frmDienste;

static_assert(sizeof(TfrmDienste::DienstListe) == TfrmDienste::kPufferGroesse);

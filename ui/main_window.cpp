// The main window: construction, list click, end button.
#include "dienste.h"

TfrmDienste* frmDienste = nullptr;

TForm::HandlerTable TfrmDienste::Handlers(TfrmDienste* form) {
    const auto bind = [form](void (TfrmDienste::*handler)(TObject*)) {
        return TNotifyEvent([form, handler](TObject* sender) { (form->*handler)(sender); });
    };
    return {
        {"LstDiensteClick", bind(&TfrmDienste::LstDiensteClick)},
        {"LstDiensteContextPopup", bind(&TfrmDienste::LstDiensteContextPopup)},
        {"cmdEndeClick", bind(&TfrmDienste::cmdEndeClick)},
        {"cmdSpeichernClick", bind(&TfrmDienste::cmdSpeichernClick)},
        {"DienststartenClick", bind(&TfrmDienste::DienststartenClick)},
        {"DienststoppenClick", bind(&TfrmDienste::DienststoppenClick)},
    };
}

TfrmDienste::TfrmDienste(TComponent* Owner) : TForm(Owner, "TFRMDIENSTE", Handlers(this)) {
    ResumeHandle = 0;
    AnzahlDienste = 0;
    BenoetigteBytes = 0;
    Dateimodus = false;
    LstDienste->Clear();
    const struct {
        const char* caption;
        int width;
    } columns[] = {{"Dienst", 300}, {"intern", 163}, {"Status", 60}};
    for (const auto& column : columns) {
        Spalte = LstDienste->Columns->Add();
        Spalte->SetWidth(column.width);
        Spalte->SetCaption(column.caption);
    }
    DiensteAuflisten();
}

TfrmDienste::~TfrmDienste() = default;

// The menu opens where the user clicked, on a row or below the last one.
void TfrmDienste::LstDiensteClick(TObject* /*Sender*/) {
    const TMouseClick click = LstDienste->LastClick;
    ShowMenuAt(click.point, click);
}

// The same menu from the keyboard, where the list says it belongs.
void TfrmDienste::LstDiensteContextPopup(TObject* /*Sender*/) {
    ShowMenuAt(LstDienste->ContextPoint, std::nullopt);
}

void TfrmDienste::ShowMenuAt(TPoint point, const std::optional<TMouseClick>& openedBy) {
    const bool rowSelected = LstDienste->Selected() != nullptr;
    Dienststarten->Enabled = rowSelected;
    Dienststoppen->Enabled = rowSelected;
    PopupMenu->Popup(point.x, point.y, openedBy);
}

void TfrmDienste::cmdEndeClick(TObject* /*Sender*/) {
    Application->Terminate();
}

std::shared_ptr<ServiceRequest> TfrmDienste::RequestInBackground(ServiceRequest::Call call,
                                                                 unsigned long long limitMs) {
    auto request = std::make_shared<ServiceRequest>(hDienst, call);
    if (Application->RunInBackground(request, limitMs))
        return request;
    hDienst = nullptr;
    return nullptr;
}

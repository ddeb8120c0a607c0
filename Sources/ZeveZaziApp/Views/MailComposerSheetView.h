#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDraft.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTextBrowser;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
}

namespace zevezazi {

class DuruVuvezoViewModel;

// The sheet's own state: the private copy of the draft being written and the choices that are
// applied to it when it is sent or saved.
struct MailComposerUIState {
    explicit MailComposerUIState(MailDraft initialDraft, reruvaz::TimePoint now);

    MailDraft draft;
    bool showCCBCC = false;
    bool enableScheduleSend = false;
    reruvaz::TimePoint scheduledDate {};
    bool enableFollowUp = false;
    std::int64_t followUpDays = 3;
    bool showHTMLPreview = false;
    bool didExplicitlyFinish = false;

    // The draft as it is saved: the follow-up choice written in, the schedule left as held.
    MailDraft draftForSaving() const;
    // The draft as it is sent: schedule and follow-up from the switches, no plugin bypass.
    MailDraft draftForSending() const;
    // Nothing worth keeping: recipients, subject and body blank and no file attached.
    bool isBlank() const;
};

// The sheet in which one draft is written. It edits a private copy and hands finished copies to
// the view model: Save Draft, Send and Discard end it explicitly; any other way out (the close
// button, Escape, the view model closing it) saves the copy silently unless it is blank.
class MailComposerSheetView final : public QDialog {

public:
    MailComposerSheetView(DuruVuvezoViewModel& viewModel, MailDraft initialDraft, QWidget* parent = nullptr);
    ~MailComposerSheetView() override;

    const MailComposerUIState& uiState() const { return m_state; }

    QLineEdit* toField() const { return m_to; }
    QLineEdit* ccField() const { return m_cc; }
    QLineEdit* bccField() const { return m_bcc; }
    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* bodyEditor() const { return m_body; }
    QTextBrowser* preview() const { return m_preview; }
    reruvaz::ZirnGlassButton* previewSwitch() const { return m_previewSwitch; }
    reruvaz::ZirnGlassButton* ccBccSwitch() const { return m_ccBccSwitch; }
    reruvaz::ZirnGlassButton* saveDraftButton() const { return m_saveDraft; }
    reruvaz::ZirnGlassButton* discardButton() const { return m_discard; }
    reruvaz::ZirnPrimaryButton* sendButton() const { return m_send; }
    QLabel* statusLabel() const { return m_status; }

    void saveDraftAndClose();
    void discard();
    void send();
    void togglePreview();

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void retranslate();
    void refreshFromState();
    void autoSaveDraftIfNeeded();

    DuruVuvezoViewModel& m_viewModel;
    MailComposerUIState m_state;
    bool m_closed = false;

    QLabel* m_title = nullptr;
    QLabel* m_toLabel = nullptr;
    QLabel* m_ccLabel = nullptr;
    QLabel* m_bccLabel = nullptr;
    QLabel* m_subjectLabel = nullptr;
    QLineEdit* m_to = nullptr;
    QLineEdit* m_cc = nullptr;
    QLineEdit* m_bcc = nullptr;
    QLineEdit* m_subject = nullptr;
    QWidget* m_ccRow = nullptr;
    QWidget* m_bccRow = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QTextBrowser* m_preview = nullptr;
    QStackedWidget* m_bodyStack = nullptr;
    reruvaz::ZirnGlassButton* m_previewSwitch = nullptr;
    reruvaz::ZirnGlassButton* m_ccBccSwitch = nullptr;
    reruvaz::ZirnGlassButton* m_saveDraft = nullptr;
    reruvaz::ZirnGlassButton* m_discard = nullptr;
    reruvaz::ZirnGlassButton* m_close = nullptr;
    reruvaz::ZirnPrimaryButton* m_send = nullptr;
    QLabel* m_status = nullptr;

    reruvaz::Signal<>::Connection m_sheetShownConnection;
    reruvaz::Signal<>::Connection m_languageConnection;
};

} // namespace zevezazi

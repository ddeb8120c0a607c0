#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/ViewModels/Sending/ResendNotice.h"
#include "ZeveZaziCore/Models/MailContact.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailReplyTone.h"
#include "ZeveZaziCore/Models/MailTemplate.h"

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace reruvaz {
class ZirnGlassButton;
class ZirnSheetHeader;
class ZirnPrimaryButton;
class ZirnToastBanner;
}

namespace zevezazi {

class DuruVuvezoViewModel;
class MailAvatarBadge;
class MailDateTimeField;
struct MailLinkMismatch;
class MailSandboxedWebView;
namespace ContactHarvesterEngine {
struct AutocompleteKeys;
struct AutocompleteMatches;
}

// The recipient field that has the keyboard focus or whose suggestions are shown.
enum class ComposerRecipientField { to, cc, bcc };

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
    std::optional<ComposerRecipientField> activeAutocompleteField;
    bool isDropTargeted = false;
    bool isPolishing = false;
    bool showNewTemplatePopover = false;
    std::string newTemplateName;
    bool didExplicitlyFinish = false;
    // The person acted on what the sheet holds (tried to send it, asked for a polish): closing
    // keeps it even when its text is still what the sheet opened with.
    bool actedOn = false;
    // The person said to send again a draft that may have been sent already.
    bool resendConfirmed = false;

    // The draft as it is saved: the follow-up and schedule choices written in.
    MailDraft draftForSaving() const;
    // The draft as it is sent: schedule and follow-up from the switches, no plugin bypass.
    MailDraft draftForSending() const;
    // Fills the subject (only a blank one) and puts the rendered body on top of the body, the
    // recipient's short name taken from the first address in To.
    void applyTemplate(const MailTemplate& chosen, std::string_view senderName);
    // The recipient text with its last comma-separated piece replaced by the contact's address;
    // the pieces trimmed, empty ones dropped, joined by ", " and closed by ", ".
    static std::string insertingContact(std::string_view text, const MailContact& contact);
    // Appends a path unless that exact text is attached already; true when it was added.
    bool addAttachmentPath(const std::string& path);
    // Takes every entry equal to the path off the draft; the file itself is left alone.
    void removeAttachmentPath(const std::string& path);
    // Markdown added at the end of the body, whatever the editor's cursor: an inline snippet after
    // a space unless the body is empty or ends in a space or line feed; a line snippet on a line of
    // its own.
    void appendMarkdownSnippet(std::string_view snippet);
    void appendMarkdownLine(std::string_view snippet);
    // Nothing worth keeping: recipients, subject and body blank and no file attached.
    bool isBlank() const;
    // A new message nobody touched: it opened without recipients, subject or files, nothing
    // changed since and nothing was done with it, so its body is at most the signature the view
    // model put in. Closing it leaves nothing to keep. (A message opened from a link or as a
    // reply holds what the person asked for and is kept.)
    bool isUntouchedNewMessage() const;

    // The draft as the sheet opened with it, as it would have been saved then.
    MailDraft openedAs;
};

// The sheet in which one draft is written. It edits a private copy and hands finished copies to
// the view model: Save Draft, Send and Discard end it explicitly; any other way out (the close
// button, Escape, the view model closing it) saves the copy silently unless it is blank or a new
// message nobody touched.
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
    // The HTML preview's frame in place of the editor. What it holds is made when it is first
    // shown: the sandboxed web view, or where that cannot run (as root) the note and the text.
    QWidget* preview() const { return m_previewFrame; }
    MailSandboxedWebView* previewWebView() const { return m_previewWeb; }
    QLabel* previewUnavailableNote() const { return m_previewNote; }
    QPlainTextEdit* previewPlainText() const { return m_previewText; }
    reruvaz::ZirnGlassButton* previewSwitch() const { return m_previewSwitch; }
    // The seven markdown buttons, left to right: bold, italic, link, bullet, number, quote, code.
    const std::vector<QAbstractButton*>& formatButtons() const { return m_formatButtons; }
    reruvaz::ZirnGlassButton* ccBccSwitch() const { return m_ccBccSwitch; }
    // The sending account: the menu's face (its text label) and its entries, one per account.
    QAbstractButton* accountButton() const { return m_accountButton; }
    QLabel* accountLabel() const { return m_accountText; }
    QMenu* accountMenu() const { return m_accountMenu; }
    reruvaz::ZirnGlassButton* saveDraftButton() const { return m_saveDraft; }
    reruvaz::ZirnGlassButton* discardButton() const { return m_discard; }
    reruvaz::ZirnPrimaryButton* sendButton() const { return m_send; }
    QLabel* statusLabel() const { return m_status; }
    // The symbol before the status text: the undo arrow, or the calendar clock while scheduling.
    QLabel* statusSymbol() const { return m_statusSymbol; }
    // The suggestion rows under a recipient field; only the active field has any.
    QWidget* suggestionList(ComposerRecipientField field) const;
    // The chip area under the body and its chips' remove buttons, in list order.
    QWidget* attachmentChipArea() const { return m_chipArea; }
    std::vector<QAbstractButton*> attachmentRemoveButtons() const;
    reruvaz::ZirnGlassButton* attachButton() const { return m_attach; }
    // The AI polish menu (one entry per tone) and the spinner shown while a polish runs.
    QToolButton* aiMenuButton() const { return m_aiMenu; }
    QWidget* aiSpinner() const { return m_aiSpinner; }
    QToolButton* trackingPill() const { return m_trackingPill; }
    // Under the strip while this message is tracked but nothing could report its opening.
    QLabel* trackingNote() const { return m_trackingNote; }
    QLabel* pluginBadge() const { return m_pluginBadge; }
    QCheckBox* followUpCheck() const { return m_followUpCheck; }
    QToolButton* followUpDaysPill() const { return m_daysPill; }
    QCheckBox* scheduleCheck() const { return m_scheduleCheck; }
    QDateTimeEdit* schedulePicker() const;
    // Over a draft marked possibly sent: the notice at the top of the sheet and its text.
    QWidget* possiblySentNotice() const { return m_possiblySentNotice; }
    QLabel* possiblySentText() const { return m_possiblySentText; }
    // What asks, when Send is pressed on a draft marked possibly sent, whether it goes again
    // (tests answer themselves); by default a question over the sheet, Cancel its default.
    void setResendConfirmation(std::function<bool(const ResendNotice&)> confirm)
    {
        m_confirmResend = std::move(confirm);
    }
    // The plugin send-warning banner, shown while the view model holds a warning.
    QWidget* warningBanner() const { return m_warningBanner; }
    QLabel* warningReason() const { return m_warningReason; }
    reruvaz::ZirnGlassButton* returnToDraftButton() const { return m_returnToDraft; }
    reruvaz::ZirnPrimaryButton* sendAnywayButton() const { return m_sendAnyway; }
    QToolButton* templatesButton() const { return m_templatesButton; }
    QMenu* templatesMenu() const { return m_templatesMenu; }
    // The save-as-template popover; it exists once it has been opened.
    QWidget* templatePopover() const { return m_templatePopover; }
    QLineEdit* templateNameField() const { return m_templateName; }
    reruvaz::ZirnPrimaryButton* saveTemplateButton() const { return m_saveTemplate; }

    void saveDraftAndClose();
    void discard();
    void send();
    void togglePreview();
    // Where a web link clicked in the preview goes, cleaned of tracking parameters; the user's
    // browser unless replaced (tests).
    void setLinkOpener(std::function<bool(std::string_view)> open) { m_openLink = std::move(open); }
    // What asks before a preview's link whose text names another host opens (tests answer
    // themselves); by default a question over the sheet.
    void setLinkConfirmation(std::function<bool(const MailLinkMismatch&)> confirm)
    {
        m_confirmLink = std::move(confirm);
    }
    void applyTemplate(const MailTemplate& chosen);
    void openSaveTemplatePopover();
    void saveCurrentAsTemplate();
    // Runs the file panel (objectName "attachDialog") and attaches the chosen files.
    void attachFilesFromPanel();
    // The body's drop: the local file URLs are attached, once each; true when there was one.
    bool handleDroppedAttachments(const QMimeData* data);
    // Rewrites the body in the tone through the view model; the body is read-only until the
    // answer comes, so nothing typed meanwhile is overwritten.
    void polishDraft(MailReplyTone tone);

    void done(int result) override;

    // The view model's toast as the sheet shows it over its footer; none while there is none.
    reruvaz::ZirnToastBanner* toastBanner() const { return m_toast; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildLayout();
    // The sheet covers the studio window's toast, so it shows the toast itself while it is open:
    // an error of the send (an address, a schedule) would otherwise go unseen.
    void buildToast();
    void refreshToast();
    void placeToast();
    void buildMarkdownToolbar(QWidget* parent, QBoxLayout* row);
    void retranslateMarkdownToolbar();
    QWidget* buildSenderRow(QWidget* parent);
    void refreshAccountMenu();
    // One suggestion row: the whole face takes the click; its widgets are refilled, not remade.
    struct SuggestionRow {
        QAbstractButton* button = nullptr;
        MailAvatarBadge* avatar = nullptr;
        QLabel* name = nullptr;
        QLabel* email = nullptr;
        QLabel* count = nullptr;
    };
    void buildSuggestionLists();
    void refreshSuggestions();
    void showSuggestions(ComposerRecipientField field, std::vector<MailContact> found);
    SuggestionRow makeSuggestionRow(ComposerRecipientField field, std::size_t position, const MailContact& contact);
    void insertAutocompletedContact(const MailContact& contact, ComposerRecipientField field);
    // Down and Up move through the field's suggestions; Return, Enter or Tab takes the one moved
    // to. False when the key is not the list's.
    bool handleSuggestionKey(ComposerRecipientField field, const QKeyEvent& event);
    void highlightSuggestion(ComposerRecipientField field, int position);
    // Puts the shown list under its field, over whatever lies below; nothing else moves.
    void placeSuggestions();
    QLineEdit* recipientField(ComposerRecipientField field) const;
    void buildAttachmentChips(QBoxLayout* content);
    void refreshAttachmentChips();
    void refreshBodyFrame();
    void refreshPreview();
    void buildPossiblySentNotice(QWidget* parent, QBoxLayout* content);
    void refreshPossiblySentNotice();
    // Asks before a draft that may have been sent goes again; true when it may go.
    bool confirmResendIfPossiblySent();
    void buildWarningBanner(QWidget* parent, QBoxLayout* content);
    void refreshWarningBanner();
    void retranslateWarningBanner();
    void returnToDraft();
    void sendAnyway();
    void buildStrip(QWidget* parent, QBoxLayout* content);
    void refreshStrip();
    void retranslateStrip();
    void finishPolish(std::optional<std::string> polished);
    void refreshPolishControls();
    // The header's templates button with its menu.
    QToolButton* buildTemplatesMenu(QWidget* parent);
    void fillTemplatesMenu();
    void retranslateTemplates();
    void retranslate();
    void refreshFromState();
    void autoSaveDraftIfNeeded();
    // Hands what the sheet holds to the view model's silent save while it is written (see
    // ComposerAutosave), unless there is nothing worth keeping.
    void noteEdited();

    DuruVuvezoViewModel& m_viewModel;
    MailComposerUIState m_state;
    bool m_closed = false;
    // The draft was among the stored drafts when the sheet opened, and edits of it were handed to
    // the silent save since.
    bool m_storedBeforeOpening = false;
    bool m_editsHandedOver = false;

    QLabel* m_title = nullptr;
    QLabel* m_fromLabel = nullptr;
    QAbstractButton* m_accountButton = nullptr;
    QLabel* m_accountDot = nullptr;
    QLabel* m_accountText = nullptr;
    QMenu* m_accountMenu = nullptr;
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
    QWidget* m_previewFrame = nullptr;
    MailSandboxedWebView* m_previewWeb = nullptr;
    QLabel* m_previewNote = nullptr;
    QPlainTextEdit* m_previewText = nullptr;
    std::function<bool(std::string_view)> m_openLink;
    std::function<bool(const MailLinkMismatch&)> m_confirmLink;
    QStackedWidget* m_bodyStack = nullptr;
    reruvaz::ZirnGlassButton* m_previewSwitch = nullptr;
    reruvaz::ZirnGlassButton* m_ccBccSwitch = nullptr;
    std::vector<QAbstractButton*> m_formatButtons;
    reruvaz::ZirnGlassButton* m_saveDraft = nullptr;
    reruvaz::ZirnGlassButton* m_discard = nullptr;
    reruvaz::ZirnSheetHeader* m_header = nullptr;
    QAbstractButton* m_close = nullptr;
    reruvaz::ZirnPrimaryButton* m_send = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_statusSymbol = nullptr;
    std::string_view m_statusSymbolName;
    std::optional<ComposerRecipientField> m_focusedField;
    QWidget* m_suggestions[3] = { nullptr, nullptr, nullptr };
    // The contacts' folded keys, made on the first search after the contact list changed, and
    // the last search's matches, which the next keystroke narrows.
    std::unique_ptr<ContactHarvesterEngine::AutocompleteKeys> m_contactKeys;
    std::unique_ptr<ContactHarvesterEngine::AutocompleteMatches> m_lastMatches;
    // Per field: the rows made so far (at most the suggestion limit) and the contacts they show.
    std::vector<SuggestionRow> m_suggestionRows[3];
    std::vector<MailContact> m_suggested[3];
    // Per field: the row moved to with the keyboard, -1 for none.
    int m_highlightedSuggestion[3] = { -1, -1, -1 };
    // Per field: the text at which Escape put the list away; it comes back once the text changes.
    std::optional<QString> m_dismissedSuggestions[3];
    QWidget* m_chipArea = nullptr;
    std::vector<std::string> m_shownChips;
    QWidget* m_possiblySentNotice = nullptr;
    QLabel* m_possiblySentHeading = nullptr;
    QLabel* m_possiblySentText = nullptr;
    std::function<bool(const ResendNotice&)> m_confirmResend;
    QWidget* m_warningBanner = nullptr;
    QLabel* m_warningHeading = nullptr;
    QLabel* m_warningReason = nullptr;
    reruvaz::ZirnGlassButton* m_returnToDraft = nullptr;
    reruvaz::ZirnPrimaryButton* m_sendAnyway = nullptr;
    reruvaz::ZirnGlassButton* m_attach = nullptr;
    QToolButton* m_aiMenu = nullptr;
    QWidget* m_aiSpinner = nullptr;
    QToolButton* m_trackingPill = nullptr;
    QLabel* m_trackingNote = nullptr;
    QLabel* m_pluginBadge = nullptr;
    QCheckBox* m_followUpCheck = nullptr;
    QToolButton* m_daysPill = nullptr;
    QCheckBox* m_scheduleCheck = nullptr;
    MailDateTimeField* m_schedulePicker = nullptr;
    QLabel* m_formatNote = nullptr;
    QToolButton* m_templatesButton = nullptr;
    QMenu* m_templatesMenu = nullptr;
    QWidget* m_templatePopover = nullptr;
    QLabel* m_templateHeading = nullptr;
    QLabel* m_templateHint = nullptr;
    QLineEdit* m_templateName = nullptr;
    reruvaz::ZirnPrimaryButton* m_saveTemplate = nullptr;

    reruvaz::Signal<>::Connection m_sheetShownConnection;
    reruvaz::Signal<>::Connection m_toastConnection;
    reruvaz::Signal<>::Connection m_toastErrorConnection;
    reruvaz::ZirnToastBanner* m_toast = nullptr;
    QWidget* m_footer = nullptr;
    reruvaz::Signal<>::Connection m_languageConnection;
    reruvaz::Signal<>::Connection m_accountsConnection;
    reruvaz::Signal<>::Connection m_contactsConnection;
    reruvaz::Signal<>::Connection m_trackerConnection;
    reruvaz::Signal<>::Connection m_reportsOpensConnection;
    reruvaz::Signal<>::Connection m_warningConnection;
    reruvaz::Signal<>::Connection m_pluginCountConnection;
};

} // namespace zevezazi

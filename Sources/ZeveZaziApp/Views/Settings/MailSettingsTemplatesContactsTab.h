#pragma once

#include <QColor>
#include <QWidget>

#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziCore/Models/MailContact.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;

// What the tab keeps while it is shown: the texts being typed.
struct TemplatesContactsUIState {
    std::string newTemplateName;
    std::string newTemplateCategory = "General";
    std::string newTemplateSubject;
    std::string newTemplateBody;
    std::string newVIPEmail;
    std::string contactSearch;
};

// The contacts the directory card lists for a search: all of them in stored order for a blank
// search, else the best matches of the text after the last comma; at most 25 either way.
std::vector<MailContact> directoryContacts(const std::vector<MailContact>& contacts, const std::string& search);

// The settings window's templates and contacts tab: canned-response templates, the VIP and
// blocked senders, and the harvested address book with its search.
class MailSettingsTemplatesContactsTab final : public QWidget {
public:
    static constexpr std::size_t shownContacts = 25;

    MailSettingsTemplatesContactsTab(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent = nullptr);
    ~MailSettingsTemplatesContactsTab() override;

    const TemplatesContactsUIState& uiState() const { return m_state; }
    void addTemplate();
    void addVIP();
    void composeTo(const MailContact& contact);

    // ---- parts, for tests ----
    QLineEdit* templateNameField() const { return m_name; }
    QLineEdit* templateCategoryField() const { return m_category; }
    QLineEdit* templateSubjectField() const { return m_subject; }
    QPlainTextEdit* templateBodyEditor() const { return m_body; }
    reruvaz::ZirnPrimaryButton* addTemplateButton() const { return m_addTemplate; }
    QLineEdit* vipField() const { return m_vipField; }
    reruvaz::ZirnGlassButton* addVIPButton() const { return m_addVIP; }
    QLineEdit* searchField() const { return m_search; }
    const QString& contactsTitle() const { return m_contactsTitle; }
    // Texts of the listed rows: template snippets, VIP and blocked addresses, contact detail lines.
    const std::vector<QLabel*>& templateSnippets() const { return m_snippets; }
    const std::vector<QString>& vipRows() const { return m_vipRows; }
    const std::vector<QString>& blockedRows() const { return m_blockedRows; }
    const std::vector<reruvaz::ZirnGlassButton*>& unblockButtons() const { return m_unblock; }
    const std::vector<QString>& contactRows() const { return m_contactRows; }
    const std::vector<reruvaz::ZirnGlassButton*>& composeButtons() const { return m_compose; }
    QLabel* noContactsLabel() const { return m_noContacts; }

private:
    void buildLayout();
    void retranslate();
    void refreshButtons();
    void refreshTemplates();
    void refreshSenders();
    void refreshContacts();

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    TemplatesContactsUIState m_state;

    std::vector<QWidget*> m_headlines; // templates, VIP, blocked
    QLineEdit* m_name = nullptr;
    QLineEdit* m_category = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QLabel* m_hint = nullptr;
    reruvaz::ZirnPrimaryButton* m_addTemplate = nullptr;
    QVBoxLayout* m_templateList = nullptr;
    std::vector<QLabel*> m_snippets;
    QLineEdit* m_vipField = nullptr;
    reruvaz::ZirnGlassButton* m_addVIP = nullptr;
    QVBoxLayout* m_vipList = nullptr;
    QLabel* m_noVIP = nullptr;
    std::vector<QString> m_vipRows;
    QVBoxLayout* m_blockedList = nullptr;
    QLabel* m_noBlocked = nullptr;
    std::vector<QString> m_blockedRows;
    std::vector<reruvaz::ZirnGlassButton*> m_unblock;
    QWidget* m_contactsHeadline = nullptr;
    QString m_contactsTitle;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_contactList = nullptr;
    QLabel* m_noContacts = nullptr;
    std::vector<QString> m_contactRows;
    std::vector<reruvaz::ZirnGlassButton*> m_compose;

    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi

#include "ZeveZaziApp/Views/Settings/MailSettingsTemplatesContactsTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailRecipientText.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

using reruvaz::ZirnLanguage;
using reruvaz::zirnText;
namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

QLineEdit* tabField(QWidget* parent, qreal horizontal, qreal vertical)
{
    auto* field = new QLineEdit(parent);
    reruvaz::zirnGlassInputField(field, 7, horizontal, vertical);
    field->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    return field;
}

reruvaz::ZirnRoundedFill* listRow(const QColor& fill, qreal radius, int horizontal, int vertical, QHBoxLayout*& layout)
{
    auto* row = new reruvaz::ZirnRoundedFill(fill, radius);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    return row;
}

std::vector<std::string> sortedAddresses(const std::set<std::string>& addresses)
{
    return { addresses.begin(), addresses.end() }; // a std::set is already in byte order
}

} // namespace

std::vector<MailContact> directoryContacts(const std::vector<MailContact>& contacts, const std::string& search)
{
    std::vector<MailContact> listed = reruvaz::text::trimWhitespaceAndNewlines(search).empty()
        ? contacts
        : ContactHarvesterEngine::autocomplete(search, contacts, engineconstants::autocompleteDirectoryLimit);
    if (listed.size() > MailSettingsTemplatesContactsTab::shownContacts)
        listed.resize(MailSettingsTemplatesContactsTab::shownContacts);
    return listed;
}

MailSettingsTemplatesContactsTab::MailSettingsTemplatesContactsTab(
    DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
{
    buildLayout();
    retranslate();
    refreshTemplates();
    refreshSenders();
    refreshContacts();
    refreshButtons();
    const auto watch = [this](reruvaz::Signal<>& changed, std::function<void()> slot) {
        m_connections.push_back(changed.connect(std::move(slot)));
    };
    watch(m_viewModel.templates.changed(), [this] { refreshTemplates(); });
    watch(m_viewModel.vipEmails.changed(), [this] { refreshSenders(); });
    watch(m_viewModel.blockedSenders.changed(), [this] { refreshSenders(); });
    watch(m_viewModel.contacts.changed(), [this] { refreshContacts(); });
    watch(m_viewModel.language.changed(), [this] {
        retranslate();
        refreshTemplates();
        refreshSenders();
        refreshContacts();
    });
}

MailSettingsTemplatesContactsTab::~MailSettingsTemplatesContactsTab() = default;

void MailSettingsTemplatesContactsTab::buildLayout()
{
    using namespace reruvaz;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Templates.
    auto* templates = new ZirnGlassCard(14, 12, this);
    QVBoxLayout* inner = templates->contentLayout();
    inner->setSpacing(10);
    m_headlines.push_back(sheetHeadlineSlot(templates));
    inner->addWidget(m_headlines.back());
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    m_name = tabField(templates, 7, 7);
    m_category = tabField(templates, 7, 7);
    m_category->setFixedWidth(120);
    m_category->setText(QString::fromStdString(m_state.newTemplateCategory));
    m_subject = tabField(templates, 7, 7);
    fields->addWidget(m_name, 1);
    fields->addWidget(m_category);
    fields->addWidget(m_subject, 1);
    inner->addLayout(fields);
    m_body = new QPlainTextEdit(templates);
    m_body->setObjectName(QStringLiteral("templateBody"));
    m_body->setFont(zirnFont(12));
    m_body->setFixedHeight(68);
    m_body->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: rgba(255, 255, 255, 26); "
                                         "border: none; border-radius: 7px; padding: 6px; }"));
    inner->addWidget(m_body);
    auto* addRow = new QHBoxLayout;
    m_hint = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2), tokens::textMuted());
    addRow->addWidget(m_hint);
    addRow->addStretch(1);
    m_addTemplate = new ZirnPrimaryButton({}, templates);
    connect(m_addTemplate, &QAbstractButton::clicked, this, [this] { addTemplate(); });
    addRow->addWidget(m_addTemplate);
    inner->addLayout(addRow);
    QColor line = tokens::borderSubtle();
    line.setAlphaF(static_cast<float>(line.alphaF() * 0.6));
    auto* divider = new ZirnRoundedFill(line, 0, templates);
    divider->setFixedHeight(1);
    inner->addWidget(divider);
    m_templateList = new QVBoxLayout;
    m_templateList->setSpacing(6);
    inner->addLayout(m_templateList);
    column->addWidget(templates);

    // VIP and blocked senders.
    auto* senders = new QHBoxLayout;
    senders->setSpacing(12);
    auto* vip = new ZirnGlassCard(14, 12, this);
    vip->contentLayout()->setSpacing(8);
    m_headlines.push_back(sheetHeadlineSlot(vip));
    vip->contentLayout()->addWidget(m_headlines.back());
    auto* vipAdd = new QHBoxLayout;
    vipAdd->setSpacing(6);
    m_vipField = tabField(vip, 6, 6);
    m_vipField->setPlaceholderText(QStringLiteral("ceo@company.com"));
    vipAdd->addWidget(m_vipField, 1);
    m_addVIP = new ZirnGlassButton({}, vip);
    m_addVIP->setActive(true);
    connect(m_addVIP, &QAbstractButton::clicked, this, [this] { addVIP(); });
    vipAdd->addWidget(m_addVIP);
    vip->contentLayout()->addLayout(vipAdd);
    m_noVIP = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2), tokens::textMuted(), true);
    vip->contentLayout()->addWidget(m_noVIP);
    m_vipList = new QVBoxLayout;
    m_vipList->setSpacing(5);
    vip->contentLayout()->addLayout(m_vipList);
    vip->contentLayout()->addStretch(1);
    senders->addWidget(vip, 1);
    auto* blocked = new ZirnGlassCard(14, 12, this);
    blocked->contentLayout()->setSpacing(8);
    m_headlines.push_back(sheetHeadlineSlot(blocked));
    blocked->contentLayout()->addWidget(m_headlines.back());
    m_noBlocked = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2), tokens::textMuted(), true);
    blocked->contentLayout()->addWidget(m_noBlocked);
    m_blockedList = new QVBoxLayout;
    m_blockedList->setSpacing(5);
    blocked->contentLayout()->addLayout(m_blockedList);
    blocked->contentLayout()->addStretch(1);
    senders->addWidget(blocked, 1);
    column->addLayout(senders);

    // Contacts.
    auto* contacts = new ZirnGlassCard(14, 12, this);
    contacts->contentLayout()->setSpacing(10);
    auto* header = new QHBoxLayout;
    m_contactsHeadline = sheetHeadlineSlot(contacts);
    header->addWidget(m_contactsHeadline);
    header->addStretch(1);
    m_search = tabField(contacts, 9, 5);
    m_search->setFixedWidth(200);
    header->addWidget(m_search);
    contacts->contentLayout()->addLayout(header);
    m_noContacts = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), tokens::textMuted());
    contacts->contentLayout()->addWidget(m_noContacts);
    m_contactList = new QVBoxLayout;
    m_contactList->setSpacing(5);
    contacts->contentLayout()->addLayout(m_contactList);
    column->addWidget(contacts);

    const auto bind = [this](QLineEdit* field, std::string TemplatesContactsUIState::*member) {
        connect(field, &QLineEdit::textChanged, this, [this, field, member] {
            m_state.*member = field->text().toStdString();
            refreshButtons();
        });
    };
    bind(m_name, &TemplatesContactsUIState::newTemplateName);
    bind(m_category, &TemplatesContactsUIState::newTemplateCategory);
    bind(m_subject, &TemplatesContactsUIState::newTemplateSubject);
    bind(m_vipField, &TemplatesContactsUIState::newVIPEmail);
    bind(m_search, &TemplatesContactsUIState::contactSearch);
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        m_state.newTemplateBody = m_body->toPlainText().toStdString();
        refreshButtons();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshContacts(); });
}

void MailSettingsTemplatesContactsTab::retranslate()
{
    const ZirnLanguage lang = *m_viewModel.language;
    const auto t = [lang](const char* en, const char* tr) { return toQString(zirnText(en, tr, lang)); };
    setSheetHeadline(
        m_headlines[0], t("Canned Response Templates", "Hazır Yanıt Şablonları"), "text.badge.plus", m_accent);
    const QString vipTitle = t("VIP Senders", "VIP Gönderenler");
    setSheetHeadline(m_headlines[1], vipTitle, "crown.fill", mailcontrols::vipGold(), true);
    // Its placeholder is an example address; read alone it does not say what the field adds to.
    m_vipField->setAccessibleName(vipTitle);
    setSheetHeadline(
        m_headlines[2], t("Blocked Senders", "Engellenen Gönderenler"), "hand.raised.fill", tokens::danger(), true);
    m_name->setPlaceholderText(t("Template name", "Şablon adı"));
    m_category->setPlaceholderText(t("Category", "Kategori"));
    m_subject->setPlaceholderText(t("Default subject", "Varsayılan konu"));
    m_body->setAccessibleName(t("Template body", "Şablon içeriği"));
    m_hint->setText(t("Supports Markdown & {{name}} placeholder", "Markdown ve {{name}} yer tutucusu desteklenir"));
    m_addTemplate->setLabel(t("Add Template", "Şablon Ekle"));
    m_addVIP->setLabel(t("Add", "Ekle"));
    m_noVIP->setText(t("No VIP senders yet.", "Henüz VIP gönderen yok."));
    m_noBlocked->setText(t("No blocked senders. Blocked senders are automatically moved to Trash.",
        "Engellenen gönderen yok. Engellenenlerin mailleri otomatik Çöpe taşınır."));
    m_search->setPlaceholderText(t("Search contacts…", "Kişi ara…"));
    m_noContacts->setText(t("No contacts harvested yet.", "Henüz kişi bulunamadı."));
}

void MailSettingsTemplatesContactsTab::refreshButtons()
{
    const ZirnLanguage lang = *m_viewModel.language;
    m_addTemplate->setEnabled(!reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateName).empty()
        && !reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateBody).empty());
    m_addTemplate->setDisabledReason(
        toQString(zirnText("Enter a name and a body first", "Önce bir ad ve içerik girin", lang)));
    m_addVIP->setEnabled(m_state.newVIPEmail.find('@') != std::string::npos);
    m_addVIP->setDisabledReason(
        toQString(zirnText("Enter an address with @ first", "Önce @ içeren bir adres girin", lang)));
}

void MailSettingsTemplatesContactsTab::refreshTemplates()
{
    using namespace reruvaz;
    clearSheetRows(m_templateList);
    m_snippets.clear();
    for (const MailTemplate& item : *m_viewModel.templates) {
        QHBoxLayout* layout = nullptr;
        auto* row = listRow(tokens::surface1(), 8, 8, 8, layout);
        layout->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        nameRow->addWidget(
            zirnPlainLabel(plainSingleLine(item.name), zirnFont(ZirnTextStyle::caption, QFont::Bold), Qt::white));
        QColor pillFill = m_accent;
        pillFill.setAlphaF(0.16f);
        auto* pill = new ZirnRoundedFill(pillFill, 7, row);
        auto* pillLayout = new QHBoxLayout(pill);
        pillLayout->setContentsMargins(6, 1, 6, 1);
        pillLayout->addWidget(zirnPlainLabel(plainSingleLine(item.category), zirnFont(9.5, QFont::DemiBold), m_accent));
        nameRow->addWidget(pill);
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        QLabel* snippet = zirnPlainLabel(toQString(MailMessage::makeSnippet(item.bodyMarkdown, 110)),
            zirnFont(ZirnTextStyle::caption2), tokens::textSecondary(), true);
        snippet->setMaximumHeight(snippet->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(snippet);
        m_snippets.push_back(snippet);
        layout->addLayout(texts, 1);
        auto* remove = new ZirnGlassButton({}, row);
        remove->setSymbol("trash");
        remove->setAccessibleName(toQString(zirnText("Delete Template", "Şablonu Sil", *m_viewModel.language)));
        connect(remove, &QAbstractButton::clicked, this, [this, id = item.id] { m_viewModel.deleteTemplate(id); });
        layout->addWidget(remove, 0, Qt::AlignTop);
        m_templateList->addWidget(row);
    }
}

void MailSettingsTemplatesContactsTab::refreshSenders()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    const auto fill = [&](QVBoxLayout* list, const std::set<std::string>& addresses, std::vector<QString>& rows,
                          bool vip) {
        clearSheetRows(list);
        rows.clear();
        for (const std::string& address : sortedAddresses(addresses)) {
            QHBoxLayout* layout = nullptr;
            auto* row = listRow(tokens::surface1(), 7, 8, 5, layout);
            const QString shown = plainSingleLine(address);
            layout->addWidget(
                zirnPlainLabel(shown, zirnFont(ZirnTextStyle::caption, QFont::Normal, true), Qt::white), 1);
            auto* button = new ZirnGlassButton({}, row);
            if (vip) {
                button->setSymbol("xmark.circle");
                button->setAccessibleName(toQString(zirnText("Remove VIP", "VIP Kaldır", lang)));
                connect(button, &QAbstractButton::clicked, this, [this, address] { m_viewModel.toggleVIP(address); });
            } else {
                button->setLabel(toQString(zirnText("Unblock", "Kaldır", lang)));
                button->setLabelFont(zirnFont(ZirnTextStyle::caption2, QFont::Bold));
                connect(button, &QAbstractButton::clicked, this,
                    [this, address] { m_viewModel.toggleBlockSender(address); });
                m_unblock.push_back(button);
            }
            layout->addWidget(button);
            list->addWidget(row);
            rows.push_back(shown);
        }
    };
    m_unblock.clear();
    fill(m_vipList, *m_viewModel.vipEmails, m_vipRows, true);
    fill(m_blockedList, *m_viewModel.blockedSenders, m_blockedRows, false);
    m_noVIP->setVisible(m_viewModel.vipEmails->empty());
    m_noBlocked->setVisible(m_viewModel.blockedSenders->empty());
}

void MailSettingsTemplatesContactsTab::refreshContacts()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    m_contactsTitle = toQString(zirnText("Harvested Contacts (", "Otomatik Kişiler (", lang)
        + reruvaz::number::formatInteger(static_cast<std::int64_t>(m_viewModel.contacts->size())) + ")");
    setSheetHeadline(m_contactsHeadline, m_contactsTitle, "person.crop.rectangle.stack.fill", Qt::white, true);
    clearSheetRows(m_contactList);
    m_contactRows.clear();
    m_compose.clear();
    const std::vector<MailContact> listed = directoryContacts(*m_viewModel.contacts, m_state.contactSearch);
    m_noContacts->setVisible(listed.empty());
    for (const MailContact& contact : listed) {
        QHBoxLayout* layout = nullptr;
        auto* row = listRow(tokens::surface1(), 8, 8, 6, layout);
        layout->setSpacing(9);
        layout->addWidget(
            new MailAvatarBadge(contact.displayName, contact.email, 26, contact.isVIP, std::nullopt, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(
            zirnPlainLabel(plainSingleLine(contact.displayName.empty() ? contact.email : contact.displayName),
                zirnFont(ZirnTextStyle::caption, QFont::DemiBold), Qt::white));
        const QString detail
            = plainSingleLine(contact.email + " · " + reruvaz::number::formatInteger(contact.messageCount) + " msg");
        texts->addWidget(
            zirnPlainLabel(detail, zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), tokens::textSecondary()));
        layout->addLayout(texts, 1);
        auto* vip = new ZirnGlassButton({}, row);
        vip->setSymbol(contact.isVIP ? "crown.fill" : "crown");
        vip->setToolTip(toQString(zirnText("Toggle VIP", "VIP Aç/Kapat", lang)));
        connect(vip, &QAbstractButton::clicked, this, [this, email = contact.email] { m_viewModel.toggleVIP(email); });
        layout->addWidget(vip);
        auto* compose = new ZirnGlassButton({}, row);
        compose->setSymbol("square.and.pencil");
        compose->setToolTip(toQString(zirnText("Compose to Contact", "E-Posta Yaz", lang)));
        connect(compose, &QAbstractButton::clicked, this, [this, contact] { composeTo(contact); });
        layout->addWidget(compose);
        m_contactList->addWidget(row);
        m_contactRows.push_back(detail);
        m_compose.push_back(compose);
    }
}

void MailSettingsTemplatesContactsTab::addTemplate()
{
    const std::string name = reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateName);
    const std::string body = reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateBody);
    if (name.empty() || body.empty())
        return;
    MailTemplate item;
    item.id = reruvaz::Uuid::random();
    item.name = name;
    item.subject = reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateSubject);
    item.bodyMarkdown = body;
    item.category = reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateCategory);
    m_viewModel.addTemplate(item);
    m_name->clear();
    m_subject->clear();
    m_body->clear();
}

void MailSettingsTemplatesContactsTab::addVIP()
{
    if (m_state.newVIPEmail.find('@') == std::string::npos)
        return;
    m_viewModel.toggleVIP(m_state.newVIPEmail);
    m_vipField->clear();
}

void MailSettingsTemplatesContactsTab::composeTo(const MailContact& contact)
{
    m_viewModel.showSettingsSheet.set(false);
    m_viewModel.openNewComposer(composeRecipient(contact), "", "", "", "");
}

} // namespace zevezazi

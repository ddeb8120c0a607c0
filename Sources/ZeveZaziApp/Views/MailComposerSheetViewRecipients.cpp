// Contact suggestions under the focused recipient field: at most five, best first, for the piece
// after the field's last comma; a click puts the contact's address in place of that piece, the
// name quoted when it holds a comma or another special, so that it stays one recipient.
#include "ZeveZaziApp/Views/MailComposerSheetView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ReruVaz/Design/ZirnButtons.h"
#include "ReruVaz/Design/ZirnFonts.h"
#include "ReruVaz/Design/ZirnGlassTokens.h"
#include "ReruVaz/Design/ZirnLabels.h"
#include "ReruVaz/Design/ZirnProductPalette.h"
#include "ReruVaz/Design/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/MailFaceButton.h"
#include "ZeveZaziApp/Views/MailSettingsTemplatesContactsTab.h"
#include "ZeveZaziApp/Views/MailViewText.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"

namespace zevezazi {

namespace {

constexpr ComposerRecipientField kFields[] = { ComposerRecipientField::to, ComposerRecipientField::cc,
    ComposerRecipientField::bcc };

bool isSpaceOrTab(char32_t c)
{
    // Unicode space separators (Zs) and the tab; line breaks are kept.
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

QString trimmedPiece(const QString& piece)
{
    const QList<uint> units = piece.toUcs4();
    qsizetype begin = 0;
    qsizetype end = units.size();
    while (begin < end && isSpaceOrTab(units[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(units[end - 1]))
        --end;
    const QList<uint> kept = units.mid(begin, end - begin);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

} // namespace

std::string MailComposerUIState::insertingContact(std::string_view text, const MailContact& contact)
{
    QStringList pieces = toQString(std::string(text)).split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QString& piece : pieces)
        piece = trimmedPiece(piece);
    const QString address = toQString(composeRecipient(contact));
    if (pieces.isEmpty())
        pieces.append(address);
    else
        pieces.last() = address;
    pieces.removeAll(QString());
    return (pieces.join(QStringLiteral(", ")) + QStringLiteral(", ")).toStdString();
}

QWidget* MailComposerSheetView::buildSenderRow(QWidget* parent)
{
    using namespace reruvaz;
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_fromLabel = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption, QFont::DemiBold), ZirnGlassTokens::textMuted());
    m_fromLabel->setFixedWidth(62);
    layout->addWidget(m_fromLabel);

    // The menu's face: the account's colour dot, its name and address as plain text, a chevron.
    auto* button = new MailFaceButton(ZirnGlassTokens::surface2(), QColor(0, 0, 0, 0), 8, holder);
    button->setObjectName(QStringLiteral("composerAccount"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(10, 6, 10, 6);
    face->setSpacing(6);
    m_accountDot = new QLabel(button);
    face->addWidget(m_accountDot);
    m_accountText = zirnPlainLabel({}, zirnFont(12.5, QFont::Medium), Qt::white);
    face->addWidget(m_accountText);
    auto* chevron = new QLabel(button);
    chevron->setPixmap(ZirnSymbols::pixmap("chevron.up.chevron.down", ZirnGlassTokens::textMuted(), 10, devicePixelRatioF()));
    face->addWidget(chevron);
    m_accountButton = button;
    m_accountMenu = new QMenu(button);
    connect(button, &QAbstractButton::clicked, this,
        [this] { m_accountMenu->popup(m_accountButton->mapToGlobal(QPoint(0, m_accountButton->height()))); });
    layout->addWidget(button);
    layout->addStretch(1);
    m_accountsConnection = m_viewModel.accounts.changed().connect([this] { refreshAccountMenu(); });
    return holder;
}

void MailComposerSheetView::refreshAccountMenu()
{
    using namespace reruvaz;
    const ZirnLanguage language = *m_viewModel.language;
    const auto& accounts = *m_viewModel.accounts;
    // Shown: the draft's account, else the first one; the fallback is never written to the draft.
    const MailAccount* shown = accounts.empty() ? nullptr : &accounts.front();
    for (const MailAccount& candidate : accounts) {
        if (m_state.draft.accountID && candidate.id == *m_state.draft.accountID) {
            shown = &candidate;
            break;
        }
    }
    QPalette colours = m_accountText->palette();
    if (shown) {
        const qreal ratio = devicePixelRatioF();
        QPixmap dot(QSize(7, 7) * ratio);
        dot.setDevicePixelRatio(ratio);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mailHexColor(shown->accentHex, palette::accentColor(ZirnProductPalette::deepCobalt)));
        painter.drawEllipse(QRectF(0, 0, 7, 7));
        painter.end();
        m_accountDot->setPixmap(dot);
        m_accountDot->show();
        m_accountText->setText(toQString(shown->displayName + " <" + shown->emailAddress + ">"));
        colours.setColor(QPalette::WindowText, Qt::white);
    } else {
        m_accountDot->hide();
        m_accountText->setText(toQString(zirnText("Select Account", "Hesap Seç", language)));
        colours.setColor(QPalette::WindowText, ZirnGlassTokens::textMuted());
    }
    m_accountText->setPalette(colours);

    m_accountMenu->clear();
    for (const MailAccount& entry : accounts) {
        // The user's own names: shown as written, "&" no shortcut.
        auto* item = m_accountMenu->addAction(
            zirnEscapedMnemonic(toQString(entry.displayName + " <" + entry.emailAddress + ">")));
        if (shown && entry.id == shown->id)
            item->setIcon(ZirnSymbols::icon("checkmark", ZirnGlassTokens::textPrimary(), 12));
        connect(item, &QAction::triggered, this, [this, id = entry.id] {
            m_state.draft.accountID = id;
            refreshAccountMenu();
        });
    }
}

QLineEdit* MailComposerSheetView::recipientField(ComposerRecipientField field) const
{
    switch (field) {
    case ComposerRecipientField::to: return m_to;
    case ComposerRecipientField::cc: return m_cc;
    case ComposerRecipientField::bcc: return m_bcc;
    }
    return m_to;
}

QWidget* MailComposerSheetView::suggestionList(ComposerRecipientField field) const
{
    return m_suggestions[static_cast<int>(field)];
}

void MailComposerSheetView::buildSuggestionLists(QBoxLayout* content)
{
    for (const ComposerRecipientField field : kFields) {
        auto* list = new QWidget(recipientField(field)->parentWidget()->parentWidget());
        auto* rows = new QVBoxLayout(list);
        // Lined up with the text field: the 62-point label and the row's spacing of 8.
        rows->setContentsMargins(70, 0, 0, 0);
        rows->setSpacing(2);
        list->hide();
        content->insertWidget(content->indexOf(recipientField(field)->parentWidget()) + 1, list);
        m_suggestions[static_cast<int>(field)] = list;
        connect(recipientField(field), &QLineEdit::textChanged, this, &MailComposerSheetView::refreshSuggestions);
    }
    m_contactsConnection = m_viewModel.contacts.changed().connect([this] {
        m_contactKeys.reset();
        refreshSuggestions();
    });
    // The suggestions follow the keyboard focus: moving to another recipient field moves them,
    // leaving the recipient fields clears them. A click on a suggestion takes no focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        std::optional<ComposerRecipientField> focused;
        for (const ComposerRecipientField field : kFields) {
            if (now == recipientField(field))
                focused = field;
        }
        if (focused == m_focusedField)
            return;
        m_focusedField = focused;
        m_state.activeAutocompleteField = focused;
        refreshSuggestions();
    });
}

void MailComposerSheetView::refreshSuggestions()
{
    const QFont nameFont = reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::DemiBold);
    const QFont emailFont = reruvaz::zirnFont(10, QFont::Normal, true);
    QFont countFont = reruvaz::zirnFont(10);
    countFont.setStyleHint(QFont::Monospace);
    for (const ComposerRecipientField field : kFields) {
        QWidget* list = suggestionList(field);
        // Rows are replaced on every change; the old ones go once control is back in the loop,
        // since one of them may be the button whose click is being handled.
        for (QWidget* old : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->deleteLater();
        }
        std::vector<MailContact> found;
        if (m_state.activeAutocompleteField == field) {
            if (!m_contactKeys)
                m_contactKeys = std::make_unique<ContactHarvesterEngine::AutocompleteKeys>(
                    ContactHarvesterEngine::autocompleteKeys(*m_viewModel.contacts));
            found = ContactHarvesterEngine::autocomplete(recipientField(field)->text().toStdString(), *m_viewModel.contacts,
                *m_contactKeys, engineconstants::autocompleteComposerLimit);
        }
        for (const MailContact& contact : found) {
            auto* row = new MailFaceButton(reruvaz::ZirnGlassTokens::surface2(), QColor(0, 0, 0, 0), 7, list);
            row->setObjectName(QStringLiteral("suggestion"));
            row->setFocusPolicy(Qt::NoFocus);
            row->setAccessibleName(toQString(contact.email));
            auto* face = new QHBoxLayout(row);
            face->setContentsMargins(8, 5, 8, 5);
            face->setSpacing(8);
            face->addWidget(new MailAvatarBadge(contact.displayName, contact.email, 22, contact.isVIP, std::nullopt, row));
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            names->addWidget(reruvaz::zirnPlainLabel(
                toQString(contact.displayName.empty() ? contact.email : contact.displayName), nameFont, Qt::white));
            names->addWidget(reruvaz::zirnPlainLabel(toQString(contact.email), emailFont, reruvaz::ZirnGlassTokens::textSecondary()));
            face->addLayout(names);
            face->addStretch(1);
            face->addWidget(reruvaz::zirnPlainLabel(
                QString::number(contact.messageCount), countFont, reruvaz::ZirnGlassTokens::textMuted()));
            connect(row, &QAbstractButton::clicked, this,
                [this, contact, field] { insertAutocompletedContact(contact, field); });
            // A crowded sheet squeezes the body, never a suggestion.
            row->setFixedHeight(row->sizeHint().height());
            list->layout()->addWidget(row);
            row->show(); // added to a list that may be showing already
        }
        list->setVisible(!found.empty());
    }
}

void MailComposerSheetView::insertAutocompletedContact(const MailContact& contact, ComposerRecipientField field)
{
    QLineEdit* edit = recipientField(field);
    // Setting the text runs the field's change handler, which writes the draft.
    edit->setText(toQString(MailComposerUIState::insertingContact(edit->text().toStdString(), contact)));
}

} // namespace zevezazi

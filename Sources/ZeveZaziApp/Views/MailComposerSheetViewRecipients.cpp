// Contact suggestions under the focused recipient field: at most five, best first, for the piece
// after the field's last comma; a click puts the contact's address in place of that piece, the
// name quoted when it holds a comma or another special, so that it stays one recipient.
#include "ZeveZaziApp/Views/MailComposerSheetView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ReruVaz/Design/ZirnFonts.h"
#include "ReruVaz/Design/ZirnGlassTokens.h"
#include "ReruVaz/Design/ZirnLabels.h"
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
        if (m_state.activeAutocompleteField == field)
            found = ContactHarvesterEngine::autocomplete(
                recipientField(field)->text().toStdString(), *m_viewModel.contacts, engineconstants::autocompleteComposerLimit);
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

// Contact suggestions under the focused recipient field: at most five, best first, for the piece
// after the field's last comma; a click puts the contact's address in place of that piece, the
// name quoted when it holds a comma or another special, so that it stays one recipient. Down and
// Up move through them from the field, Return, Enter or Tab takes the one moved to, and Escape
// puts them away until the text changes. They float over the fields below as a pop-up: laid out
// among the fields, they pushed Subject and the body down and grew the sheet under the pointer,
// so a click aimed at Subject took a suggestion and the subject was typed into To.
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Common/MailRecipientText.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"

namespace zevezazi {

namespace {

constexpr ComposerRecipientField kFields[]
    = { ComposerRecipientField::to, ComposerRecipientField::cc, ComposerRecipientField::bcc };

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

void setChangedText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// A name or address in a suggestion: cut with "…" where the pop-up is narrower than it.
QLabel* rowLabel(const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new reruvaz::ZirnElidedLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// The pop-up's card, as a popover's, so the fields under it do not show through the rows.
class SuggestionCard final : public QWidget {
public:
    explicit SuggestionCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("composerSuggestions"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        MailPopover::paintCard(painter, rect());
    }
};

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
    chevron->setPixmap(
        ZirnSymbols::pixmap("chevron.up.chevron.down", ZirnGlassTokens::textMuted(), 10, devicePixelRatioF()));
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
    case ComposerRecipientField::to:
        return m_to;
    case ComposerRecipientField::cc:
        return m_cc;
    case ComposerRecipientField::bcc:
        return m_bcc;
    }
    return m_to;
}

QWidget* MailComposerSheetView::suggestionList(ComposerRecipientField field) const
{
    return m_suggestions[static_cast<int>(field)];
}

void MailComposerSheetView::buildSuggestionLists()
{
    for (const ComposerRecipientField field : kFields) {
        // A child of the sheet itself, over its ground and everything on it, placed by hand.
        auto* list = new SuggestionCard(this);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(4, 4, 4, 4);
        rows->setSpacing(2);
        list->hide();
        m_suggestions[static_cast<int>(field)] = list;
        connect(recipientField(field), &QLineEdit::textChanged, this, &MailComposerSheetView::refreshSuggestions);
        recipientField(field)->installEventFilter(this);
        recipientField(field)->parentWidget()->installEventFilter(this);
    }
    m_contactsConnection = m_viewModel.contacts.changed().connect([this] {
        m_contactKeys.reset();
        m_lastMatches.reset();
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
    for (const ComposerRecipientField field : kFields) {
        std::vector<MailContact> found;
        const int slot = static_cast<int>(field);
        if (m_dismissedSuggestions[slot] && *m_dismissedSuggestions[slot] != recipientField(field)->text())
            m_dismissedSuggestions[slot].reset();
        if (m_state.activeAutocompleteField == field && !m_dismissedSuggestions[slot]) {
            if (!m_contactKeys) {
                m_contactKeys = std::make_unique<ContactHarvesterEngine::AutocompleteKeys>(
                    ContactHarvesterEngine::autocompleteKeys(*m_viewModel.contacts));
                m_lastMatches = std::make_unique<ContactHarvesterEngine::AutocompleteMatches>();
            }
            found = ContactHarvesterEngine::autocomplete(recipientField(field)->text().toStdString(),
                *m_viewModel.contacts, *m_contactKeys, engineconstants::autocompleteComposerLimit, *m_lastMatches);
        }
        showSuggestions(field, std::move(found));
    }
}

MailComposerSheetView::SuggestionRow MailComposerSheetView::makeSuggestionRow(
    ComposerRecipientField field, std::size_t position, const MailContact& contact)
{
    using namespace reruvaz;
    QWidget* list = suggestionList(field);
    QFont countFont = zirnFont(10);
    countFont.setStyleHint(QFont::Monospace);
    SuggestionRow row;
    auto* button = new MailFaceButton(ZirnGlassTokens::surface2(), QColor(0, 0, 0, 0), 7, list);
    button->setObjectName(QStringLiteral("suggestion"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(toQString(contact.email));
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(8, 5, 8, 5);
    face->setSpacing(8);
    row.avatar = new MailAvatarBadge(contact.displayName, contact.email, 22, contact.isVIP, std::nullopt, button);
    face->addWidget(row.avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    row.name = rowLabel(toQString(contact.displayName.empty() ? contact.email : contact.displayName),
        zirnFont(ZirnTextStyle::caption, QFont::DemiBold), Qt::white);
    row.email = rowLabel(toQString(contact.email), zirnFont(10, QFont::Normal, true), ZirnGlassTokens::textSecondary());
    names->addWidget(row.name);
    names->addWidget(row.email);
    face->addLayout(names);
    face->addStretch(1);
    row.count = zirnPlainLabel(QString::number(contact.messageCount), countFont, ZirnGlassTokens::textMuted());
    face->addWidget(row.count);
    // The fonts, not the texts, decide the height, so it holds for every contact the row shows later.
    button->setFixedHeight(button->sizeHint().height());
    list->layout()->addWidget(button);
    // The row's contact is looked up at click time: the row shows another one after each keystroke.
    connect(button, &QAbstractButton::clicked, this, [this, field, position] {
        const std::vector<MailContact>& shown = m_suggested[static_cast<int>(field)];
        if (position >= shown.size())
            return;
        const MailContact contact = shown[position]; // inserting refreshes the list it is taken from
        insertAutocompletedContact(contact, field);
    });
    row.button = button;
    return row;
}

void MailComposerSheetView::showSuggestions(ComposerRecipientField field, std::vector<MailContact> found)
{
    const int slot = static_cast<int>(field);
    QWidget* list = suggestionList(field);
    std::vector<SuggestionRow>& rows = m_suggestionRows[slot];
    // The rows stay and are refilled; a label or avatar given what it already shows is not
    // redrawn, so typing on through the same few suggestions repaints nothing.
    for (std::size_t position = 0; position < found.size(); ++position) {
        const MailContact& contact = found[position];
        if (position == rows.size()) {
            rows.push_back(makeSuggestionRow(field, position, contact));
        } else {
            const SuggestionRow& row = rows[position];
            row.avatar->setPerson(contact.displayName, contact.email, contact.isVIP);
            const QString email = toQString(contact.email);
            setChangedText(row.name, contact.displayName.empty() ? email : toQString(contact.displayName));
            setChangedText(row.email, email);
            setChangedText(row.count, QString::number(contact.messageCount));
            if (row.button->accessibleName() != email)
                row.button->setAccessibleName(email);
        }
        rows[position].button->show(); // the list may be showing already
    }
    for (std::size_t position = found.size(); position < rows.size(); ++position)
        rows[position].button->hide();
    m_suggested[slot] = std::move(found);
    highlightSuggestion(field, -1);
    if (m_suggested[slot].empty()) {
        list->hide();
        return;
    }
    placeSuggestions();
    list->show();
    list->raise();
}

void MailComposerSheetView::placeSuggestions()
{
    for (const ComposerRecipientField field : kFields) {
        QWidget* list = suggestionList(field);
        if (m_suggested[static_cast<int>(field)].empty())
            continue;
        const QLineEdit* edit = recipientField(field);
        const QPoint below = edit->mapTo(this, QPoint(0, edit->height() + 4));
        // Lined up with the field and at most half its width: the centre of the Subject field, as
        // wide as this one, stays clear for a click while the list is open.
        const int width = std::min(320, edit->width() / 2 - 8);
        list->layout()->activate();
        const int height = std::min(list->sizeHint().height(), std::max(0, this->height() - below.y() - 8));
        list->setGeometry(below.x(), below.y(), std::max(width, 0), height);
    }
}

bool MailComposerSheetView::handleSuggestionKey(ComposerRecipientField field, const QKeyEvent& event)
{
    const int slot = static_cast<int>(field);
    const int shown = static_cast<int>(m_suggested[slot].size());
    const int current = m_highlightedSuggestion[slot];
    if (shown == 0)
        return false;
    switch (event.key()) {
    case Qt::Key_Down:
        highlightSuggestion(field, std::min(current + 1, shown - 1));
        return true;
    case Qt::Key_Up:
        highlightSuggestion(field, std::max(current - 1, -1));
        return true;
    case Qt::Key_Escape:
        // Only the list goes; the next Escape closes the sheet as ever.
        m_dismissedSuggestions[slot] = recipientField(field)->text();
        showSuggestions(field, {});
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: {
        // Ctrl+Return still sends; with no row moved to, the keys keep their usual meaning.
        if (current < 0 || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const MailContact contact = m_suggested[slot][static_cast<std::size_t>(current)];
        insertAutocompletedContact(contact, field);
        return true;
    }
    default:
        return false;
    }
}

void MailComposerSheetView::highlightSuggestion(ComposerRecipientField field, int position)
{
    const int slot = static_cast<int>(field);
    m_highlightedSuggestion[slot] = position;
    const std::vector<SuggestionRow>& rows = m_suggestionRows[slot];
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = static_cast<MailFaceButton*>(rows[i].button);
        if (static_cast<int>(i) == position)
            row->setFace(reruvaz::ZirnGlassTokens::surface3(), accent);
        else
            row->setFace(reruvaz::ZirnGlassTokens::surface2(), QColor(0, 0, 0, 0));
    }
}

void MailComposerSheetView::insertAutocompletedContact(const MailContact& contact, ComposerRecipientField field)
{
    QLineEdit* edit = recipientField(field);
    // Setting the text runs the field's change handler, which writes the draft.
    edit->setText(toQString(MailComposerUIState::insertingContact(edit->text().toStdString(), contact)));
}

} // namespace zevezazi

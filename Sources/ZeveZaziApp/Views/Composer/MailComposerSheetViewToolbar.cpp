// The composer's markdown row: seven buttons that add markdown to the end of the body, and the
// switch between the editor and the rendered preview.
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <array>
#include <string>

#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

namespace {

// A 26 by 24 point face, a letter or a symbol in white, on a surface2 rounded rectangle.
MailFaceButton* formatFaceButton(const QString& letter, std::string_view symbol, const QFont& font, QWidget* parent)
{
    auto* button = new MailFaceButton(reruvaz::ZirnGlassTokens::surface2(), QColor(0, 0, 0, 0), 6, parent);
    button->setFixedSize(26, 24);
    button->setCursor(Qt::ArrowCursor);
    button->setFocusPolicy(Qt::TabFocus);
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(button);
    label->setAlignment(Qt::AlignCenter);
    if (symbol.empty()) {
        label->setText(letter);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(colours);
    } else {
        label->setPixmap(reruvaz::ZirnSymbols::pixmap(symbol, Qt::white, 12, button->devicePixelRatioF()));
    }
    face->addWidget(label);
    return button;
}

enum class SnippetKind { inlineText, line };

struct FormatAction {
    const char* letter; // empty for a symbol face
    const char* symbol;
    bool bold;
    bool italic;
    const char* helpEnglish;
    const char* helpTurkish;
    SnippetKind kind;
    const char* snippet;
};

constexpr std::array<FormatAction, 7> kFormatActions { {
    { "B", "", true, false, "Bold (**text**)", "Kalın (**metin**)", SnippetKind::inlineText, "**bold**" },
    { "I", "", false, true, "Italic (*text*)", "İtalik (*metin*)", SnippetKind::inlineText, "*italic*" },
    { "", "link", false, false, "Insert Link", "Bağlantı Ekle", SnippetKind::inlineText, "[Link](https://)" },
    { "", "list.bullet", false, false, "Bullet List", "Madde İşareti", SnippetKind::line, "- " },
    { "", "list.number", false, false, "Numbered List", "Numaralı Liste", SnippetKind::line, "1. " },
    { "", "text.quote", false, false, "Quote", "Alıntı", SnippetKind::line, "> " },
    { "", "chevron.left.forwardslash.chevron.right", false, false, "Inline Code", "Satır İçi Kod",
        SnippetKind::inlineText, "`code`" },
} };

} // namespace

void MailComposerUIState::appendMarkdownSnippet(std::string_view snippet)
{
    std::string& body = draft.bodyText;
    if (!body.empty() && body.back() != ' ' && body.back() != '\n')
        body += ' ';
    body += snippet;
}

void MailComposerUIState::appendMarkdownLine(std::string_view snippet)
{
    std::string& body = draft.bodyText;
    if (!body.empty() && body.back() != '\n')
        body += '\n';
    body += snippet;
}

void MailComposerSheetView::buildMarkdownToolbar(QWidget* parent, QBoxLayout* row)
{
    for (const FormatAction& action : kFormatActions) {
        QFont face = reruvaz::zirnFont(12, action.bold ? QFont::Bold : QFont::Medium);
        face.setItalic(action.italic);
        auto* button = formatFaceButton(QString::fromUtf8(action.letter), action.symbol, face, parent);
        connect(button, &QAbstractButton::clicked, this, [this, &action] {
            const std::string before = m_state.draft.bodyText;
            if (action.kind == SnippetKind::line)
                m_state.appendMarkdownLine(action.snippet);
            else
                m_state.appendMarkdownSnippet(action.snippet);
            // The editor gets only the added tail, at its end, so its undo history stays; each
            // snippet is one step of it.
            QTextCursor end(m_body->document());
            end.movePosition(QTextCursor::End);
            end.beginEditBlock();
            end.insertText(toQString(m_state.draft.bodyText.substr(before.size())));
            end.endEditBlock();
            refreshFromState();
        });
        m_formatButtons.push_back(button);
        row->addWidget(button);
    }
}

void MailComposerSheetView::retranslateMarkdownToolbar()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    for (std::size_t i = 0; i < kFormatActions.size(); ++i)
        m_formatButtons[i]->setToolTip(
            toQString(reruvaz::zirnText(kFormatActions[i].helpEnglish, kFormatActions[i].helpTurkish, language)));
}

} // namespace zevezazi

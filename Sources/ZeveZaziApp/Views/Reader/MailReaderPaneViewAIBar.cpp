// The AI assistant bar: summary and reply-draft requests, progress and the stored summary.
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailCopyMenu.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneViewParts.h"

namespace zevezazi {

using namespace readerparts;
using reruvaz::zirnText;

QWidget* MailReaderPaneView::aiAssistantBar(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    const bool busy = *m_viewModel.isGeneratingAI;
    auto* card = new reruvaz::ZirnGlassCard(12, 11);
    card->setObjectName(QStringLiteral("readerAIBar"));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(reruvaz::zirnSymbolLabel(q(zirnText("Private Local AI", "Gizli Yerel AI", language)), "sparkles",
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), m_accent));
    if (busy) {
        auto* spinner = reruvaz::ZirnViewParts::spinner(14);
        spinner->setObjectName(QStringLiteral("readerAIBusy"));
        row->addWidget(spinner);
        if (const auto& status = *m_viewModel.aiStatusMessage) {
            auto* label = plainLabel(
                *status, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textSecondary(), card);
            label->setObjectName(QStringLiteral("readerAIStatus"));
            row->addWidget(label);
        }
    }
    row->addStretch();
    auto* summary = new reruvaz::ZirnGlassButton(q(zirnText("3-Bullet Summary", "3 Madde \u00d6zet", language)), card);
    summary->setObjectName(QStringLiteral("readerAISummary"));
    summary->setSymbol("list.dash");
    summary->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    summary->setEnabled(!busy && m_commands.summarizeSelectedThread);
    connect(summary, &QAbstractButton::clicked, this, [run = m_commands.summarizeSelectedThread] {
        if (run)
            run();
    });
    row->addWidget(summary);
    auto* smart = new QToolButton(card);
    smart->setObjectName(QStringLiteral("readerAISmartReply"));
    smart->setText(q(zirnText("Smart Reply", "Ak\u0131ll\u0131 Yan\u0131t", language)));
    smart->setIcon(reruvaz::ZirnSymbols::icon("sparkles", tokens::textPrimary(), 12));
    smart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    smart->setPopupMode(QToolButton::InstantPopup);
    smart->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    smart->setStyleSheet(
        QStringLiteral("QToolButton{color:white;background:rgba(255,255,255,18);border:none;border-radius:7px;"
                       "padding:5px 9px}QToolButton::menu-indicator{image:none;width:0}"));
    auto* tones = new QMenu(smart);
    for (const auto tone : { MailReplyTone::formal, MailReplyTone::friendly, MailReplyTone::brief }) {
        auto* action = tones->addAction(q(title(tone, language)));
        connect(action, &QAction::triggered, this, [run = m_commands.generateSmartReply, tone] {
            if (run)
                run(tone);
        });
    }
    smart->setMenu(tones);
    smart->setEnabled(!busy && m_commands.generateSmartReply);
    row->addWidget(smart);
    card->contentLayout()->addLayout(row);

    // The newest stored summary of the conversation.
    for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it) {
        const auto& text = (*it)->aiSummary;
        if (!text || text->empty())
            continue;
        auto* fill = new reruvaz::ZirnRoundedFill(reruvaz::ZirnViewParts::withOpacity(m_accent, 0.11f), 8, card);
        fill->setObjectName(QStringLiteral("readerAISummaryText"));
        auto* inner = new QVBoxLayout(fill);
        inner->setContentsMargins(9, 9, 9, 9);
        auto* label
            = plainLabel(*text, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textPrimary(), fill);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        giveCopyMenu(label, [vm = &m_viewModel] { return *vm->language; });
        inner->addWidget(label);
        card->contentLayout()->addWidget(fill);
        break;
    }
    return card;
}

} // namespace zevezazi

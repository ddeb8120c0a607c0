// The plugin cards under the banners, with their buttons.
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneViewParts.h"

namespace zevezazi {

using namespace readerparts;

namespace {

// The card's ground: the tone at 8 % with a hairline of the tone at 38 % around it.
class ToneCard final : public QWidget {
public:
    explicit ToneCard(QColor tone)
        : m_tone(tone)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        reruvaz::zirnPaintGlassShape(painter, QRectF(rect()), 11, reruvaz::ZirnViewParts::withOpacity(m_tone, 0.08f),
            reruvaz::ZirnViewParts::withOpacity(m_tone, 0.38f));
    }

private:
    QColor m_tone;
};

} // namespace

QWidget* MailReaderPaneView::pluginCards(const MailThread& thread)
{
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("readerPluginCards"));
    auto* layout = new QVBoxLayout(cards);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);
    if (const auto* latest = thread.latestMessage())
        for (const auto& card : *m_viewModel.activePluginCards)
            layout->addWidget(pluginCard(card, *latest));
    if (layout->isEmpty())
        cards->hide();
    return cards;
}

QWidget* MailReaderPaneView::pluginCard(const MailPluginCard& card, const MailMessage& message)
{
    const QColor tint = pluginToneColor(card.tone);
    auto* box = new ToneCard(tint);
    box->setObjectName(QStringLiteral("readerPluginCard-") + q(card.id));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(9);
    auto* top = new QHBoxLayout;
    top->setSpacing(9);
    auto* tile = new reruvaz::ZirnRoundedFill(reruvaz::ZirnViewParts::withOpacity(tint, 0.16f), 7, box);
    tile->setFixedSize(28, 28);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(reruvaz::ZirnViewParts::symbol(card.symbol.c_str(), tint, 16), 0, Qt::AlignCenter);
    top->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(plainLabel(card.title, reruvaz::zirnFont(13, QFont::Bold), Qt::white, box));
    auto* badge = reruvaz::ZirnViewParts::chip(card.pluginName, tint, 0.15);
    badge->setParent(box);
    badge->setObjectName(QStringLiteral("readerPluginName"));
    badge->setFont(reruvaz::zirnFont(9.5, QFont::DemiBold));
    badge->setContentsMargins(6, 1, 6, 2);
    titleRow->addWidget(badge);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    if (!card.subtitle.empty()) {
        // A plugin's status line can be a whole sentence: it wraps rather than widen the column.
        auto* subtitle = plainLabel(
            card.subtitle, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::textSecondary(), box);
        subtitle->setObjectName(QStringLiteral("readerPluginSubtitle"));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
    }
    top->addLayout(texts, 1);
    stack->addLayout(top);
    if (!card.metadata.empty()) {
        auto* holder = new QWidget(box);
        holder->setObjectName(QStringLiteral("readerPluginFields"));
        auto* flow = new reruvaz::ZirnFlowLayout(holder, 6, 5);
        for (const auto& field : card.metadata) {
            auto* chip = new reruvaz::ZirnRoundedFill(tokens::surface1(), 6, holder);
            chip->setObjectName(QStringLiteral("readerPluginField"));
            auto* line = new QHBoxLayout(chip);
            line->setContentsMargins(8, 4, 8, 4);
            line->setSpacing(4);
            line->addWidget(plainLabel(field.key + ":",
                reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), tokens::textMuted(), chip));
            // Values such as a tracking link have no place to wrap: cut short in a narrow pane,
            // whole in their tooltip and when selected and copied.
            auto* value = plainLabel<reruvaz::ZirnElidedLabel>(
                field.value, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), Qt::white, chip);
            value->setObjectName(QStringLiteral("readerPluginFieldValue"));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(value);
            flow->addWidget(chip);
        }
        stack->addWidget(holder);
    }
    if (!card.body.empty()) {
        auto* panel
            = new reruvaz::ZirnRoundedFill(reruvaz::ZirnViewParts::withOpacity(tokens::surface1(), 0.7f), 7, box);
        panel->setObjectName(QStringLiteral("readerPluginBody"));
        auto* inside = new QVBoxLayout(panel);
        inside->setContentsMargins(8, 8, 8, 8);
        auto* body
            = plainLabel(card.body, reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption), tokens::textPrimary(), panel);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inside->addWidget(body);
        stack->addWidget(panel);
    }
    if (!card.actions.empty()) {
        auto* holder = new QWidget(box);
        auto* flow = new reruvaz::ZirnFlowLayout(holder, 7, 6);
        for (const auto& action : card.actions) {
            auto* button = new reruvaz::ZirnGlassButton(q(action.label), holder);
            button->setObjectName(QStringLiteral("readerPluginAction-") + q(action.actionKey));
            button->setSymbol(action.symbol);
            button->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold));
            // The built-in tracking card's test ping is the one action drawn as chosen.
            button->setActive(action.actionKey == "simulate_open_ping");
            const std::string pluginID = card.pluginID;
            const std::string actionKey = action.actionKey;
            // Not again while it runs; the end of the run redraws the pane.
            button->setEnabled(bool(m_commands.runPluginCardAction)
                && !m_viewModel.runningPluginActions->contains(
                    DuruVuvezoViewModel::pluginActionRunKey(pluginID, actionKey, message.id)));
            const MailMessage latest = message;
            // A double click runs the plugin's action once: the button waits until the redraw
            // that the action's outcome brings.
            connect(button, &QAbstractButton::clicked, this,
                [button, run = m_commands.runPluginCardAction, pluginID, actionKey, latest] {
                    if (!run || !button->isEnabled())
                        return;
                    button->setEnabled(false);
                    run(pluginID, actionKey, latest);
                });
            flow->addWidget(button);
        }
        stack->addWidget(holder);
    }
    return box;
}

} // namespace zevezazi

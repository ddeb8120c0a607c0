#include "ZeveZaziApp/Views/ThreadList/MailThreadBadgeLine.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziApp/Views/Common/MailPainting.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi::MailThreadBadgeLine {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;

QColor toneColour(MailPluginTone tone)
{
    switch (tone) {
    case MailPluginTone::neutral:
        return Tokens::textSecondary();
    case MailPluginTone::accent:
        return reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    case MailPluginTone::success:
        return Tokens::success();
    case MailPluginTone::warning:
        return Tokens::warning();
    case MailPluginTone::danger:
        return Tokens::danger();
    }
    return Tokens::textSecondary();
}

qreal widthOf(const Element& e)
{
    if (e.label)
        return MailLabelPill::measure(*e.label, true).width();
    qreal width = 2 * e.padX;
    if (!e.symbol.empty())
        width += e.symbolSize;
    if (!e.text.isEmpty())
        width += (e.symbol.empty() ? 0 : e.gap) + QFontMetricsF(e.font).horizontalAdvance(e.text);
    return width;
}

} // namespace

Inputs gather(const DuruVuvezoViewModel& viewModel, const MailThread& thread)
{
    Inputs inputs;
    for (const reruvaz::Uuid& id : thread.labelIDs) {
        if (auto label = viewModel.label(id))
            inputs.labels.push_back(*label);
    }
    inputs.tracked = viewModel.trackedRecord(thread);
    for (const SharedMailMessage& message : thread.messages) {
        for (const MailPluginBadge& badge : message->pluginBadges) {
            // The tracking mark stands for the tracking plugin's own badges.
            if (inputs.tracked && badge.id.starts_with("vivedozev-"))
                continue;
            inputs.badges.push_back(badge);
        }
    }
    return inputs;
}

bool isPresent(const MailThread& thread, const Inputs& inputs)
{
    return !inputs.labels.empty() || thread.latestOTP || thread.totalBlockedTrackers >= 1 || thread.primaryInvoice
        || thread.hasAttachments || thread.isSnoozed || inputs.tracked || !inputs.badges.empty();
}

bool isPresent(const DuruVuvezoViewModel& viewModel, const MailThread& thread)
{
    // A plugin badge shows itself. Read from the thread, not from its messages: the list asks
    // this of every conversation of a new list, a million messages' records at a million.
    if (thread.latestOTP || thread.totalBlockedTrackers >= 1 || thread.primaryInvoice || thread.hasAttachments
        || thread.isSnoozed || thread.hasPluginBadges)
        return true;
    if (std::any_of(thread.labelIDs.begin(), thread.labelIDs.end(),
            [&](const reruvaz::Uuid& id) { return viewModel.label(id).has_value(); }))
        return true;
    // The tracking mark stands for a line of its own.
    return !viewModel.trackedEmails->empty() && viewModel.trackedRecord(thread).has_value();
}

std::vector<Element> layout(const MailThread& thread, const Inputs& inputs, reruvaz::ZirnLanguage language,
    reruvaz::TimePoint now, QPointF origin, qreal right)
{
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    std::vector<Element> elements;
    if (const auto& record = inputs.tracked) {
        Element e(ElementKind::tracking);
        e.font = reruvaz::zirnFont(9.5, QFont::Bold, true);
        e.padX = 5.5;
        const std::string clicks = std::to_string(record->clickCount);
        if (record->isOpened()) {
            const std::string opens = std::to_string(std::max<std::int64_t>(1, record->openCount()));
            e.symbol = "eye.fill";
            e.text = toQString("✓✓ " + opens + "×");
            e.foreground = Qt::black;
            e.fill = Tokens::success();
            e.tooltip = toQString(reruvaz::zirnText(
                "Opened " + opens + "× · Clicks: " + clicks, opens + " kez açıldı · Tıklama: " + clicks, language));
        } else {
            e.symbol = "checkmark";
            e.text = QStringLiteral("✓");
            e.foreground = accent;
            e.fill = withAlpha(accent, 0.18);
            e.tooltip = toQString(reruvaz::zirnText(
                "ViveDozev active — waiting for open", "ViveDozev aktif — açılması bekleniyor", language));
        }
        elements.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(2, inputs.badges.size()); ++i) {
        const MailPluginBadge& badge = inputs.badges[i];
        Element e(
            ElementKind::plugin, badge.symbol, plainSingleLine(badge.text), reruvaz::zirnFont(9, QFont::DemiBold));
        e.foreground = toneColour(badge.tone);
        e.fill = withAlpha(e.foreground, 0.16);
        e.tooltip = toQString(badge.tooltip);
        elements.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(2, inputs.labels.size()); ++i) {
        Element e(ElementKind::label);
        e.label = inputs.labels[i];
        elements.push_back(std::move(e));
    }
    if (thread.latestOTP) {
        Element e(ElementKind::code, "key.fill", plainSingleLine(*thread.latestOTP),
            reruvaz::zirnFont(9.5, QFont::Bold, true));
        e.foreground = Qt::black;
        e.fill = Tokens::warning();
        e.padX = 5.5;
        e.gap = 3;
        elements.push_back(std::move(e));
    }
    if (thread.totalBlockedTrackers >= 1) {
        Element e { ElementKind::trackers, "shield.lefthalf.filled", QString::number(thread.totalBlockedTrackers),
            reruvaz::zirnFont(9.5, QFont::Bold, true) };
        e.foreground = Tokens::success();
        e.fill = withAlpha(Tokens::success(), 0.16);
        elements.push_back(std::move(e));
    }
    if (thread.primaryInvoice) {
        Element e { ElementKind::invoice, {}, plainSingleLine(thread.primaryInvoice->formattedAmount),
            reruvaz::zirnFont(9.5, QFont::Bold, true) };
        e.foreground = accent;
        e.fill = withAlpha(accent, 0.18);
        e.padX = 5.5;
        elements.push_back(std::move(e));
    }
    if (thread.isSnoozed && thread.snoozedUntil) {
        Element e { ElementKind::snooze, "clock.fill",
            MailThreadListView::shortDate(*thread.snoozedUntil, now, language),
            reruvaz::zirnFont(9.5, QFont::DemiBold) };
        e.symbolSize = 9.5;
        e.gap = 2;
        e.foreground = Tokens::warning();
        e.fill = withAlpha(Tokens::warning(), 0.16);
        elements.push_back(std::move(e));
    }
    if (thread.hasAttachments) {
        Element e(ElementKind::attachment, "paperclip");
        e.symbolSize = 10;
        e.padX = 0;
        e.foreground = Tokens::textMuted();
        e.fill = Qt::transparent;
        elements.push_back(std::move(e));
    }
    qreal x = origin.x();
    std::vector<Element> placed;
    for (Element& e : elements) {
        const qreal width = widthOf(e);
        if (x + width > right)
            break;
        e.rect = QRectF(x, origin.y(), width, lineHeight);
        x += width + 4;
        placed.push_back(std::move(e));
    }
    return placed;
}

void paint(QPainter& p, const std::vector<Element>& elements)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    for (const Element& e : elements) {
        if (e.label) {
            const qreal height = MailLabelPill::measure(*e.label, true).height();
            MailLabelPill::paint(p, QPointF(e.rect.left(), e.rect.center().y() - height / 2), *e.label, true);
            continue;
        }
        if (e.fill.alpha() > 0) {
            QPainterPath capsule;
            capsule.addRoundedRect(e.rect, e.rect.height() / 2, e.rect.height() / 2);
            p.fillPath(capsule, e.fill);
        }
        qreal x = e.rect.left() + e.padX;
        if (!e.symbol.empty()) {
            const int size = static_cast<int>(e.symbolSize + 0.5);
            p.drawPixmap(QPointF(x, e.rect.center().y() - size / 2.0),
                reruvaz::ZirnSymbols::pixmap(e.symbol, e.foreground, size, dpr));
            x += e.symbolSize + e.gap;
        }
        if (!e.text.isEmpty()) {
            p.setFont(e.font);
            p.setPen(e.foreground);
            p.drawText(QRectF(x, e.rect.top(), e.rect.right() - x, e.rect.height()),
                Qt::AlignVCenter | Qt::TextSingleLine, e.text);
        }
    }
}

} // namespace zevezazi::MailThreadBadgeLine

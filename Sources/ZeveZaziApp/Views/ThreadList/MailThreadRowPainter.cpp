#include "ZeveZaziApp/Views/ThreadList/MailThreadRowPainter.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListModel.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;
namespace Tokens = reruvaz::ZirnGlassTokens;

// One line of text, elided to `width`.
QString plainLine(std::string_view text, const QFontMetricsF& metrics, qreal width)
{
    return metrics.elidedText(plainSingleLine(text), Qt::ElideRight, width);
}

} // namespace

bool offersWayBack(const MailThread& thread)
{
    return thread.liesWhollyIn({ MailMailboxKind::archive, MailMailboxKind::trash, MailMailboxKind::junk });
}

MailThreadRowMetrics MailThreadRowMetrics::of(MailListDensity density)
{
    if (density == MailListDensity::compact)
        return { true, 3, 3, 24, 2, 6, 12, 11.5, 1 };
    return {};
}

qreal MailThreadRowMetrics::badgeLineTop() const
{
    qreal top = topLine + lineSpacing + subjectLine();
    if (!compact)
        top += lineSpacing + 2 * snippetLine;
    return top + badgeInset;
}

qreal MailThreadRowMetrics::rowHeight(bool hasBadgeLine) const
{
    qreal height = rowInset * 2 + topLine + lineSpacing + subjectLine();
    if (!compact)
        height += lineSpacing + 2 * snippetLine;
    if (hasBadgeLine)
        height += badgeInset + MailThreadBadgeLine::lineHeight;
    return height + gap;
}

MailThreadRowGeometry::MailThreadRowGeometry(const QRect& itemRect, const MailThreadRowMetrics& m, bool showCheckbox)
{
    card = QRectF(itemRect).adjusted(MailThreadRowMetrics::listPadding, 0, -MailThreadRowMetrics::listPadding, -m.gap);
    qreal x = card.left() + 9;
    const qreal top = card.top() + m.rowInset;
    if (showCheckbox) {
        checkbox = QRectF(x, top + m.checkboxTop, 15, 15);
        x += 15 + 9;
    }
    avatar = QRectF(x, top + 1, m.avatar, m.avatar);
    x += m.avatar + 9;
    text = QRectF(x, top, std::max<qreal>(0, card.right() - 9 - x), card.height() - 2 * m.rowInset);
    qreal right = text.right();
    for (int i = 2; i >= 0; --i) {
        quickIcons[static_cast<std::size_t>(i)] = QRectF(right - 19, top, 19, 19);
        right -= 19 + 4;
    }
}

MailThreadRowPainter::MailThreadRowPainter(const DuruVuvezoViewModel& viewModel, const MailThreadListUIState& uiState,
    const MailThreadListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_viewModel(viewModel)
    , m_uiState(uiState)
    , m_model(model)
{
}

QSize MailThreadRowPainter::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MailThreadListRow* row = m_model.row(index);
    const qreal height = row && !row->isHeading() ? m_metrics.rowHeight(row->hasBadgeLine) : m_metrics.headingHeight();
    return QSize(option.rect.width(), static_cast<int>(std::ceil(height)));
}

void MailThreadRowPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MailThreadListRow* row = m_model.row(index);
    if (!row)
        return;
    std::uint64_t sourceRevision = 0;
    const MailThread* thread = m_model.thread(*row, sourceRevision);
    if (!row->isHeading() && !thread)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row->isHeading())
        paintHeading(*painter, option.rect, *row);
    else
        paintRow(*painter, option.rect, *thread,
            m_paintCache.textsOf(sourceRevision, m_metrics.compact ? 1 : 0, row->sourcePlace), row->hasBadgeLine);
    painter->restore();
}

bool MailThreadRowPainter::setDensity(MailListDensity density)
{
    const bool changed = m_metrics.compact != (density == MailListDensity::compact);
    m_metrics = MailThreadRowMetrics::of(density);
    return changed;
}

bool MailThreadRowPainter::showsCheckbox(const MailThread& thread) const
{
    return *m_viewModel.isMultiSelectMode || m_viewModel.selectedThreadIDs->count(thread.id) > 0 || isHovered(thread);
}

bool MailThreadRowPainter::isHovered(const MailThread& thread) const { return m_uiState.hoveredThreadID == thread.id; }

bool MailThreadRowPainter::warmUp(std::size_t step, qreal devicePixelRatio) const
{
    const MailThreadRowMetrics& m = m_metrics;
    QFont headingTitle = reruvaz::zirnFont(10, QFont::Bold);
    headingTitle.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    // As paintHeading, paintRow and the badge line set them.
    const QFont fonts[] = { headingTitle, reruvaz::zirnFont(9.5, QFont::DemiBold, true),
        reruvaz::zirnFont(10.5, QFont::Normal, true), reruvaz::zirnFont(9.5, QFont::Bold, true),
        reruvaz::zirnFont(m.participantsSize, QFont::Bold), reruvaz::zirnFont(m.participantsSize, QFont::Medium),
        reruvaz::zirnFont(m.subjectSize, QFont::DemiBold), reruvaz::zirnFont(m.subjectSize, QFont::Normal),
        reruvaz::zirnFont(11), reruvaz::zirnFont(9.5, QFont::DemiBold), reruvaz::zirnFont(9, QFont::DemiBold) };
    if (step >= std::size(fonts))
        return false;
    if (step == 0) {
        const reruvaz::TimePoint now = m_viewModel.clock().now();
        MailThreadListView::shortDate(now, now, *m_viewModel.language);
        MailThreadListView::shortDate(now - std::chrono::hours(48), now, *m_viewModel.language);
    }
    static const QString ordinaryText
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;!?'\"()[]-+/@#&%*");
    QImage image(QSize(1024, 24) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(fonts[step]);
    p.setPen(Tokens::textPrimary());
    p.drawText(QPointF(2, 18), ordinaryText);
    return step + 1 < std::size(fonts);
}

void MailThreadRowPainter::paintHeading(QPainter& p, const QRect& rect, const MailThreadListRow& heading) const
{
    const MailThreadRowMetrics& m = metrics();
    const QRectF line = QRectF(rect).adjusted(
        MailThreadRowMetrics::listPadding + 4, 6, -MailThreadRowMetrics::listPadding - 4, -2 - m.gap);
    const QString title = m_model.headingTitle(heading.section);
    QFont titleFont = reruvaz::zirnFont(10, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    p.setFont(titleFont);
    p.setPen(Tokens::textMuted());
    const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    p.drawText(
        QRectF(line.left(), line.top(), titleWidth + 1, line.height()), Qt::AlignVCenter | Qt::TextSingleLine, title);
    const QString count = QString::number(heading.count);
    const QFont countFont = reruvaz::zirnFont(9.5, QFont::DemiBold, true);
    p.setFont(countFont);
    QColor countColor = Tokens::textMuted();
    countColor.setAlphaF(countColor.alphaF() * 0.75f);
    p.setPen(countColor);
    const qreal countX = line.left() + titleWidth + 6;
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    p.drawText(QRectF(countX, line.top(), countWidth + 1, line.height()), Qt::AlignVCenter | Qt::TextSingleLine, count);
    QColor rule = Tokens::borderSubtle();
    rule.setAlphaF(rule.alphaF() * 0.45f);
    const qreal ruleX = countX + countWidth + 6;
    if (ruleX < line.right())
        p.fillRect(QRectF(ruleX, line.center().y() - 0.35, line.right() - ruleX, 0.7), rule);
}

std::vector<MailThreadBadgeLine::Element> MailThreadRowPainter::badgeLine(
    const QRect& rect, const MailThread& thread, bool hasBadgeLine) const
{
    if (!hasBadgeLine)
        return {};
    const MailThreadRowMetrics& m = metrics();
    const MailThreadRowGeometry g(rect, m, showsCheckbox(thread));
    return MailThreadBadgeLine::layout(thread, MailThreadBadgeLine::gather(m_viewModel, thread), *m_viewModel.language,
        m_viewModel.clock().now(), QPointF(g.text.left(), g.text.top() + m.badgeLineTop()), g.text.right());
}

bool MailThreadRowPainter::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const MailThreadListRow* row = m_model.row(index);
    const MailThread* thread = row ? m_model.thread(*row) : nullptr;
    if (!thread || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QPointF at = event->pos();
    QString tip;
    if (isHovered(*thread)) {
        const MailThreadRowGeometry g(option.rect, metrics(), showsCheckbox(*thread));
        const auto language = *m_viewModel.language;
        const std::array<std::pair<std::string_view, std::string_view>, 3> helps { {
            offersWayBack(*thread)
                ? std::pair<std::string_view, std::string_view> { "Move to Inbox", "Gelen Kutusuna Taşı" }
                : std::pair<std::string_view, std::string_view> { "Archive (E)", "Arşivle (E)" },
            { "Star (S)", "Yıldızla (S)" },
            { "Toggle Read (U)", "Okundu/Okunmamış (U)" },
        } };
        for (std::size_t i = 0; i < helps.size(); ++i) {
            if (g.quickIcons[i].contains(at))
                tip = toQString(zirnText(helps[i].first, helps[i].second, language));
        }
    }
    for (const auto& element : badgeLine(option.rect, *thread, row->hasBadgeLine)) {
        if (element.rect.contains(at))
            tip = element.tooltip;
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

void MailThreadRowPainter::paintRow(QPainter& p, const QRect& rect, const MailThread& thread,
    MailThreadRowPaintCache::RowTexts& texts, bool hasBadgeLine) const
{
    const MailThreadRowMetrics& m = metrics();
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    const bool ticked = m_viewModel.selectedThreadIDs->count(thread.id) > 0;
    const bool selected = m_viewModel.selectedThreadID.get() == thread.id;
    const bool hovered = isHovered(thread);
    const MailThreadRowGeometry g(rect, m, showsCheckbox(thread));

    QColor fill = Tokens::surface1();
    fill.setAlphaF(fill.alphaF() * 0.55f);
    QColor border = Tokens::borderSubtle();
    border.setAlphaF(border.alphaF() * 0.5f);
    QColor accentBorder = accent;
    accentBorder.setAlphaF(0.7f);
    if (ticked) {
        fill = accent;
        fill.setAlphaF(0.18f);
        border = accentBorder;
    } else if (selected) {
        fill = Tokens::surface3();
        border = accentBorder;
    } else if (hovered) {
        fill = Tokens::surface2();
    }
    m_paintCache.paintCard(p, g.card, 10, fill, border);

    if (!g.checkbox.isEmpty()) {
        const auto symbol = ticked ? "checkmark.circle.fill" : "circle";
        p.drawPixmap(g.checkbox.topLeft(),
            reruvaz::ZirnSymbols::pixmap(
                symbol, ticked ? accent : Tokens::textMuted(), 15, p.device()->devicePixelRatioF()));
    }
    paintAvatar(p, g.avatar, thread);

    // Top line.
    const QRectF top(g.text.left(), g.text.top(), g.text.width(), MailThreadRowMetrics::topLine);
    qreal x = top.left();
    if (thread.hasUnread) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QRectF(x, top.center().y() - 3.25, 6.5, 6.5));
        x += 6.5 + 5;
    }
    // The right side first, so the participants know how much room they have.
    qreal right = top.right();
    if (hovered) {
        const std::array<std::pair<const char*, QColor>, 3> icons { {
            { offersWayBack(thread) ? "tray.and.arrow.down" : "archivebox", Tokens::textPrimary() },
            { thread.isStarred ? "star.fill" : "star", thread.isStarred ? Tokens::warning() : Tokens::textPrimary() },
            { thread.hasUnread ? "envelope.open" : "envelope.badge", Tokens::textPrimary() },
        } };
        for (std::size_t i = 0; i < icons.size(); ++i) {
            QPainterPath box;
            box.addRoundedRect(g.quickIcons[i], 5, 5);
            p.fillPath(box, Tokens::surface2());
            p.drawPixmap(g.quickIcons[i].topLeft() + QPointF(4, 4),
                reruvaz::ZirnSymbols::pixmap(icons[i].first, icons[i].second, 11, p.device()->devicePixelRatioF()));
        }
        right = g.quickIcons[0].left() - 4;
    } else {
        const QFont dateFont = reruvaz::zirnFont(10.5, QFont::Normal, true);
        // The date reads the same all day long.
        const reruvaz::TimePoint now = m_viewModel.clock().now();
        const QDate today = m_paintCache.today(now);
        const reruvaz::ZirnLanguage language = *m_viewModel.language;
        if (texts.dateDay != today || texts.dateDay.isNull() || texts.dateLanguage != language) {
            texts.date = MailThreadListView::shortDate(thread.latestDate, now, language);
            texts.dateWidth = QFontMetricsF(dateFont).horizontalAdvance(texts.date);
            texts.dateDay = today;
            texts.dateLanguage = language;
        }
        const QString& date = texts.date;
        const qreal dateWidth = texts.dateWidth;
        p.setFont(dateFont);
        p.setPen(Tokens::textMuted());
        p.drawText(QRectF(right - dateWidth - 1, top.top(), dateWidth + 1, top.height()),
            Qt::AlignVCenter | Qt::AlignRight, date);
        right -= dateWidth + 5;
        if (thread.isStarred) {
            p.drawPixmap(QPointF(right - 10, top.center().y() - 5),
                reruvaz::ZirnSymbols::pixmap("star.fill", Tokens::warning(), 10, p.device()->devicePixelRatioF()));
            right -= 10 + 5;
        }
    }
    right -= 4;
    // Count capsule and mute mark stand right after the participants.
    const QFont countFont = reruvaz::zirnFont(9.5, QFont::Bold, true);
    if (thread.messages.size() >= 2 && texts.count.isEmpty()) {
        texts.count = QString::number(thread.messages.size());
        texts.countWidth = QFontMetricsF(countFont).horizontalAdvance(texts.count) + 9 + 5;
    }
    const QString& count = texts.count;
    const qreal countWidth = count.isEmpty() ? 0 : texts.countWidth;
    const qreal muteWidth = thread.isMuted ? 10 + 5 : 0;
    const QFont participantsFont
        = reruvaz::zirnFont(m.participantsSize, thread.hasUnread ? QFont::Bold : QFont::Medium);
    // The room differs with the hover icons, the date and the star.
    const qreal room = std::max<qreal>(0, right - x - countWidth - muteWidth);
    if (texts.participantsRoom != room) {
        const QFontMetricsF participantsMetrics(participantsFont);
        texts.participants = plainLine(MailThreadListView::participantLabel(thread), participantsMetrics, room);
        texts.participantsWidth = participantsMetrics.horizontalAdvance(texts.participants);
        texts.participantsRoom = room;
    }
    const QString& participants = texts.participants;
    p.setFont(participantsFont);
    p.setPen(Qt::white);
    const qreal participantsWidth = texts.participantsWidth;
    p.drawText(
        QRectF(x, top.top(), participantsWidth + 1, top.height()), Qt::AlignVCenter | Qt::TextSingleLine, participants);
    x += participantsWidth + 5;
    if (!count.isEmpty()) {
        const QRectF capsule(x, top.center().y() - 7, countWidth - 5, 14);
        QPainterPath path;
        path.addRoundedRect(capsule, 7, 7);
        p.fillPath(path, Tokens::surface2());
        p.setFont(countFont);
        p.setPen(Tokens::textSecondary());
        p.drawText(capsule, Qt::AlignCenter, count);
        x += countWidth;
    }
    if (thread.isMuted)
        p.drawPixmap(QPointF(x, top.center().y() - 5),
            reruvaz::ZirnSymbols::pixmap(
                "speaker.slash.fill", Tokens::textMuted(), 10, p.device()->devicePixelRatioF()));

    // Subject and snippet.
    const QFont subjectFont = reruvaz::zirnFont(m.subjectSize, thread.hasUnread ? QFont::DemiBold : QFont::Normal);
    const QRectF subject(g.text.left(), top.bottom() + m.lineSpacing, g.text.width(), m.subjectLine());
    if (texts.subjectWidth != subject.width()) {
        texts.subject = plainLine(thread.subject, QFontMetricsF(subjectFont), subject.width());
        texts.subjectWidth = subject.width();
    }
    p.setFont(subjectFont);
    p.setPen(Tokens::textPrimary());
    p.drawText(subject, Qt::AlignVCenter | Qt::TextSingleLine, texts.subject);
    if (!m.compact) {
        const QFont snippetFont = reruvaz::zirnFont(11);
        const QRectF snippet(
            g.text.left(), subject.bottom() + m.lineSpacing, g.text.width(), 2 * MailThreadRowMetrics::snippetLine);
        if (texts.snippetWidth != snippet.width()) {
            MailThreadRowPaintCache::splitTwoLines(plainSingleLine(thread.snippet()), QFontMetricsF(snippetFont),
                snippet.width(), texts.snippetFirst, texts.snippetSecond);
            texts.snippetWidth = snippet.width();
        }
        p.setFont(snippetFont);
        p.setPen(Tokens::textSecondary());
        const qreal line = snippet.height() / 2;
        p.drawText(QRectF(snippet.left(), snippet.top(), snippet.width(), line), Qt::AlignVCenter | Qt::TextSingleLine,
            texts.snippetFirst);
        if (!texts.snippetSecond.isEmpty())
            p.drawText(QRectF(snippet.left(), snippet.top() + line, snippet.width(), line),
                Qt::AlignVCenter | Qt::TextSingleLine, texts.snippetSecond);
    }
    MailThreadBadgeLine::paint(p, badgeLine(rect, thread, hasBadgeLine));
}

void MailThreadRowPainter::paintAvatar(QPainter& p, const QRectF& box, const MailThread& thread) const
{
    const MailAddress person = thread.participants.empty() ? MailAddress("Unknown", "") : thread.participants.front();
    std::optional<std::string> accountDot;
    const auto* latest = thread.latestMessage();
    if (latest && !m_viewModel.selectedAccountID->has_value() && m_viewModel.accounts->size() >= 2)
        accountDot = m_viewModel.accountColorHex(latest->accountID);
    MailAvatarBadge::paint(p, box.topLeft(), person.shortName(), person.email, box.width(), thread.hasVIP, accountDot);
}

MailThreadRowPainter::RowPart MailThreadRowPainter::partAt(
    const QRect& rect, const MailThread& thread, bool hasBadgeLine, QPointF at) const
{
    const MailThreadRowGeometry g(rect, metrics(), showsCheckbox(thread));
    if (!g.card.contains(at))
        return RowPart::outside;
    if (!g.checkbox.isEmpty() && g.checkbox.adjusted(-3, -3, 3, 3).contains(at))
        return RowPart::checkbox;
    if (isHovered(thread)) {
        constexpr std::array<RowPart, 3> icons { RowPart::archiveOrBackToInbox, RowPart::star, RowPart::toggleRead };
        for (std::size_t i = 0; i < icons.size(); ++i) {
            if (g.quickIcons[i].contains(at))
                return icons[i];
        }
    }
    for (const auto& element : badgeLine(rect, thread, hasBadgeLine)) {
        if (element.kind == MailThreadBadgeLine::ElementKind::code && element.rect.contains(at))
            return RowPart::code;
    }
    return RowPart::card;
}

} // namespace zevezazi

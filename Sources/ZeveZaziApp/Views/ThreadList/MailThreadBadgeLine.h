#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailPluginBadge.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

class QPainter;

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailThread;

// The last line of a thread row: what is special about the conversation in small capsules
// (tracking, plugin badges, labels, a one-time code, blocked trackers, an invoice amount, a
// snooze date, attachments). Its inputs are gathered once per list rebuild, so painting and
// row heights never look anything up.
namespace MailThreadBadgeLine {

// What the line needs beyond the thread: the thread's labels that exist, in order; the tracking
// record of its newest tracked message; its plugin badges, without "vivedozev-" ones while a
// tracking record stands for them.
struct Inputs {
    std::vector<MailLabel> labels;
    std::optional<MailTrackedEmailRecord> tracked;
    std::vector<MailPluginBadge> badges;
};

Inputs gather(const DuruVuvezoViewModel& viewModel, const MailThread& thread);
// Whether the thread shows a badge line at all.
bool isPresent(const MailThread& thread, const Inputs& inputs);
// The same without gathering the inputs (nothing is copied), for every row of a long list.
bool isPresent(const DuruVuvezoViewModel& viewModel, const MailThread& thread);

enum class ElementKind { tracking, plugin, label, code, trackers, invoice, snooze, attachment };

// One capsule of the line, measured; `rect` is placed by layout().
struct Element {
    explicit Element(ElementKind kind, std::string symbol = {}, QString text = {}, QFont font = {})
        : kind(kind)
        , symbol(std::move(symbol))
        , text(std::move(text))
        , font(std::move(font))
    {
    }

    ElementKind kind;
    std::string symbol;
    QString text;
    QFont font;
    qreal symbolSize = 8.5;
    QColor foreground;
    QColor fill; // transparent: no capsule
    qreal padX = 5;
    qreal padY = 1.5;
    qreal gap = 2.5;
    QString tooltip;
    std::optional<MailLabel> label;
    QRectF rect;
};

constexpr qreal lineHeight = 16;

// The elements in their order, placed from `origin` 4 points apart, each at most up to `right`.
std::vector<Element> layout(const MailThread& thread, const Inputs& inputs, reruvaz::ZirnLanguage language,
    reruvaz::TimePoint now, QPointF origin, qreal right);
void paint(QPainter& painter, const std::vector<Element>& elements);

} // namespace MailThreadBadgeLine

} // namespace zevezazi

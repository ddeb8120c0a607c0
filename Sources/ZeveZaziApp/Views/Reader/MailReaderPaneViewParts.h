#pragma once

// What the reader pane's section files share: plain labels, colours, hairlines and the retiring
// of sections. Included only by MailReaderPaneView*.cpp.

#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <map>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"

namespace zevezazi::readerparts {

namespace tokens = reruvaz::ZirnGlassTokens;

inline QString q(const std::string& text) { return QString::fromStdString(text); }

// Between the sections and messages of the scrolling column.
inline constexpr int columnSpacing = 12;

// Outside text (subjects, names, bodies) is never read as rich text.
template <class Label = QLabel>
Label* plainLabel(const std::string& text, const QFont& font, const QColor& color, QWidget* parent = nullptr)
{
    auto* label = new Label(q(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    // Inside a button a label draws with the button's text role.
    palette.setColor(QPalette::ButtonText, color);
    label->setPalette(palette);
    return label;
}

// The colour at `share` of its own opacity.
inline QColor faded(QColor color, float share)
{
    color.setAlphaF(color.alphaF() * share);
    return color;
}

inline QColor toneColor(readerpane::AuthTone tone)
{
    switch (tone) {
    case readerpane::AuthTone::success:
        return tokens::success();
    case readerpane::AuthTone::danger:
        return tokens::danger();
    case readerpane::AuthTone::muted:
        break;
    }
    return tokens::textMuted();
}

inline QColor pluginToneColor(MailPluginTone tone)
{
    switch (tone) {
    case MailPluginTone::accent:
        return reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    case MailPluginTone::success:
        return tokens::success();
    case MailPluginTone::warning:
        return tokens::warning();
    case MailPluginTone::danger:
        return tokens::danger();
    case MailPluginTone::neutral:
        break;
    }
    return tokens::textSecondary();
}

inline QWidget* hairline(QWidget* parent, QColor color = tokens::borderSubtle())
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

// Takes a section out of the pane. Kept web views are taken out of it first.
inline void retireWidget(QWidget* widget, const std::map<reruvaz::Uuid, MailSandboxedWebView*>& kept)
{
    for (const auto& [id, view] : kept)
        if (widget->isAncestorOf(view))
            view->setParent(nullptr);
    // Out of the tree at once; deleted later, since a button of it may be the one whose click
    // started this redraw.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

inline void clearLayout(QLayout* layout, const std::map<reruvaz::Uuid, MailSandboxedWebView*>& kept)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            retireWidget(widget, kept);
        } else if (auto* child = item->layout()) {
            clearLayout(child, kept);
        }
        delete item;
    }
}

} // namespace zevezazi::readerparts

#pragma once

#include <QFont>
#include <QMargins>
#include <QWidget>

#include <functional>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLayout;

namespace reruvaz {

// The row at the top of a sheet: a leading mark (the application's brand mark or a symbol), the
// sheet's title in white with an optional subtitle under it in textSecondary caption type, the
// sheet's own actions, and last the × that closes it.
//
// The × is "xmark.circle.fill": inside a glass button on the mail sheets, a bare 18 px symbol in
// textSecondary on the kit's own sheets. Either way its accessible name and tooltip read "Close" /
// "Kapat" in the header's language, the keyboard reaches it with Tab and Space presses it, and a
// click or a press runs the action it was given. It comes after every action in the Tab order as
// well as in the row, so a sheet adds its actions first and its × last. Escape stays with the
// sheet: each decides what Escape means while one of its fields has the focus.
class ZirnSheetHeader final : public QWidget {
public:
    enum class CloseLook { glass, bare };

    struct Look {
        QMargins margins;
        int spacing = 10;
        QFont titleFont;
        // A long title wraps instead of widening the sheet.
        bool wrapsTitle = false;
        bool hasSubtitle = false;
        // Between the title and the subtitle.
        int subtitleGap = 1;
        // The share of spare width the titles take (0: the actions or a stretch take it).
        int titlesStretch = 0;
        // Mark, titles and × sit at the top of the row rather than in its middle (titles that wrap).
        bool alignsTop = false;
        CloseLook closeLook = CloseLook::glass;
    };

    // `mark` leads the row; the header takes it over.
    ZirnSheetHeader(QWidget* mark, const Look& look, ZirnLanguage language, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    // Null unless the look asks for a subtitle.
    QLabel* subtitle() const { return m_subtitle; }

    // Actions, left to right, after the titles.
    void addWidget(QWidget* widget);
    void addLayout(QLayout* layout);
    void addStretch(int stretch = 1);

    // Puts the × at the end of the row, running `onClose` when pressed; once per header.
    QAbstractButton* addCloseButton(std::function<void()> onClose);
    // Null until addCloseButton.
    QAbstractButton* closeButton() const { return m_close; }

    // The × is named in `language`.
    void setLanguage(ZirnLanguage language);

private:
    Qt::Alignment rowAlignment() const;

    Look m_look;
    ZirnLanguage m_language;
    QHBoxLayout* m_row = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QAbstractButton* m_close = nullptr;
};

} // namespace reruvaz

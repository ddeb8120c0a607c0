#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

namespace {

constexpr int kBareCloseSide = 18;

} // namespace

ZirnSheetHeader::ZirnSheetHeader(QWidget* mark, const Look& look, ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
    , m_language(language)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(look.margins);
    m_row->setSpacing(look.spacing);
    m_row->addWidget(mark, 0, rowAlignment());
    m_title = zirnPlainLabel({}, look.titleFont, Qt::white, look.wrapsTitle);
    if (!look.hasSubtitle) {
        m_row->addWidget(m_title, look.titlesStretch, rowAlignment());
        return;
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(look.subtitleGap);
    m_subtitle
        = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), ZirnGlassTokens::textSecondary(), look.wrapsTitle);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_row->addLayout(titles, look.titlesStretch);
    if (look.alignsTop)
        m_row->setAlignment(titles, Qt::AlignTop);
}

Qt::Alignment ZirnSheetHeader::rowAlignment() const { return m_look.alignsTop ? Qt::AlignTop : Qt::Alignment(); }

void ZirnSheetHeader::addWidget(QWidget* widget) { m_row->addWidget(widget); }

void ZirnSheetHeader::addLayout(QLayout* layout) { m_row->addLayout(layout); }

void ZirnSheetHeader::addStretch(int stretch) { m_row->addStretch(stretch); }

QAbstractButton* ZirnSheetHeader::addCloseButton(std::function<void()> onClose)
{
    if (m_close)
        return m_close;
    switch (m_look.closeLook) {
    case CloseLook::glass: {
        auto* glass = new ZirnGlassButton({}, this);
        glass->setSymbol("xmark.circle.fill");
        m_close = glass;
        break;
    }
    case CloseLook::bare:
        m_close = new ZirnSymbolButton("xmark.circle.fill", ZirnGlassTokens::textSecondary(), kBareCloseSide, this);
        break;
    }
    m_close->setFocusPolicy(Qt::TabFocus);
    connect(m_close, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    m_row->addWidget(m_close, 0, rowAlignment());
    setLanguage(m_language);
    return m_close;
}

void ZirnSheetHeader::setLanguage(ZirnLanguage language)
{
    m_language = language;
    if (!m_close)
        return;
    // Only a symbol shows: its name comes on hover as well as to assistive tools.
    m_close->setAccessibleName(QString::fromStdString(zirnText("Close", "Kapat", language)));
    m_close->setToolTip(m_close->accessibleName());
}

} // namespace reruvaz

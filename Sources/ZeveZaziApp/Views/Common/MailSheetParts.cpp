#include "ZeveZaziApp/Views/Common/MailSheetParts.h"

#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

MailSheetDialog::MailSheetDialog(Published<bool>& shownFlag, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent)
    , m_flag(shownFlag)
    , m_onClose(std::move(onClose))
{
    reruvaz::zirnMakeSheetWindow(this);
    setWindowModality(Qt::WindowModal);
    m_ground = new reruvaz::ZirnGroundBackground(reruvaz::ZirnProductPalette::deepCobalt, this);
    auto* groundLayout = new QVBoxLayout(this);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    groundLayout->addWidget(m_ground);
    m_column = new QVBoxLayout(m_ground);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_flagConnection = m_flag.changed().connect([this] {
        if (!*m_flag && !m_closed)
            done(QDialog::Accepted);
    });
}

MailSheetDialog::~MailSheetDialog() = default;

reruvaz::ZirnSheetHeader* MailSheetDialog::addHeader(reruvaz::ZirnLanguage language, int bottomMargin, bool hasSubtitle)
{
    using reruvaz::ZirnBrandMark;
    auto* header = new reruvaz::ZirnSheetHeader(
        new ZirnBrandMark(22, ZirnBrandMark::Style::app(reruvaz::ZirnAppIdentity::zeveZazi)),
        { .margins = { 18, 14, 18, bottomMargin },
            .spacing = 10,
            .titleFont = reruvaz::zirnFont(16, QFont::Bold),
            .hasSubtitle = hasSubtitle },
        language, m_ground);
    m_column->addWidget(header);
    return header;
}

QAbstractButton* MailSheetDialog::addHeaderClose(reruvaz::ZirnSheetHeader& header)
{
    if (!hasClose())
        return nullptr;
    return header.addCloseButton([this] { requestClose(); });
}

void MailSheetDialog::addDivider()
{
    auto* line = new reruvaz::ZirnRoundedFill(reruvaz::ZirnGlassTokens::borderSubtle(), 0, m_ground);
    line->setFixedHeight(1);
    m_column->addWidget(line);
}

QScrollArea* MailSheetDialog::addScrollingContent(QVBoxLayout*& content)
{
    QScrollArea* scroll = makeSheetScrollArea(content);
    m_column->addWidget(scroll, 1);
    return scroll;
}

void MailSheetDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        requestClose();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MailSheetDialog::requestClose()
{
    if (m_onClose)
        m_onClose();
}

void MailSheetDialog::done(int result)
{
    if (m_closed)
        return;
    m_closed = true;
    if (*m_flag)
        m_flag.set(false);
    QDialog::done(result);
}

MailPickerSlot::MailPickerSlot(std::optional<int> minWidth, QWidget* parent)
    : QWidget(parent)
    , m_minWidth(minWidth)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void MailPickerSlot::setOptions(const QStringList& labels)
{
    m_labels = labels;
    rebuild();
}

void MailPickerSlot::setCurrentIndex(int index)
{
    if (index == m_current && m_picker)
        return;
    m_current = index;
    rebuild();
}

QString MailPickerSlot::currentText() const
{
    return m_current >= 0 && m_current < m_labels.size() ? m_labels[m_current] : QString();
}

void MailPickerSlot::choose(int index)
{
    if (index < 0 || index >= m_labels.size())
        return;
    m_current = index;
    rebuild();
    if (onChosen)
        onChosen(index);
}

void MailPickerSlot::rebuild()
{
    // A choice made by keys leaves the focus on the picker: with the old one gone, it went on to
    // the next field, where what a person typed next landed.
    const QWidget* focused = window()->focusWidget();
    const bool hadFocus = m_picker && focused && (focused == m_picker || m_picker->isAncestorOf(focused));
    // The old picker may be the one whose menu is choosing right now: it goes later.
    clearSheetRows(layout());
    MailGlassPicker::Options options;
    for (const QString& label : m_labels)
        options.labels.push_back(label.toStdString());
    if (m_current >= 0 && m_current < m_labels.size())
        options.selection = static_cast<std::size_t>(m_current);
    options.selectionText = currentText().toStdString();
    options.minWidth = m_minWidth;
    m_picker = new MailGlassPicker(
        std::move(options), [this](std::size_t index) { choose(static_cast<int>(index)); }, this);
    layout()->addWidget(m_picker);
    // Where the slot stands, or Tab went from one field to the next card and reached the picker
    // only after the whole form.
    mailPlaceInTabOrder(*this, { m_picker });
    if (hadFocus) {
        MailKeyboardPlace::focusAgain(*m_picker);
        // Again once the menu that chose has closed: closing it gives the focus back to the old
        // picker, which is gone, and so to the next field.
        QTimer::singleShot(0, m_picker, [picker = m_picker] { MailKeyboardPlace::focusAgain(*picker); });
    }
}

QLabel* mailSymbolLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setProperty("symbol", toQString(symbol));
    label->setPixmap(reruvaz::ZirnSymbols::pixmap(symbol, colour, size, parent->devicePixelRatioF()));
    return label;
}

QScrollArea* makeSheetScrollArea(QVBoxLayout*& content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    content = new QVBoxLayout(holder);
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(14);
    scroll->setWidget(holder);
    // setWidget turns the fill on; the ground must show through whatever the desktop palette is.
    holder->setAutoFillBackground(false);
    reruvaz::zirnMakeScrollPane(scroll);
    return scroll;
}

void clearSheetRows(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearSheetRows(inner);
        }
        delete item;
    }
}

QWidget* sheetHeadlineSlot(QWidget* parent)
{
    auto* slot = new QWidget(parent);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    return slot;
}

void setSheetHeadline(
    QWidget* slot, const QString& text, std::string_view symbol, const QColor& colour, bool subheadline)
{
    clearSheetRows(slot->layout());
    const QFont font = subheadline ? reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold)
                                   : reruvaz::zirnFont(reruvaz::ZirnTextStyle::headline);
    slot->layout()->addWidget(reruvaz::zirnSymbolLabel(text, symbol, font, colour));
}

} // namespace zevezazi

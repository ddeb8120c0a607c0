// Files on the draft: the chips under the body with their remove buttons, the file panel, and
// files dropped on the body editor.
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailFilesPanel.h"
#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

namespace {

bool holdsLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The last component of the path, or of the folder a trailing slash names.
QString shownName(const std::string& path)
{
    QString text = toQString(path);
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || text.size() == 1 ? text : text.mid(slash + 1);
}

} // namespace

bool MailComposerUIState::addAttachmentPath(const std::string& path)
{
    auto& paths = draft.attachmentPaths;
    if (std::find(paths.begin(), paths.end(), path) != paths.end())
        return false;
    paths.push_back(path);
    return true;
}

void MailComposerUIState::removeAttachmentPath(const std::string& path) { std::erase(draft.attachmentPaths, path); }

void MailComposerSheetView::buildAttachmentChips(QBoxLayout* content)
{
    m_chipArea = new QWidget(m_bodyStack->parentWidget());
    m_chipArea->setObjectName(QStringLiteral("attachmentChips"));
    new reruvaz::ZirnFlowLayout(m_chipArea, 6, 6);
    content->insertWidget(content->indexOf(m_bodyStack) + 1, m_chipArea);
    m_body->viewport()->installEventFilter(this);
    m_body->setAcceptDrops(true);
    refreshAttachmentChips();
}

void MailComposerSheetView::refreshAttachmentChips()
{
    m_chipArea->setVisible(!m_state.draft.attachmentPaths.empty());
    if (m_shownChips == m_state.draft.attachmentPaths)
        return;
    m_shownChips = m_state.draft.attachmentPaths;
    // A remove button may be the one whose click is being handled: old chips go later.
    for (QWidget* old : m_chipArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        m_chipArea->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    const QFont small = reruvaz::zirnFont(10);
    QFont cross = reruvaz::zirnFont(9, QFont::Bold);
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    const QString removeName = toQString(reruvaz::zirnText("Remove Attachment", "Eki Kaldır", *m_viewModel.language));
    std::vector<QWidget*> removeButtons;
    for (const std::string& path : m_shownChips) {
        auto* chip = new reruvaz::ZirnRoundedFill(reruvaz::ZirnGlassTokens::surface2(), 11, m_chipArea);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setToolTip({});
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(5);
        auto* clip = new QLabel(chip);
        clip->setPixmap(reruvaz::ZirnSymbols::pixmap("paperclip", accent, 11, devicePixelRatioF()));
        row->addWidget(clip);
        auto* name = reruvaz::zirnPlainLabel(shownName(path), small, Qt::white);
        name->setObjectName(QStringLiteral("attachmentName"));
        row->addWidget(name);
        auto* remove = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, chip);
        remove->setObjectName(QStringLiteral("removeAttachment"));
        remove->setCursor(Qt::ArrowCursor);
        // Only a cross shows: its name, with the file's, comes on hover and to a screen reader.
        remove->setAccessibleName(removeName);
        remove->setAccessibleDescription(shownName(path));
        remove->setToolTip(removeName);
        removeButtons.push_back(remove);
        auto* face = new QHBoxLayout(remove);
        face->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(remove);
        symbol->setPixmap(
            reruvaz::ZirnSymbols::pixmap("xmark", reruvaz::ZirnGlassTokens::textMuted(), 9, devicePixelRatioF()));
        face->addWidget(symbol);
        row->addWidget(remove);
        connect(remove, &QAbstractButton::clicked, this, [this, path] {
            m_state.removeAttachmentPath(path);
            refreshAttachmentChips();
            noteEdited();
        });
        m_chipArea->layout()->addWidget(chip);
        chip->show(); // the area may be showing already
    }
    // Made now, the remove buttons would come after Send in the Tab order; they belong under the body.
    mailPlaceInTabOrder(*m_chipArea, removeButtons);
}

std::vector<QAbstractButton*> MailComposerSheetView::attachmentRemoveButtons() const
{
    std::vector<QAbstractButton*> buttons;
    for (QWidget* chip :
        m_chipArea->findChildren<QWidget*>(QStringLiteral("attachmentChip"), Qt::FindDirectChildrenOnly)) {
        if (!chip->isHidden()) // chips on their way out are hidden
            buttons.push_back(chip->findChild<QAbstractButton*>(QStringLiteral("removeAttachment")));
    }
    return buttons;
}

void MailComposerSheetView::refreshBodyFrame()
{
    const QColor stroke = m_state.isDropTargeted
        ? reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt)
        : reruvaz::ZirnGlassTokens::borderSubtle();
    m_body->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: %1; border: %2px solid %3;"
                                         " border-radius: 10px; padding: 10px; }")
                              .arg(reruvaz::ZirnGlassTokens::surface1().name(QColor::HexArgb))
                              .arg(m_state.isDropTargeted ? 2 : 1)
                              .arg(stroke.name(QColor::HexArgb)));
}

void MailComposerSheetView::attachFilesFromPanel()
{
    MailFilesPanel panel(this, QString());
    panel.setObjectName(QStringLiteral("attachDialog"));
    if (panel.exec() != QDialog::Accepted)
        return;
    for (const QString& path : panel.chosenFiles())
        m_state.addAttachmentPath(path.toStdString());
    refreshAttachmentChips();
    noteEdited();
}

bool MailComposerSheetView::handleDroppedAttachments(const QMimeData* data)
{
    if (!holdsLocalFile(data))
        return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            m_state.addAttachmentPath(url.toLocalFile().toStdString());
    }
    refreshAttachmentChips();
    noteEdited();
    return true;
}

bool MailComposerSheetView::eventFilter(QObject* watched, QEvent* event)
{
    for (const ComposerRecipientField field :
        { ComposerRecipientField::to, ComposerRecipientField::cc, ComposerRecipientField::bcc }) {
        if (event->type() == QEvent::KeyPress && watched == recipientField(field)
            && handleSuggestionKey(field, *static_cast<QKeyEvent*>(event)))
            return true;
        // A row moving (CC and BCC shown or hidden) takes its open list along.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize)
            && watched == recipientField(field)->parentWidget())
            placeSuggestions();
    }
    if (!m_body || watched != m_body->viewport())
        return QDialog::eventFilter(watched, event);
    // The body takes only files: text and images dragged onto it are refused rather than typed in.
    auto setTargeted = [this](bool targeted) {
        if (m_state.isDropTargeted == targeted)
            return;
        m_state.isDropTargeted = targeted;
        refreshBodyFrame();
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool files = holdsLocalFile(drag->mimeData());
        setTargeted(files);
        if (files)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setTargeted(false);
        if (handleDroppedAttachments(drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

} // namespace zevezazi

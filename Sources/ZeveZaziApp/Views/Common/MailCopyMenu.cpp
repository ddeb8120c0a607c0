#include "ZeveZaziApp/Views/Common/MailCopyMenu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>

#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

void giveCopyMenu(QLabel* label, std::function<reruvaz::ZirnLanguage()> language)
{
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        label, &QWidget::customContextMenuRequested, label, [label, language = std::move(language)](const QPoint& at) {
            const auto now = language();
            auto* menu = new QMenu(label);
            menu->setObjectName(QStringLiteral("copyMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* copy = menu->addAction(zirnQText("Copy", "Kopyala", now));
            copy->setObjectName(QStringLiteral("copyText"));
            copy->setEnabled(label->hasSelectedText());
            QObject::connect(copy, &QAction::triggered, label, [label] {
                if (!label->hasSelectedText())
                    return;
                // The selection marks its line breaks as paragraph separators, which other programs
                // paste as one long line or a strange sign; Ctrl+C writes them as line feeds too.
                QString text = label->selectedText();
                text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
                QGuiApplication::clipboard()->setText(text);
            });
            QAction* all = menu->addAction(zirnQText("Select All", "Tümünü Seç", now));
            all->setObjectName(QStringLiteral("selectAllText"));
            QObject::connect(all, &QAction::triggered, label,
                [label] { label->setSelection(0, static_cast<int>(label->text().size())); });
            menu->popup(label->mapToGlobal(at));
        });
}

} // namespace zevezazi

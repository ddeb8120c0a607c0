// The quick-reply footer.
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>

#include <algorithm>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneViewParts.h"

namespace zevezazi {

using namespace readerparts;
using reruvaz::zirnText;

QWidget* MailReaderPaneView::quickReplyFooter(const MailThread& thread)
{
    const auto language = *m_viewModel.language;
    auto* bar = new QWidget(m_threadPage);
    bar->setObjectName(QStringLiteral("readerQuickReply"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 46));
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);

    auto* field = new QPlainTextEdit(bar);
    field->setObjectName(QStringLiteral("readerQuickReplyField"));
    field->setPlaceholderText(q(zirnText("Quick reply\u2026 (Markdown supported)",
        "H\u0131zl\u0131 yan\u0131t yaz\u0131n\u2026 (Markdown destekli)", language)));
    field->setPlainText(q(*m_viewModel.quickReplyText));
    field->setFont(reruvaz::zirnFont(13));
    field->setTabChangesFocus(true);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit{color:white;background:rgba(255,255,255,18);border:none;"
                                        "border-radius:9px;padding:7px 10px}"));
    // One line up to four, then it scrolls.
    const int lineHeight = QFontMetrics(field->font()).lineSpacing();
    const auto fit = [field, lineHeight] {
        const int documentLines = static_cast<int>(field->document()->size().height());
        const int lines = std::clamp(documentLines, 1, 4);
        field->setVerticalScrollBarPolicy(documentLines > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        field->setFixedHeight(lines * lineHeight + 18 + 2 * static_cast<int>(field->document()->documentMargin()));
    };
    fit();
    m_quickReply = field;
    row->addWidget(field, 1);

    auto* expand = new reruvaz::ZirnGlassButton({}, bar);
    expand->setObjectName(QStringLiteral("readerQuickReplyExpand"));
    expand->setSymbol("arrow.up.left.and.arrow.down.right");
    expand->setToolTip(q(zirnText("Expand to full composer", "Tam d\u00fczenleyicide a\u00e7", language)));
    const MailThread shown = thread;
    connect(expand, &QAbstractButton::clicked, this, [this, shown] { m_viewModel.openReply(shown, false, false); });
    row->addWidget(expand);

    auto* send = new reruvaz::ZirnPrimaryButton(q(zirnText("Send", "G\u00f6nder", language)), bar);
    send->setObjectName(QStringLiteral("readerQuickReplySend"));
    send->setDisabledReason(q(zirnText("Write a reply first", "\u00d6nce bir yan\u0131t yaz\u0131n", language)));
    send->setEnabled(readerpane::canSendQuickReply(*m_viewModel.quickReplyText) && m_commands.sendQuickReply);
    connect(send, &QAbstractButton::clicked, this, [this, shown] {
        if (!m_commands.sendQuickReply || !readerpane::canSendQuickReply(*m_viewModel.quickReplyText))
            return;
        m_quickReplies.erase(shown.id);
        m_commands.sendQuickReply(shown);
    });
    row->addWidget(send);

    connect(field, &QPlainTextEdit::textChanged, this, [this, field, fit, send] {
        fit();
        const auto text = field->toPlainText().toStdString();
        send->setEnabled(readerpane::canSendQuickReply(text) && m_commands.sendQuickReply);
        if (*m_viewModel.quickReplyText != text)
            m_viewModel.quickReplyText.set(text);
    });
    return bar;
}

} // namespace zevezazi

// The composer's templates menu: the user's templates put on top of the draft, and the popover
// that saves the current subject and body as a new template.
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi {

namespace {

// The popover closes when a click lands elsewhere; the sheet's flag follows it.
class TemplatePopover final : public QWidget {
public:
    TemplatePopover(QWidget* parent, std::function<void()> onHide)
        : QWidget(parent, Qt::Popup)
        , m_onHide(std::move(onHide))
    {
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_onHide();
    }

private:
    std::function<void()> m_onHide;
};

} // namespace

void MailComposerUIState::applyTemplate(const MailTemplate& chosen, std::string_view senderName)
{
    const std::vector<MailAddress> recipients = MIMEParserEngine::parseAddressList(draft.to);
    const std::string recipientName = recipients.empty() ? std::string() : recipients.front().shortName();
    MailTemplate::Rendered rendered = chosen.rendered(recipientName, senderName);
    if (reruvaz::text::trimWhitespaceAndNewlines(draft.subject).empty() && !rendered.subject.empty())
        draft.subject = std::move(rendered.subject);
    if (reruvaz::text::trimWhitespaceAndNewlines(draft.bodyText).empty())
        draft.bodyText = std::move(rendered.body);
    else
        draft.bodyText = rendered.body + "\n\n" + draft.bodyText;
}

QToolButton* MailComposerSheetView::buildTemplatesMenu(QWidget* parent)
{
    m_templatesButton = new QToolButton(parent);
    m_templatesButton->setObjectName(QStringLiteral("composerTemplates"));
    m_templatesButton->setIcon(reruvaz::ZirnSymbols::icon("text.badge.plus", Qt::white, 12));
    m_templatesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_templatesButton->setPopupMode(QToolButton::InstantPopup);
    m_templatesButton->setFont(reruvaz::zirnFont(11, QFont::Medium));
    m_templatesButton->setStyleSheet(
        QStringLiteral("QToolButton{color:white;background:%1;border:none;border-radius:8px;padding:5px 10px}"
                       "QToolButton::menu-indicator{image:none;width:0}")
            .arg(reruvaz::ZirnGlassTokens::surface2().name(QColor::HexArgb)));
    m_templatesMenu = new QMenu(m_templatesButton);
    m_templatesButton->setMenu(m_templatesMenu);
    // The list is read when the menu opens, so templates added meanwhile are offered.
    connect(m_templatesMenu, &QMenu::aboutToShow, this, &MailComposerSheetView::fillTemplatesMenu);
    fillTemplatesMenu();
    return m_templatesButton;
}

void MailComposerSheetView::fillTemplatesMenu()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    m_templatesMenu->clear();
    for (const MailTemplate& entry : *m_viewModel.templates) {
        // Names are the user's text: shown as written, "&" no shortcut.
        auto* item = m_templatesMenu->addAction(
            reruvaz::zirnEscapedMnemonic(toQString(entry.name + " (" + entry.category + ")")));
        connect(item, &QAction::triggered, this, [this, chosen = entry] { applyTemplate(chosen); });
    }
    m_templatesMenu->addSeparator();
    auto* save = m_templatesMenu->addAction(
        reruvaz::ZirnSymbols::icon("plus.square", reruvaz::ZirnGlassTokens::textPrimary(), 14),
        toQString(reruvaz::zirnText("Save Current as Template…", "Mevcut Metni Şablon Kaydet…", language)));
    save->setObjectName(QStringLiteral("saveCurrentAsTemplate"));
    connect(save, &QAction::triggered, this, &MailComposerSheetView::openSaveTemplatePopover);
}

void MailComposerSheetView::retranslateTemplates()
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    auto t = [language](
                 std::string_view en, std::string_view tr) { return toQString(reruvaz::zirnText(en, tr, language)); };
    m_templatesButton->setText(t("Templates", "Şablonlar"));
    fillTemplatesMenu();
    if (!m_templatePopover)
        return;
    m_templateHeading->setText(t("Save as Reusable Template", "Yeni Şablon Olarak Kaydet"));
    m_templateName->setPlaceholderText(t("Template name…", "Şablon adı…"));
    m_templateHint->setText(t("Tip: Use {{name}} to auto-fill recipient name.",
        "İpucu: Alıcı adını otomatik doldurmak için {{name}} kullanın."));
    m_saveTemplate->setLabel(t("Save", "Kaydet"));
    m_saveTemplate->setDisabledReason(t("Enter a name first", "Önce bir ad girin"));
}

void MailComposerSheetView::applyTemplate(const MailTemplate& chosen)
{
    if (m_state.isPolishing)
        return; // the body waits for the rewrite
    std::string senderName;
    if (m_state.draft.accountID) {
        const auto& accounts = *m_viewModel.accounts;
        const auto found = std::find_if(
            accounts.begin(), accounts.end(), [&](const MailAccount& a) { return a.id == *m_state.draft.accountID; });
        if (found != accounts.end())
            senderName = found->displayName;
    }
    m_state.applyTemplate(chosen, senderName);
    m_subject->setText(toQString(m_state.draft.subject));
    m_body->setPlainText(toQString(m_state.draft.bodyText));
    refreshFromState();
}

void MailComposerSheetView::openSaveTemplatePopover()
{
    if (!m_templatePopover) {
        m_templatePopover = new TemplatePopover(this, [this] { m_state.showNewTemplatePopover = false; });
        m_templatePopover->setObjectName(QStringLiteral("saveTemplatePopover"));
        m_templatePopover->setFixedWidth(270);
        auto* outer = new QVBoxLayout(m_templatePopover);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* ground = new reruvaz::ZirnGroundBackground(reruvaz::ZirnProductPalette::deepCobalt, m_templatePopover);
        outer->addWidget(ground);
        auto* column = new QVBoxLayout(ground);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(10);
        m_templateHeading = reruvaz::zirnPlainLabel({}, reruvaz::zirnFont(13, QFont::Bold), Qt::white);
        column->addWidget(m_templateHeading);
        m_templateName = new QLineEdit(ground);
        reruvaz::zirnGlassInputField(m_templateName, 7, 9, 6);
        m_templateName->setFont(reruvaz::zirnFont(13));
        column->addWidget(m_templateName);
        m_templateHint
            = reruvaz::zirnPlainLabel({}, reruvaz::zirnFont(10), reruvaz::ZirnGlassTokens::textMuted(), true);
        column->addWidget(m_templateHint);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_saveTemplate = new reruvaz::ZirnPrimaryButton({}, ground);
        buttons->addWidget(m_saveTemplate);
        column->addLayout(buttons);
        connect(m_templateName, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_state.newTemplateName = text.toStdString();
            m_saveTemplate->setEnabled(!reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateName).empty());
        });
        connect(m_templateName, &QLineEdit::returnPressed, this, &MailComposerSheetView::saveCurrentAsTemplate);
        connect(m_saveTemplate, &QAbstractButton::clicked, this, &MailComposerSheetView::saveCurrentAsTemplate);
        retranslateTemplates();
    }
    m_state.newTemplateName = m_state.draft.subject;
    m_templateName->setText(toQString(m_state.newTemplateName));
    m_saveTemplate->setEnabled(!reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateName).empty());
    m_state.showNewTemplatePopover = true;
    m_templatePopover->adjustSize();
    m_templatePopover->move(m_templatesButton->mapToGlobal(QPoint(0, m_templatesButton->height() + 4)));
    m_templatePopover->show();
    m_templateName->setFocus();
}

void MailComposerSheetView::saveCurrentAsTemplate()
{
    const std::string name = reruvaz::text::trimWhitespaceAndNewlines(m_state.newTemplateName);
    if (name.empty())
        return;
    MailTemplate created;
    created.id = reruvaz::Uuid::random();
    created.name = name;
    created.subject = m_state.draft.subject;
    created.bodyMarkdown = m_state.draft.bodyText;
    created.category = reruvaz::zirnText("Custom", "Özel", *m_viewModel.language);
    m_viewModel.addTemplate(created);
    m_state.showNewTemplatePopover = false;
    if (m_templatePopover)
        m_templatePopover->hide();
}

} // namespace zevezazi

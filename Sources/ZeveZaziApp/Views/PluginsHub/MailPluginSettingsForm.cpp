#include "ZeveZaziApp/Views/PluginsHub/MailPluginSettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Desktop/FileManagerReveal.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

namespace zevezazi {

using reruvaz::ZirnLanguage;
using reruvaz::zirnText;
namespace tokens = reruvaz::ZirnGlassTokens;

std::string mailPluginChoiceLabel(std::string_view value, ZirnLanguage language)
{
    if (value == "pixel_and_click")
        return zirnText("1×1 Pixel + Link Click Tracking", "1×1 Piksel + Link Tıklama Takibi", language);
    if (value == "pixel_only")
        return zirnText("1×1 Open Pixel Only", "Yalnızca 1×1 Açılma Pikseli", language);
    if (value == "read_receipt_header")
        return zirnText("RFC Read-Receipt Header (No Pixel)", "RFC Okundu Bilgisi Başlığı (Pikselsiz)", language);
    return std::string(value);
}

std::string MailPluginSettingsForm::currentValue(
    const MailPluginConfigField& field, const MailPluginSnapshot& snapshot, const MailPluginsHubUIState& state)
{
    if (const auto draft = state.draftValues.find(snapshot.id); draft != state.draftValues.end()) {
        if (const auto value = draft->second.find(field.id); value != draft->second.end())
            return value->second;
    }
    if (const auto value = snapshot.values.find(field.id); value != snapshot.values.end())
        return value->second;
    return field.defaultValue;
}

bool MailPluginSettingsForm::isTruthWord(std::string_view value)
{
    const std::string lowered = reruvaz::text::lowercased(std::string(value));
    return lowered == "true" || lowered == "1" || lowered == "yes";
}

MailPluginSettingsForm::MailPluginSettingsForm(const MailPluginSnapshot& snapshot, DuruVuvezoViewModel& viewModel,
    MailPluginsHubUIState& state, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_snapshot(snapshot)
    , m_viewModel(viewModel)
    , m_state(state)
    , m_actions(std::move(actions))
    , m_language(*viewModel.language)
{
    using namespace reruvaz;
    const auto t = [this](const char* en, const char* tr) { return zirnQText(en, tr, m_language); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    if (m_snapshot.fields.empty()) {
        m_empty = zirnPlainLabel(
            t("This plugin has no configurable settings.", "Bu eklentinin yapılandırılabilir ayarı yok."),
            zirnFont(ZirnTextStyle::caption), tokens::textMuted());
        column->addWidget(m_empty);
    }
    for (const MailPluginConfigField& field : m_snapshot.fields)
        column->addWidget(buildRow(field));

    auto* actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(0, 4, 0, 0);
    actionRow->setSpacing(8);
    const QFont captionFont = zirnFont(ZirnTextStyle::caption);
    const auto glass = [&](const QString& label, const char* symbol, const char* name) {
        auto* button = new ZirnGlassButton(label);
        button->setSymbol(symbol);
        button->setLabelFont(captionFont);
        button->setObjectName(QString::fromLatin1(name));
        actionRow->addWidget(button);
        return button;
    };
    if (!m_snapshot.fields.empty()) {
        m_save = new ZirnPrimaryButton(t("Save Settings", "Ayarları Kaydet"));
        m_save->setObjectName(QStringLiteral("pluginSave"));
        connect(m_save, &QAbstractButton::clicked, this, [this] {
            if (m_actions.save)
                m_actions.save();
        });
        actionRow->addWidget(m_save);
    }
    if (m_snapshot.id == BuiltInMailPluginCatalog::openTrackerID) {
        m_dashboard = glass(t("Open Live Dashboard", "Canlı Takip Panelini Aç"), "eye.fill", "pluginDashboard");
        connect(m_dashboard, &QAbstractButton::clicked, this, [this] {
            if (m_actions.openDashboard)
                m_actions.openDashboard();
        });
    }
    actionRow->addStretch(1);
    if (!m_snapshot.isBuiltIn) {
        const std::string id = m_snapshot.id;
        if (m_snapshot.installFolderPath) {
            m_reveal = glass(t("Reveal in File Manager", "Dosya Yöneticisinde Aç"), "folder", "pluginReveal");
            connect(m_reveal, &QAbstractButton::clicked, this,
                [this, folder = std::filesystem::path(*m_snapshot.installFolderPath)] {
                    reruvaz::showInFileManager(folder, folder.parent_path(), [form = QPointer(this), folder] {
                        if (form)
                            form->m_viewModel.showToast(
                                zirnText("No file manager opened the plugin's folder: " + folder.string(),
                                    "Eklentinin klasörünü açan bir dosya yöneticisi yok: " + folder.string(),
                                    *form->m_viewModel.language),
                                true);
                    });
                });
        }
        m_export = glass(t("Export .rureruzoridavu", "Dışa Aktar"), "square.and.arrow.up", "pluginExport");
        connect(m_export, &QAbstractButton::clicked, this, [this, id] { m_viewModel.exportPluginPanel(id); });
        // Hidden while the script differs from its pinned digest: the re-approval banner speaks then.
        if (m_snapshot.isExecutionTrusted && !m_snapshot.scriptModifiedSinceTrust) {
            m_revoke = glass(t("Revoke Trust", "Onayı Kaldır"), "lock.slash", "pluginRevoke");
            connect(
                m_revoke, &QAbstractButton::clicked, this, [this, id] { m_viewModel.trustPluginExecution(id, false); });
        }
        m_uninstall = glass(t("Uninstall", "Kaldır"), "trash", "pluginUninstall");
        m_uninstall->setContentColour(tokens::danger());
        connect(m_uninstall, &QAbstractButton::clicked, this, [this, id] { m_viewModel.uninstallPlugin(id); });
    }
    column->addLayout(actionRow);
}

QWidget* MailPluginSettingsForm::buildRow(const MailPluginConfigField& field)
{
    using namespace reruvaz;
    const auto t = [this](const char* en, const char* tr) { return zirnQText(en, tr, m_language); };
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* labels = new QWidget;
    labels->setFixedWidth(245);
    auto* labelColumn = new QVBoxLayout(labels);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->setSpacing(1);
    const QFont labelFont = zirnFont(ZirnTextStyle::caption, QFont::DemiBold);
    QLabel* label = zirnPlainLabel(
        QFontMetrics(labelFont).elidedText(plainSingleLine(field.label(m_language)), Qt::ElideRight, 245), labelFont,
        Qt::white);
    labelColumn->addWidget(label);
    const bool stored = m_snapshot.setSecretFieldIDs.contains(field.id);
    if (field.kind == MailPluginFieldKind::secret) {
        auto* note = new QHBoxLayout;
        note->setSpacing(4);
        auto* key = new QLabel;
        key->setPixmap(ZirnSymbols::pixmap("key.fill", tokens::success(), 9, key->devicePixelRatioF()));
        note->addWidget(key);
        QLabel* text = zirnPlainLabel(stored
                ? t("Stored securely in system keyring", "sistem anahtarlığında güvenle saklanıyor")
                : t("Keyring only — never written to JSON", "Yalnızca anahtarlık — JSON'a yazılmaz"),
            zirnFont(9.5), tokens::textMuted());
        note->addWidget(text, 1);
        labelColumn->addLayout(note);
        m_secretNotes[field.id] = text;
    }
    layout->addWidget(labels);

    QWidget* control = nullptr;
    switch (field.kind) {
    case MailPluginFieldKind::text:
    case MailPluginFieldKind::number:
    case MailPluginFieldKind::secret: {
        auto* edit = new QLineEdit;
        zirnGlassInputField(edit, 7, 10, 6);
        const bool secret = field.kind == MailPluginFieldKind::secret;
        edit->setFont(
            zirnFont(ZirnTextStyle::caption, QFont::Normal, secret || field.kind == MailPluginFieldKind::number));
        if (secret) {
            edit->setEchoMode(QLineEdit::Password);
            // Typed blind: what the keyring holds never comes back into a widget.
            QString placeholder;
            if (stored)
                placeholder = t("•••••••• (saved — type to replace)", "•••••••• (kayıtlı — değiştirmek için yazın)");
            else if (!field.placeholder.empty())
                placeholder = plainSingleLine(field.placeholder);
            else
                placeholder = QStringLiteral("••••••••");
            edit->setPlaceholderText(placeholder);
            if (const auto draft = m_state.draftSecrets.find(m_snapshot.id); draft != m_state.draftSecrets.end()) {
                if (const auto typed = draft->second.find(field.id); typed != draft->second.end())
                    edit->setText(toQString(typed->second));
            }
            connect(edit, &QLineEdit::textEdited, this, [this, id = field.id](const QString& text) {
                m_state.draftSecrets[m_snapshot.id][id] = text.toStdString();
            });
            m_secretFields[field.id] = edit;
        } else {
            edit->setPlaceholderText(plainSingleLine(field.placeholder));
            // Free text: a number field is neither parsed nor limited here.
            edit->setText(toQString(currentValue(field, m_snapshot, m_state)));
            connect(edit, &QLineEdit::textEdited, this,
                [this, id = field.id](const QString& text) { setDraftValue(id, text.toStdString()); });
        }
        control = edit;
        layout->addWidget(edit, 1);
        break;
    }
    case MailPluginFieldKind::toggle: {
        auto* toggle = new QCheckBox;
        toggle->setChecked(isTruthWord(currentValue(field, m_snapshot, m_state)));
        connect(toggle, &QCheckBox::toggled, this,
            [this, id = field.id](bool on) { setDraftValue(id, on ? "true" : "false"); });
        control = toggle;
        layout->addWidget(toggle);
        layout->addStretch(1);
        break;
    }
    case MailPluginFieldKind::choice: {
        auto* slot = new QWidget;
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(slot, 1);
        m_controls[field.id] = slot;
        slotLayout->addWidget(buildChoice(field));
        return row;
    }
    }
    m_controls[field.id] = control;
    return row;
}

QWidget* MailPluginSettingsForm::buildChoice(const MailPluginConfigField& field)
{
    const std::string current = currentValue(field, m_snapshot, m_state);
    const std::vector<std::string> values
        = field.choices.empty() ? std::vector<std::string> { current } : field.choices;
    MailGlassPicker::Options options;
    for (std::size_t i = 0; i < values.size(); ++i) {
        options.labels.push_back(plainSingleLine(mailPluginChoiceLabel(values[i], m_language)).toStdString());
        if (values[i] == current)
            options.selection = i;
    }
    options.selectionText = plainSingleLine(mailPluginChoiceLabel(current, m_language)).toStdString();
    auto* picker = new MailGlassPicker(std::move(options), [this, field, values](std::size_t index) {
        if (index >= values.size())
            return;
        setDraftValue(field.id, values[index]);
        // The picker in the slot is the one choosing now: it goes later, its successor shows the choice.
        QWidget* slot = m_controls[field.id];
        clearSheetRows(slot->layout());
        slot->layout()->addWidget(buildChoice(field));
    });
    picker->setObjectName(QStringLiteral("pluginChoice"));
    return picker;
}

QWidget* MailPluginSettingsForm::control(const std::string& fieldID) const
{
    const auto found = m_controls.find(fieldID);
    if (found == m_controls.end())
        return nullptr;
    // A choice's slot holds its current picker.
    if (auto* picker = found->second->findChild<MailGlassPicker*>(QString(), Qt::FindDirectChildrenOnly))
        return picker;
    return found->second;
}

QLabel* MailPluginSettingsForm::secretNote(const std::string& fieldID) const
{
    const auto found = m_secretNotes.find(fieldID);
    return found == m_secretNotes.end() ? nullptr : found->second;
}

void MailPluginSettingsForm::clearSecretFields()
{
    for (const auto& [id, field] : m_secretFields)
        field->clear();
}

void MailPluginSettingsForm::setDraftValue(const std::string& fieldID, const std::string& value)
{
    auto draft = m_state.draftValues.find(m_snapshot.id);
    if (draft == m_state.draftValues.end()) {
        std::map<std::string, std::string> seed;
        for (const MailPluginSnapshot& snapshot : *m_viewModel.pluginSnapshots) {
            if (snapshot.id == m_snapshot.id) {
                seed = snapshot.values;
                break;
            }
        }
        draft = m_state.draftValues.emplace(m_snapshot.id, std::move(seed)).first;
    }
    draft->second[fieldID] = value;
}

} // namespace zevezazi

#include "ReruVaz/UI/ZirnAppBudgetEditorBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

using namespace ZirnViewParts;

namespace {

bool hasCap(const std::optional<double>& cap) { return cap && *cap > 0; }

} // namespace

void ZirnBudgetEditorUIState::hydrate(const std::optional<ZirnAppBudgetStatus>& budget)
{
    dailyLimitText = ZirnCreditsUIFormatter::editableNumberText(budget ? budget->dailyLimitCredits : std::nullopt);
    monthlyLimitText = ZirnCreditsUIFormatter::editableNumberText(budget ? budget->monthlyLimitCredits : std::nullopt);
    validationError.reset();
}

ZirnAppBudgetEditorBlock::ZirnAppBudgetEditorBlock(
    ZirnCreditsAccountStore& store, ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_language(language)
{
    const auto t = [this](std::string_view en, std::string_view tr) { return zirnText(en, tr, m_language); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QPushButton;
    header->setObjectName(QStringLiteral("capsHeader"));
    header->setFlat(true);
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    m_chevron = new QLabel;
    m_chevron->setFixedSize(10, 10);
    headerRow->addWidget(m_chevron);
    headerRow->addWidget(label(
        t("App Spending Caps", "Uygulama Harcama Limitleri"), 11.5, QFont::DemiBold, ZirnGlassTokens::textPrimary()));
    headerRow->addStretch();
    m_toggleText = label("", 11, QFont::Medium, ZirnGlassTokens::textSecondary());
    headerRow->addWidget(m_toggleText);
    header->setMinimumHeight(20);
    connect(header, &QPushButton::clicked, this, &ZirnAppBudgetEditorBlock::toggleExpanded);
    m_header = header;
    column->addWidget(header);

    m_panel = surfacePanel();
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(10, 10, 10, 10);
    panel->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    const auto field = [&](const std::string& caption, QLineEdit*& edit, const char* name) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        box->addWidget(label(caption, 10.5, QFont::Medium, ZirnGlassTokens::textSecondary()));
        edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(qs(t("Unlimited", "Limitsiz")));
        zirnGlassInputField(edit, 8, 8, 5);
        box->addWidget(edit);
        fields->addLayout(box);
    };
    field(t("Daily Cap (cr)", "Günlük Limit (kr)"), m_daily, "dailyCap");
    field(t("Monthly Cap (cr)", "Aylık Limit (kr)"), m_monthly, "monthlyCap");
    connect(m_daily, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_state.dailyLimitText = text.toStdString(); });
    connect(m_monthly, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_state.monthlyLimitText = text.toStdString(); });
    panel->addLayout(fields);
    m_status = label("", 11, QFont::Normal, ZirnGlassTokens::textSecondary(), true);
    m_status->setObjectName(QStringLiteral("capsStatus"));
    panel->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_save = new ZirnPrimaryButton(qs(t("Save Caps", "Limitleri Kaydet")));
    m_save->setObjectName(QStringLiteral("saveCaps"));
    connect(m_save, &QAbstractButton::clicked, this, &ZirnAppBudgetEditorBlock::saveCaps);
    m_clear = new ZirnGlassButton(qs(t("Clear", "Kaldır")));
    m_clear->setObjectName(QStringLiteral("clearCaps"));
    connect(m_clear, &QAbstractButton::clicked, this, &ZirnAppBudgetEditorBlock::clearCaps);
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    buttons->addStretch();
    panel->addLayout(buttons);
    column->addWidget(m_panel);

    m_storeConnection = m_store.published.connect([weak = QPointer(this)](ZirnCreditsAccountStore::Field) {
        if (weak)
            weak->refresh();
    });
    refresh();
}

ZirnAppBudgetEditorBlock::~ZirnAppBudgetEditorBlock() = default;

void ZirnAppBudgetEditorBlock::toggleExpanded()
{
    if (!m_state.isExpanded) {
        m_state.hydrate(m_store.currentAppBudget());
        m_state.savedNotice.reset();
    }
    m_state.isExpanded = !m_state.isExpanded;
    refresh();
}

void ZirnAppBudgetEditorBlock::saveCaps()
{
    m_state.validationError.reset();
    m_state.savedNotice.reset();
    const auto daily = ZirnCreditsUIFormatter::parseLimitInput(m_state.dailyLimitText, m_language);
    const auto monthly = ZirnCreditsUIFormatter::parseLimitInput(m_state.monthlyLimitText, m_language);
    if (!daily.valid || !monthly.valid) {
        m_state.validationError = zirnText("Enter valid non-negative numbers (or leave blank for unlimited).",
            "Geçerli, negatif olmayan sayılar girin (limitsiz için boş bırakın).", m_language);
        refresh();
        return;
    }
    refresh();
    m_store.saveAppBudget(std::nullopt, daily.value, monthly.value, std::nullopt, [weak = QPointer(this)](bool saved) {
        if (!weak || !saved)
            return;
        weak->m_state.savedNotice
            = zirnText("App limits updated.", "Uygulama limitleri güncellendi.", weak->m_language);
        weak->refresh();
    });
}

void ZirnAppBudgetEditorBlock::clearCaps()
{
    m_store.deleteAppBudget(std::nullopt, [weak = QPointer(this)](bool removed) {
        if (!weak || !removed)
            return;
        auto& state = weak->m_state;
        state.dailyLimitText.clear();
        state.monthlyLimitText.clear();
        state.validationError.reset();
        state.savedNotice = zirnText("Caps removed.", "Limitler kaldırıldı.", weak->m_language);
        weak->refresh();
    });
}

void ZirnAppBudgetEditorBlock::refresh()
{
    const bool expanded = m_state.isExpanded;
    m_chevron->setPixmap(
        ZirnSymbols::pixmap(expanded ? "chevron.down" : "chevron.right", ZirnGlassTokens::textSecondary(), 10, 2.0));
    m_chevron->setScaledContents(true);
    m_toggleText->setText(
        qs(expanded ? zirnText("Hide", "Gizle", m_language) : zirnText("Edit", "Düzenle", m_language)));
    m_panel->setVisible(expanded);
    if (m_daily->text().toStdString() != m_state.dailyLimitText)
        m_daily->setText(qs(m_state.dailyLimitText));
    if (m_monthly->text().toStdString() != m_state.monthlyLimitText)
        m_monthly->setText(qs(m_state.monthlyLimitText));
    QPalette palette = m_status->palette();
    if (m_state.validationError) {
        m_status->setText(qs(*m_state.validationError));
        palette.setColor(QPalette::WindowText, ZirnGlassTokens::danger());
    } else if (m_state.savedNotice) {
        m_status->setText(qs(*m_state.savedNotice));
        palette.setColor(QPalette::WindowText, ZirnGlassTokens::success());
    } else {
        m_status->clear();
    }
    m_status->setPalette(palette);
    m_status->setVisible(!m_status->text().isEmpty());
    const bool busy = m_store.isSavingBudget();
    m_save->setEnabled(!busy);
    const auto budget = m_store.currentAppBudget();
    m_clear->setVisible(budget && (hasCap(budget->dailyLimitCredits) || hasCap(budget->monthlyLimitCredits)));
    m_clear->setEnabled(!busy);
}

} // namespace reruvaz

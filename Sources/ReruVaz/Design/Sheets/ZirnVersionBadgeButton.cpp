#include "ReruVaz/Design/Sheets/ZirnVersionBadgeButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ReruVaz/Design/Sheets/ZirnFeedbackButton.h"
#include "ReruVaz/Design/Sheets/ZirnVersionAndLogsView.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadge.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"

namespace reruvaz {

ZirnVersionBadgeButton::ZirnVersionBadgeButton(std::string appName, ZirnAppVersion version, ZirnAppLogger* logger,
    ZirnProductPalette palette, ZirnLanguage language, bool showBuild, bool showFeedbackButton, QWidget* parent)
    : QWidget(parent)
    , m_appName(std::move(appName))
    , m_version(std::move(version))
    , m_logger(logger ? logger : &ZirnAppLogger::shared(m_appName))
    , m_palette(palette)
    , m_language(language)
    , m_badge(new ZirnVersionBadge(m_version, showBuild))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_badge->setToolTip(tooltipText(m_version, language));
    m_badge->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_badge);
    if (showFeedbackButton) {
        m_feedback = new ZirnFeedbackButton(
            m_appName, m_version, ZirnFeedbackKind::feature, language, ZirnFeedbackButtonStyle::compactIcon);
        row->addWidget(m_feedback);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_badge, &QAbstractButton::clicked, this, [this] { openSheet(); });
}

QString ZirnVersionBadgeButton::tooltipText(const ZirnAppVersion& version, ZirnLanguage language)
{
    const std::string shown = "v" + version.shortVersion + " (" + version.buildNumber + ")";
    return QString::fromStdString(zirnText("Version " + shown + " — Click to view Release History & Logs",
        "Sürüm " + shown + " — Sürüm Geçmişi ve Logları görmek için tıklayın", language));
}

void ZirnVersionBadgeButton::setLanguage(ZirnLanguage language)
{
    m_language = language;
    m_badge->setToolTip(tooltipText(m_version, language));
    if (m_feedback)
        m_feedback->setLanguage(language);
}

void ZirnVersionBadgeButton::openSheet()
{
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    auto* sheet = new QDialog(window());
    zirnMakeSheetWindow(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(720, 560);
    sheet->setWindowTitle(
        QString::fromStdString(m_appName + " · " + zirnText("Version & Logs", "Sürüm & Loglar", m_language)));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built afresh with every opening: all levels again and a fresh Copy button.
    layout->addWidget(new ZirnVersionAndLogsView(
        m_appName, m_version, *m_logger, m_palette, m_language, {}, [sheet] { sheet->close(); }, sheet));
    m_sheet = sheet;
    sheet->show();
}

} // namespace reruvaz

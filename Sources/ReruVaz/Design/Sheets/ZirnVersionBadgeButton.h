#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <string>

#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace reruvaz {

class ZirnAppLogger;
class ZirnVersionBadge;
class ZirnFeedbackButton;

// The version pill of a window header, with a tooltip naming version and build; a click opens the
// version-and-logs sheet (at least 720 by 560, built afresh each time). An optional compact
// feedback button sits beside it.
class ZirnVersionBadgeButton final : public QWidget {
    Q_OBJECT

public:
    // Without a logger the process-wide logger of `appName` is used.
    ZirnVersionBadgeButton(std::string appName, ZirnAppVersion version, ZirnAppLogger* logger,
        ZirnProductPalette palette, ZirnLanguage language, bool showBuild, bool showFeedbackButton,
        QWidget* parent = nullptr);

    static QString tooltipText(const ZirnAppVersion& version, ZirnLanguage language);
    // Relabels the badge and its feedback button; the sheet opened next is in `language`.
    void setLanguage(ZirnLanguage language);

    ZirnVersionBadge* badge() const { return m_badge; }
    ZirnFeedbackButton* feedbackButton() const { return m_feedback; }
    ZirnAppLogger& logger() const { return *m_logger; }
    // The open sheet, if any.
    QDialog* sheet() const { return m_sheet.data(); }
    void openSheet();

private:
    std::string m_appName;
    ZirnAppVersion m_version;
    ZirnAppLogger* m_logger;
    ZirnProductPalette m_palette;
    ZirnLanguage m_language;
    ZirnVersionBadge* m_badge;
    ZirnFeedbackButton* m_feedback = nullptr;
    QPointer<QDialog> m_sheet;
};

} // namespace reruvaz

#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Feedback/ZirnFeedbackKind.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

class QAbstractButton;

namespace reruvaz {

// Opens the maker's feedback page for the kind in the browser. Returns the hint to show when it
// could not (no web address could be formed, or no browser started); empty when the page opened.
QString zirnOpenFeedbackPage(std::string_view appName, const ZirnAppVersion& version, ZirnFeedbackKind kind,
    ZirnLanguage language, std::optional<std::string_view> baseURL);

enum class ZirnFeedbackButtonStyle { compactIcon, labeledPill };

// Opens the maker's feedback web page, filled in with the application, its version, the kind of
// feedback, the system and the language (the Turkish page for Turkish). Two looks: a compact
// icon capsule and a labelled glass pill. When no page address can be formed, or the browser
// cannot be started, a hint says so beside the button instead of nothing happening.
class ZirnFeedbackButton final : public QWidget {
    Q_OBJECT

public:
    ZirnFeedbackButton(std::string appName, ZirnAppVersion version, ZirnFeedbackKind kind, ZirnLanguage language,
        ZirnFeedbackButtonStyle style, std::optional<std::string> baseURL = std::nullopt, QWidget* parent = nullptr);

    QAbstractButton* button() const { return m_button; }
    // The last hint shown, empty when the page opened.
    const QString& lastHint() const { return m_lastHint; }
    static QString tooltipText(ZirnLanguage language);
    // Relabels the button and opens later pages in `language`.
    void setLanguage(ZirnLanguage language);

private:
    static QString pillLabel(ZirnLanguage language);

    void open();

    std::string m_appName;
    ZirnAppVersion m_version;
    ZirnFeedbackKind m_kind;
    ZirnLanguage m_language;
    std::optional<std::string> m_baseURL;
    QAbstractButton* m_button;
    QString m_lastHint;
};

} // namespace reruvaz

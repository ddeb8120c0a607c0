#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Feedback/ZirnFeedbackKind.h"
#include "ReruVaz/Feedback/ZirnFeedbackRecords.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;

namespace reruvaz {

// Everything the feedback sheet holds while it is shown; nothing of it is saved.
struct ZirnFeedbackSheetState {
    ZirnFeedbackKind kind = ZirnFeedbackKind::feature;
    std::string email;
    std::string senderName;
    std::string subject;
    std::string message;
    std::vector<ZirnFeedbackScreenshot> screenshots;
    bool isSubmitting = false;
    std::optional<std::string> errorMessage;
    std::optional<std::string> statusHint;
    std::optional<ZirnFeedbackReceipt> receipt;
};

// Screenshot intake, apart from the widgets.
namespace ZirnFeedbackIntake {

// The media type of image bytes: what their first bytes say when they are PNG, JPEG, WebP or GIF,
// else what the file name's extension says ("jpg"/"jpeg", "webp", "gif", any case; "image/png"
// for everything else).
std::string imageMimeType(std::string_view bytes, std::string_view filename);

// Images larger than this on a side, or than maxImagePixels in all, are never decoded.
inline constexpr int maxImageSide = 16384;
inline constexpr std::int64_t maxImagePixels = 64LL * 1024 * 1024;

// A picture of `bytes` scaled to fill `target` (cropped at the centre), decoded once; a null
// image when the bytes are no image Qt can read or announce a size beyond the limits above (the
// size is read from the header before anything is allocated).
QImage thumbnail(const QByteArray& bytes, QSize target, qreal devicePixelRatio = 1.0);

// The clipboard's image as PNG bytes: PNG data unchanged; another image form (TIFF, JPEG, ...)
// converted to PNG, its size checked first; none when the clipboard holds no readable image.
std::optional<std::vector<std::uint8_t>> clipboardPNG(const QMimeData* data);

} // namespace ZirnFeedbackIntake

// The in-app feedback form: a kind, the sender's e-mail and name, a title, the details and up to
// five screenshots from the clipboard or from files, sent to the maker's feedback service on a
// worker thread; once accepted, a receipt with the service's reference replaces the form. Every
// rule is the service's: the sheet checks nothing before sending. Needs the main actor's Qt
// backend (installed here when none is). Outside text (server messages, file names) is shown as
// plain text.
class ZirnFeedbackSheet final : public QWidget {
    Q_OBJECT

public:
    ZirnFeedbackSheet(std::string appName, ZirnAppVersion version, ZirnProductPalette palette, ZirnLanguage language,
        std::optional<std::string> baseURL, std::function<void()> onClose, QWidget* parent = nullptr);
    ~ZirnFeedbackSheet() override;

    const ZirnFeedbackSheetState& state() const { return *m_state; }

    // The actions behind the buttons.
    void submitFeedback();
    void pasteFromClipboard();
    // Runs the file dialog (Qt's own, so it looks and behaves the same everywhere) and adds the
    // chosen files.
    void pickScreenshotsFromDisk();
    // Adds the files in order, as the file dialog does with its selection.
    void addScreenshotFiles(const QStringList& paths);
    void removeScreenshot(const Uuid& id);
    void sendAnotherNote();

    // For tests and hosts that look inside.
    QAbstractButton* kindTile(ZirnFeedbackKind kind) const;
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* messageEditor() const { return m_message; }
    QAbstractButton* pasteButton() const { return m_paste; }
    QAbstractButton* chooseButton() const { return m_choose; }
    QAbstractButton* browserButton() const { return m_browser; }
    QAbstractButton* submitButton() const { return m_submit; }
    QAbstractButton* closeButton() const { return m_close; }
    QLabel* errorBanner() const { return m_bannerText; }
    bool isErrorBannerShown() const;
    QLabel* hintLabel() const { return m_hint; }
    bool isSpinnerShown() const;
    bool isReceiptShown() const;
    // The thumbnail strip: one entry per screenshot, in order, with its decoded picture (null when
    // the bytes could not be decoded).
    std::vector<std::pair<Uuid, QImage>> thumbnails() const;
    QAbstractButton* removeButton(const Uuid& id) const;
    QLabel* receiptReference() const { return m_receiptReference; }
    QLabel* receiptMessage() const { return m_receiptMessage; }
    QLabel* receiptAttachments() const { return m_receiptAttachments; }
    QAbstractButton* sendAnotherButton() const { return m_sendAnother; }
    QAbstractButton* doneButton() const { return m_done; }
    // The last page the browser button asked to open; empty when none could be formed.
    const QString& lastBrowserHint() const { return m_browserHint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(const char* en, const char* tr) const;
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildKindCard();
    QWidget* buildFieldsCard();
    QWidget* buildScreenshotsCard();
    QWidget* buildSubmitRow();
    QWidget* buildReceipt();
    void openInBrowser();
    void addScreenshot(ZirnFeedbackScreenshot screenshot);
    void refresh();
    void refreshThumbnails();
    void refreshReceipt();

    std::string m_appName;
    ZirnAppVersion m_version;
    ZirnProductPalette m_palette;
    ZirnLanguage m_language;
    std::optional<std::string> m_baseURL;
    std::function<void()> m_onClose;
    // Shared only so that a submission can find it again when it ends; the sheet is its one owner.
    std::shared_ptr<ZirnFeedbackSheetState> m_state;
    std::shared_ptr<std::function<void()>> m_changed;
    // Thumbnails decoded once per screenshot.
    std::map<Uuid, QImage> m_decoded;

    QScrollArea* m_scroll = nullptr;
    QStackedWidget* m_faces = nullptr;
    std::vector<std::pair<ZirnFeedbackKind, QAbstractButton*>> m_tiles;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QAbstractButton* m_paste = nullptr;
    QAbstractButton* m_choose = nullptr;
    QAbstractButton* m_browser = nullptr;
    QAbstractButton* m_submit = nullptr;
    QAbstractButton* m_close = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    std::vector<std::pair<Uuid, QWidget*>> m_thumbnailWidgets;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QTimer* m_spin = nullptr;
    QVBoxLayout* m_receiptColumn = nullptr;
    QLabel* m_receiptReference = nullptr;
    QLabel* m_receiptMessage = nullptr;
    QLabel* m_receiptAttachments = nullptr;
    QAbstractButton* m_sendAnother = nullptr;
    QAbstractButton* m_done = nullptr;
    QString m_browserHint;
};

} // namespace reruvaz

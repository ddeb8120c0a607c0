#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace zevezazi {

// A key press offered to the view model as a mail shortcut: one user-perceived character and
// whether Shift was held.
struct SingleKeyOffer {
    std::string key;
    bool isShiftPressed = false;
    friend bool operator==(const SingleKeyOffer&, const SingleKeyOffer&) = default;
};

// Whether a key press is offered at all: never with Ctrl, Alt or Meta held (menu keys and system
// shortcuts keep theirs), never while a text field or text view has the focus, and only when the
// press types exactly one character.
std::optional<SingleKeyOffer> singleKeyOffer(Qt::KeyboardModifiers modifiers, bool focusIsText, const QString& text);

// Whether the focused widget takes typing: line edits, text edits and plain text edits (editable
// or not, as the platform's text views), spin boxes and editable combo boxes.
bool isTextInput(const QWidget* widget);

// The application-wide key filter of the studio window: every key press of the application is
// offered through `handler`, which answers true when it took the key; a taken key goes no
// further. The Delete key, alone and outside text fields, is offered as "Delete". At most one filter is installed;
// removing it when none is installed does nothing.
class SingleKeyMonitor final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(const std::string& key, bool isShiftPressed)>;

    explicit SingleKeyMonitor(Handler handler, QObject* parent = nullptr);
    ~SingleKeyMonitor() override;

    void install();
    void remove();
    bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    bool m_installed = false;
};

} // namespace zevezazi

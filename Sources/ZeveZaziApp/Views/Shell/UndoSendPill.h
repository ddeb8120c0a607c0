#pragma once

#include <QWidget>

#include <cstdint>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QLabel;
class QPushButton;

namespace zevezazi {

// The floating pill of one message waiting out its undo-send delay: who it goes to, the seconds
// left and an Undo button for that message alone.
class UndoSendPill final : public QWidget {
    Q_OBJECT

public:
    // Wider texts (long recipient lists) are cut at the pill's edge.
    static constexpr int maximumStatusWidth = 560;

    UndoSendPill(reruvaz::ZirnLanguage language, QWidget* parent = nullptr);

    // The recipient field exactly as stored (several addresses, or none) and the seconds left.
    static QString statusText(const QString& to, std::int64_t remainingSeconds, reruvaz::ZirnLanguage language);

    void setPending(const QString& id, const QString& to, std::int64_t remainingSeconds);
    // Relabels the pill; the count-down text follows at its next tick.
    void setLanguage(reruvaz::ZirnLanguage language);
    const QString& pendingID() const { return m_id; }
    QLabel* status() const { return m_status; }
    QPushButton* undoButton() const { return m_undo; }

Q_SIGNALS:
    void undoRequested(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    reruvaz::ZirnLanguage m_language;
    QString m_id;
    QLabel* m_status;
    QPushButton* m_undo;
};

} // namespace zevezazi

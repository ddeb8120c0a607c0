#pragma once

#include <QWidget>

class QLabel;
class QPaintEvent;

namespace zevezazi {

// A thin strip over a conversation list that stays shown while the list grouped anew on a worker
// is made (seconds at a million messages): what is under way and how far it has come, in words
// and as a bar along its foot. The list under it stays usable.
class MailRegroupStrip final : public QWidget {
public:
    explicit MailRegroupStrip(QWidget* parent = nullptr);

    // `share` from 0 to 1; `text` says what is under way and the share done.
    void setProgress(double share, const QString& text);
    double share() const { return m_share; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text = nullptr;
    double m_share = 0;
};

} // namespace zevezazi

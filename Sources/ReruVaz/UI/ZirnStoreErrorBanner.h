#pragma once

#include <QWidget>
#include <optional>
#include <string>

class QBoxLayout;

namespace reruvaz {

// A store's last error: the warning triangle beside the text (plain, wrapping) on danger at
// opacity 0.16 in a rounded rectangle of radius 8.
class ZirnStoreErrorBanner final : public QWidget {
    Q_OBJECT
public:
    ZirnStoreErrorBanner(const std::string& message, qreal fontSize, int padding, QWidget* parent = nullptr);
    QString message() const;
    // Adds the banner of a store's last error to `layout`; nothing for none or an empty text.
    static void addIfError(QBoxLayout* layout, const std::optional<std::string>& error, qreal fontSize, int padding);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace reruvaz

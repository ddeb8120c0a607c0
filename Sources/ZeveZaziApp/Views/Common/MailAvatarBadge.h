#pragma once

// The round avatar of a correspondent: initials on a disc whose colour one address always keeps
// (MailControlValues), a gold ring and crown for a VIP, else an optional dot in an account's colour.

#include <QWidget>

#include <optional>
#include <string>

class QPainter;

namespace zevezazi {

class MailAvatarBadge final : public QWidget {
    Q_OBJECT

public:
    MailAvatarBadge(std::string name, std::string email, double size, bool isVIP,
        std::optional<std::string> accountDotHex = std::nullopt, QWidget* parent = nullptr);

    // Paints an avatar of diameter `size` with its disc's top-left corner at `origin`, so that list
    // delegates draw it without a widget per row.
    static void paint(QPainter& painter, QPointF origin, const std::string& name, const std::string& email, double size,
        bool isVIP, const std::optional<std::string>& accountDotHex);

    // Shows another person at the same size; a badge refilled with the one it shows is not redrawn.
    void setPerson(std::string name, std::string email, bool isVIP);

    const std::string& initials() const { return m_initials; }
    QColor baseColor() const;
    bool isVIP() const { return m_isVIP; }
    bool showsAccountDot() const { return !m_isVIP && m_accountDotHex.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The badge itself, its disc's top-left corner at the painter's origin.
    static void draw(QPainter& painter, const std::string& name, const std::string& email, double size, bool isVIP,
        const std::optional<std::string>& accountDotHex);

    std::string m_name;
    std::string m_email;
    double m_size;
    bool m_isVIP;
    std::optional<std::string> m_accountDotHex;
    std::string m_initials;
};

} // namespace zevezazi

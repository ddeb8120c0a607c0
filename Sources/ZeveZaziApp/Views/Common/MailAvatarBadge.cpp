#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"

namespace zevezazi {

namespace {

// Room beside the disc for the corner badge, which sits partly outside it.
constexpr int kBadgeRoom = 4;

} // namespace

MailAvatarBadge::MailAvatarBadge(std::string name, std::string email, double size, bool isVIP,
    std::optional<std::string> accountDotHex, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_email(std::move(email))
    , m_size(size)
    , m_isVIP(isVIP)
    , m_accountDotHex(std::move(accountDotHex))
    , m_initials(mailcontrols::avatarInitials(m_name, m_email))
{
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side + kBadgeRoom, side + kBadgeRoom);
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(QString::fromStdString(m_email.empty() ? m_name : m_email));
}

void MailAvatarBadge::setPerson(std::string name, std::string email, bool isVIP)
{
    if (name == m_name && email == m_email && isVIP == m_isVIP)
        return;
    m_name = std::move(name);
    m_email = std::move(email);
    m_isVIP = isVIP;
    m_initials = mailcontrols::avatarInitials(m_name, m_email);
    setToolTip(QString::fromStdString(m_email.empty() ? m_name : m_email));
    update();
}

QColor MailAvatarBadge::baseColor() const { return mailcontrols::avatarBaseColor(m_name, m_email); }

void MailAvatarBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_name, m_email, m_size, m_isVIP, m_accountDotHex);
}

void MailAvatarBadge::paint(QPainter& painter, QPointF origin, const std::string& name, const std::string& email,
    double size, bool isVIP, const std::optional<std::string>& accountDotHex)
{
    // Lists and suggestion rows draw the same few people again and again; the gradient disc, the
    // initials and the ring are drawn once per look and then copied.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("mail-avatar:%1:%2:%3:%4:%5:%6")
                            .arg(QString::fromStdString(mailcontrols::avatarInitials(name, email)))
                            .arg(mailcontrols::avatarBaseColor(name, email).rgba(), 0, 16)
                            .arg(size)
                            .arg(isVIP ? 1 : 0)
                            .arg(accountDotHex ? QString::fromStdString(*accountDotHex) : QStringLiteral("-"))
                            .arg(dpr);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        const int side = static_cast<int>(std::ceil(size)) + kBadgeRoom;
        QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        draw(imagePainter, name, email, size, isVIP, accountDotHex);
        imagePainter.end();
        drawn = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, drawn);
    }
    painter.drawPixmap(origin, drawn);
}

void MailAvatarBadge::draw(QPainter& painter, const std::string& name, const std::string& email, double size,
    bool isVIP, const std::optional<std::string>& accountDotHex)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF disc(0, 0, size, size);
    const QColor base = mailcontrols::avatarBaseColor(name, email);
    QColor top = base;
    top.setAlphaF(0.95f);
    QColor bottom = base;
    bottom.setAlphaF(0.60f);
    QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);

    QFont font = reruvaz::zirnFont(size * 0.37, QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, QString::fromStdString(mailcontrols::avatarInitials(name, email)));

    const qreal ringWidth = isVIP ? 2.0 : 0.8;
    QColor ring = isVIP ? mailcontrols::vipGold() : QColor(255, 255, 255, 46);
    painter.setPen(QPen(ring, ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2));

    if (isVIP) {
        const double glyph = mailcontrols::avatarCrownFontSize(size);
        const double circle = glyph + 4;
        const QRectF badge(size - circle + 3, size - circle + 2, circle, circle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 217));
        painter.drawEllipse(badge);
        const auto crown = reruvaz::ZirnSymbols::pixmap(
            "crown.fill", mailcontrols::vipGold(), static_cast<int>(std::lround(glyph)), dpr);
        painter.drawPixmap(badge.center() - QPointF(glyph / 2, glyph / 2), crown);
    } else if (accountDotHex) {
        const double diameter = mailcontrols::avatarDotDiameter(size);
        const QRectF dot(size - diameter + 2, size - diameter + 2, diameter, diameter);
        painter.setBrush(mailcontrols::mailColor(*accountDotHex));
        painter.setPen(QPen(QColor(0, 0, 0, 217), 1.2));
        painter.drawEllipse(dot.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    painter.restore();
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailAvatarBadge.cpp"

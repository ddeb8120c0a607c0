#include "ZeveZaziApp/Views/Common/MailViewText.h"

#include <QTextDocument>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/VisibleText.h"

namespace zevezazi {

QColor mailHexColor(std::string_view hex, const QColor& fallback)
{
    if (hex.size() != 7 || hex[0] != '#')
        return fallback;
    bool ok = false;
    const uint value = toQString(hex.substr(1)).toUInt(&ok, 16);
    return ok ? reruvaz::zirnColor(value) : fallback;
}

QString plainSingleLine(std::string_view text)
{
    // Enough for any row width; a 10,000-character subject costs no more than this.
    QString flat = toQString(text.substr(0, 8000)).left(2000);
    for (QChar& c : flat) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return flat;
}

QString plainToolTip(std::string_view text, std::size_t maxCharacters)
{
    // Qt shows a tool tip as one unbroken line unless it takes it for rich text. A short line that
    // does not look like markup stays as it is, so that a control named by its tool tip (an
    // account's row by its address) keeps a plain name.
    constexpr qsizetype oneLine = 80;
    const QString line = toQString(reruvaz::text::asPlainLine(text, maxCharacters));
    if (line.size() <= oneLine && !Qt::mightBeRichText(line))
        return line;
    return QStringLiteral("<qt>") + line.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString zirnQText(std::string_view en, std::string_view tr, reruvaz::ZirnLanguage language)
{
    return toQString(reruvaz::zirnText(en, tr, language));
}

} // namespace zevezazi

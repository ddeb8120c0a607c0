#include "ZeveZaziApp/Views/Common/MailControlValues.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailLabel.h"

namespace zevezazi::mailcontrols {

namespace {

bool isAlphanumeric(char32_t scalar) { return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar); }

// The user-perceived characters of `text`, each as its own text.
std::vector<QString> graphemes(const QString& text)
{
    std::vector<QString> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const auto end = finder.position();
        if (end > start)
            result.push_back(text.mid(start, end - start));
        start = end;
    }
    return result;
}

std::uint64_t scanHex(std::string_view text)
{
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = reruvaz::number::hexDigitValue(c);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

std::string swatchName(std::string_view hex, reruvaz::ZirnLanguage language)
{
    // The names of MailLabel::paletteHexSwatches, in its order.
    struct Name {
        const char* en;
        const char* tr;
    };
    static constexpr std::array<Name, MailLabel::paletteHexSwatches.size()> names { {
        { "Red", "Kırmızı" },
        { "Orange", "Turuncu" },
        { "Green", "Yeşil" },
        { "Blue", "Mavi" },
        { "Purple", "Mor" },
        { "Pink", "Pembe" },
        { "Mint", "Nane yeşili" },
        { "Light blue", "Açık mavi" },
    } };
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (reruvaz::text::equalsIgnoringCase(MailLabel::paletteHexSwatches[i], hex))
            return reruvaz::zirnText(names[i].en, names[i].tr, language);
    }
    return std::string(hex);
}

QColor mailColor(std::string_view hexText)
{
    const auto scalars = QString::fromUtf8(hexText.data(), static_cast<qsizetype>(hexText.size())).toUcs4();
    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && !isAlphanumeric(scalars[first]))
        ++first;
    while (last > first && !isAlphanumeric(scalars[last - 1]))
        --last;
    const QString trimmed
        = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + first, last - first);
    if (graphemes(trimmed).size() != 6)
        return QColor::fromRgbF(0.36f, 0.77f, 1.0f);
    const auto value = scanHex(trimmed.toStdString());
    return QColor(
        static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
}

std::int64_t avatarHash(std::string_view text)
{
    const auto lowered = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
    std::uint64_t hash = 5381;
    for (const char32_t scalar : lowered.toUcs4())
        hash = hash * 33 + scalar;
    return static_cast<std::int64_t>(hash);
}

std::size_t avatarPaletteIndex(std::int64_t hash)
{
    // The magnitude in unsigned arithmetic: −2^63 becomes 2^63, which is 0 modulo 8.
    const auto bits = static_cast<std::uint64_t>(hash);
    const std::uint64_t magnitude = hash < 0 ? ~bits + 1 : bits;
    return static_cast<std::size_t>(magnitude % 8);
}

const std::array<QColor, 8>& avatarPalette()
{
    static const std::array<QColor, 8> palette = { mailColor("#2B7DE9"), mailColor("#7C5CFF"), mailColor("#1EA896"),
        mailColor("#E05D7F"), mailColor("#D9822B"), mailColor("#2E9CCA"), mailColor("#5C7CFA"), mailColor("#15AABF") };
    return palette;
}

QColor avatarBaseColor(std::string_view name, std::string_view email)
{
    return avatarPalette()[avatarPaletteIndex(avatarHash(email.empty() ? name : email))];
}

std::string avatarInitials(std::string_view name, std::string_view email)
{
    QString source = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    if (source.isEmpty()) {
        const auto pieces = QString::fromUtf8(email.data(), static_cast<qsizetype>(email.size()))
                                .split(QLatin1Char('@'), Qt::SkipEmptyParts);
        source = pieces.isEmpty() ? QStringLiteral("?") : pieces.front();
    }
    std::vector<QString> words;
    QString word;
    for (const QChar c : source) {
        if (c == u' ' || c == u'.' || c == u'_' || c == u'-') {
            if (!word.isEmpty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.push_back(word);
    QString result;
    if (words.size() >= 2) {
        result = graphemes(words[0]).front().toUpper() + graphemes(words[1]).front().toUpper();
    } else {
        const auto characters = graphemes(source);
        for (std::size_t i = 0; i < std::min<std::size_t>(2, characters.size()); ++i)
            result += characters[i];
        result = result.toUpper();
    }
    return result.toStdString();
}

double avatarCrownFontSize(double size) { return std::max(size * 0.28, 8.0); }
double avatarDotDiameter(double size) { return std::max(size * 0.26, 7.0); }

LabelPillMetrics labelPillMetrics(bool compact)
{
    return compact ? LabelPillMetrics { 8.5, 9.5, 5, 1.5 } : LabelPillMetrics { 9.5, 10.5, 7, 3 };
}

std::string localDateText(std::chrono::system_clock::time_point moment, reruvaz::ZirnLanguage language, bool withTime)
{
    const std::string locale = reruvaz::locale(language);
    return withTime ? reruvaz::text::formatLocalDateTime(moment, locale, "", true)
                    : reruvaz::text::formatLocalDate(moment, locale, "");
}

std::string bulkSelectionText(std::size_t count, reruvaz::ZirnLanguage language)
{
    return std::to_string(count) + reruvaz::zirnText(" selected", " se\u00e7ildi", language);
}

} // namespace zevezazi::mailcontrols

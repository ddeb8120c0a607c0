#include "ZeveZaziApp/Views/Common/MailDateTimeField.h"

#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>

#include <algorithm>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Text/LocalDateFormat.h"

namespace zevezazi {

namespace {

// The field of a display format that writes what `count` letters `letter` of an ICU pattern
// write; empty for a part the field has none of (an era, a week, a day period of its own, a
// 0-based or 24-based hour).
QString displayFieldOf(QChar letter, qsizetype count)
{
    switch (letter.unicode()) {
    case u'y':
        return count == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
    case u'M':
    case u'L':
        return QString(std::min<qsizetype>(count, 4), u'M');
    case u'd':
        return QString(std::min<qsizetype>(count, 2), u'd');
    case u'E':
        return count >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
    case u'a':
        // The locale's own morning and evening texts, in the case it writes them.
        return QStringLiteral("Ap");
    case u'h':
    case u'H':
    case u'm':
    case u's':
        return QString(std::min<qsizetype>(count, 2), letter);
    default:
        return {};
    }
}

// A QDateTimeEdit display format that writes as the ICU date pattern `pattern` does; empty when
// a part cannot be written so. Literal text goes quoted, since Qt reads more letters as fields.
QString displayFormatOf(const QString& pattern)
{
    QString format;
    QString literal;
    const auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        format += u'\'' + QString(literal).replace(u'\'', QStringLiteral("''")) + u'\'';
        literal.clear();
    };
    for (qsizetype at = 0; at < pattern.size();) {
        const QChar c = pattern.at(at);
        if (c == u'\'') {
            // '' is a quote; '...' is literal text, in which '' is a quote too.
            if (at + 1 < pattern.size() && pattern.at(at + 1) == u'\'') {
                literal += u'\'';
                at += 2;
                continue;
            }
            for (++at; at < pattern.size(); ++at) {
                if (pattern.at(at) != u'\'')
                    literal += pattern.at(at);
                else if (at + 1 < pattern.size() && pattern.at(at + 1) == u'\'')
                    literal += pattern.at(at++);
                else
                    break;
            }
            ++at;
            continue;
        }
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            qsizetype count = 1;
            while (at + count < pattern.size() && pattern.at(at + count) == c)
                ++count;
            const QString field = displayFieldOf(c, count);
            if (field.isEmpty())
                return {};
            flushLiteral();
            format += field;
            at += count;
            continue;
        }
        literal += c;
        ++at;
    }
    flushLiteral();
    return format;
}

} // namespace

MailDateTimeField::MailDateTimeField(QWidget* parent)
    : QDateTimeEdit(parent)
{
    // The clicks land on the field's inner line edit, not on the field.
    lineEdit()->installEventFilter(this);
}

MailDateTimeField::MailDateTimeField(const QDateTime& moment, QWidget* parent)
    : QDateTimeEdit(moment, parent)
{
    lineEdit()->installEventFilter(this);
}

void MailDateTimeField::setLanguage(reruvaz::ZirnLanguage language)
{
    const std::string locale = reruvaz::locale(language);
    setLocale(QLocale(QString::fromStdString(locale)));
    QString format = displayFormatOf(QString::fromStdString(reruvaz::text::localDateTimePattern(locale)));
    if (format.isEmpty())
        format = this->locale().dateTimeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss"));
    setDisplayFormat(format);
}

bool MailDateTimeField::eventFilter(QObject* watched, QEvent* event)
{
    // The press has placed the cursor in a part by the time the button comes up; a selection the
    // person dragged is kept.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()
        && currentSection() != NoSection)
        setSelectedSection(currentSection());
    return QDateTimeEdit::eventFilter(watched, event);
}

} // namespace zevezazi

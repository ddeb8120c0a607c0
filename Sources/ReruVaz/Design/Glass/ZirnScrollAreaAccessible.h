#pragma once

#include <QAccessibleWidget>
#include <QList>

class QAbstractScrollArea;

namespace reruvaz {

// What a screen reader sees of a scroll area: its viewport, then each scroll bar that shows, then
// the corner widget when it shows; the same children Qt's own interface gives, asked for by
// position with the position checked.
//
// Qt 6.4's interface reads its list of children at whatever position a client asks for. A client
// counts the children and then asks for them one by one, so a scroll bar that hides in between
// (the reader's bar, for the moment a mail is drawn taller than it measures) has it ask one past
// the end: Qt read past its list and crashed on what it found there (in
// QAccessibleCache::idForObject, answering GetChildAtIndex). Any client on the session bus may
// also ask for any position at all.
class ZirnScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ZirnScrollAreaAccessible(QAbstractScrollArea* area);

    // Makes the application's scroll areas use this interface from now on; call it once the
    // application object exists (it brings Qt's own interfaces, which this one must come before).
    static void install();

    bool isValid() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QAbstractScrollArea* area() const;
    QList<QWidget*> shownChildren() const;
};

} // namespace reruvaz

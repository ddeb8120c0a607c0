#pragma once

#include <QFileDialog>
#include <QStringList>

namespace zevezazi {

// Qt's own panel for choosing existing files, reading several typed names itself. Qt answers with
// the rows its list selected as soon as one typed name matched a row, so a name typed beside it
// that matched none (a mistyped letter, another letter case) was left out without a word:
// "a.eml" "b.eml" "C.mbox" gave one file fewer than typed. Several names typed are what the
// person asked for: each must name a file, or the panel says which does not (in Qt's own words,
// translated like the rest of the panel) and stays open.
class MailFilesPanel final : public QFileDialog {
public:
    MailFilesPanel(QWidget* parent, const QString& title, const QString& filter = {});

    // The names typed, when several were; else what the panel selected.
    QStringList chosenFiles() const;
    void accept() override;

private:
    // The names typed as "a.eml" "b.eml": every other piece between double quotes, as the panel
    // itself reads them.
    QStringList typedNames() const;

    QStringList m_typed;
};

} // namespace zevezazi

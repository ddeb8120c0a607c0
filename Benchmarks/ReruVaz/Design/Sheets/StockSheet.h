#pragma once

// The sheet benchmarks' anchor: a sheet's content built by hand from stock Qt widgets, a column
// of framed groups in a scroll area, as a person would lay it out without the design kit.

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

class StockSheet {
public:
    StockSheet()
        : m_window(std::make_unique<QWidget>())
        , m_content(new QWidget(m_window.get()))
        , m_column(new QVBoxLayout(m_content))
    {
    }

    QVBoxLayout* column() const { return m_column; }

    // A framed group added at the end of the column; what goes in it goes in the returned layout.
    QVBoxLayout* group()
    {
        auto* frame = new QFrame;
        frame->setFrameShape(QFrame::StyledPanel);
        m_column->addWidget(frame);
        return new QVBoxLayout(frame);
    }

    // The window: the column, topped up with a stretch, in a vertically scrolling area.
    std::unique_ptr<QWidget> finish()
    {
        m_column->addStretch(1);
        auto* root = new QVBoxLayout(m_window.get());
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(m_content);
        root->addWidget(scroll);
        return std::move(m_window);
    }

private:
    std::unique_ptr<QWidget> m_window;
    QWidget* m_content;
    QVBoxLayout* m_column;
};

// A label that wraps its plain text.
inline QLabel* stockWrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

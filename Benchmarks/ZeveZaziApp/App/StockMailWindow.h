#pragma once

// The start-up benchmark's second anchor: the program's first frame on the demo inbox built by
// hand from stock Qt widgets, as a person would lay out a three-pane mail window without the
// design kit and without any mail code: the same menus, header buttons, mailbox and label rows,
// search field and filters, split tabs, conversation rows, reader with its actions, code card and
// message, and quick reply, in the same three text sizes; no style sheet, no pictures, no
// threads. What the real program takes beyond it is its own: its look (painted rows, symbols, the
// glass style), the view model and the mail store, the single-instance and data-folder claims.

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace zevezazi::test {

namespace stock {

inline QLabel* label(const QString& text, int pixelSize = 0, bool bold = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (pixelSize > 0 || bold) {
        QFont font = label->font();
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
    }
    return label;
}

// A button showing a symbol, its name a tip: no symbol here, only the button.
inline QToolButton* toolButton(const char* name)
{
    auto* button = new QToolButton;
    button->setToolTip(QString::fromUtf8(name));
    return button;
}

inline QHBoxLayout* buttonRow(const QStringList& titles)
{
    auto* row = new QHBoxLayout;
    for (const auto& title : titles)
        row->addWidget(new QPushButton(title));
    return row;
}

// A list of rows, the section titles among them bold and not selectable.
inline QListWidget* rows(const QStringList& texts, const QStringList& sections)
{
    auto* list = new QListWidget;
    list->setWordWrap(true);
    for (const auto& text : texts) {
        auto* item = new QListWidgetItem(text, list);
        if (sections.contains(text)) {
            QFont font = list->font();
            font.setPixelSize(11);
            font.setBold(true);
            item->setFont(font);
            item->setFlags(Qt::NoItemFlags);
        }
    }
    list->setCurrentRow(1);
    return list;
}

inline QWidget* sidebar()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(new QPushButton(QStringLiteral("Compose")));
    auto* sample = new QFrame;
    sample->setFrameShape(QFrame::StyledPanel);
    auto* sampleLayout = new QVBoxLayout(sample);
    sampleLayout->addWidget(label(QStringLiteral("Sample Inbox"), 11, true));
    auto* explanation = label(
        QStringLiteral("Explore Smart Split, Labels, VIPs, OTP Radar & Tracker Shield, or connect your real account."),
        11);
    explanation->setWordWrap(true);
    sampleLayout->addWidget(explanation);
    sampleLayout->addWidget(new QPushButton(QStringLiteral("Clear Demo && Add Account")));
    layout->addWidget(sample);
    const QStringList sections { QStringLiteral("MAILBOXES"), QStringLiteral("LABELS"), QStringLiteral("ACCOUNTS") };
    layout->addWidget(rows(
        { sections[0], QStringLiteral("Inbox\t3"), QStringLiteral("VIP"), QStringLiteral("Starred\t1"),
            QStringLiteral("Snoozed\t1"), QStringLiteral("Scheduled\t1"), QStringLiteral("Sent"),
            QStringLiteral("Drafts"), QStringLiteral("Receipts\t2"), QStringLiteral("Archive"), QStringLiteral("Junk"),
            QStringLiteral("Trash"), sections[1], QStringLiteral("Urgent\t1"), QStringLiteral("Client"),
            QStringLiteral("Finance\t2"), QStringLiteral("Project\t1"), sections[2], QStringLiteral("All Accounts") },
        sections));
    return column;
}

inline QWidget* conversations()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search (from:, label:, is:vip, is:unread, has:otp)..."));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    layout->addLayout(buttonRow({ QStringLiteral("Unread"), QStringLiteral("VIP"), QStringLiteral("OTP"),
        QStringLiteral("Files"), QStringLiteral("Tracked"), QStringLiteral("Starred") }));
    auto* order = new QHBoxLayout;
    order->addWidget(label(QStringLiteral("Inbox"), 11, true));
    order->addStretch(1);
    auto* sort = new QComboBox;
    sort->addItems({ QStringLiteral("Newest First"), QStringLiteral("Oldest First") });
    order->addWidget(sort);
    for (const auto* text : { "List", "Compact", "Threads" })
        order->addWidget(toolButton(text));
    layout->addLayout(order);
    auto* tabs = new QTabBar;
    for (const auto* text : { "All 3", "Primary 1", "Newsletters 1", "Receipts" })
        tabs->addTab(QString::fromUtf8(text));
    layout->addWidget(tabs);
    const QStringList sections { QStringLiteral("TODAY 3"), QStringLiteral("YESTERDAY 2"),
        QStringLiteral("THIS WEEK 1") };
    layout->addWidget(
        rows({ sections[0],
                 QString::fromUtf8("Anadolu Bankası Güvenlik Merkezi   09:06\nGiriş Doğrulama Kodunuz\nSayın "
                                   "müşterimiz, İnternet şubesi giriş doğrulama kodunuz: 482913 Bu kod 3 "
                                   "dakika boyunca geçerlidir.\n482913"),
                 QString::fromUtf8("Elif Yıldız, Mert Kaya  2   08:36\nZeveZazi v1.1 Sürüm Kontrol Listesi\nSelam "
                                   "Elif, Tüm testler geçti. Gönderimi geri alma geri sayımı 8 saniye, tek "
                                   "tuş kısayolları da sorunsuz çalışıyor.\nProject  Urgent"),
                 QStringLiteral("DevPulse Weekly   08:06\nDevPulse Weekly - Issue #412\nDevPulse Weekly #412 This "
                                "week: faster incremental sync, safer HTML rendering and a first look at "
                                "running tests.\n3"),
                 sections[1],
                 QStringLiteral("CodeHarbor   14 Dec\n[CodeHarbor] A new SSH key was added to your account\nHi "
                                "demo, A new public SSH key was added to your account. Title: work-laptop Key "
                                "type: ED25519 If you did not add it, remove it."),
                 QStringLiteral("NimbusGrid   14 Dec\nInvoice #INV-2026-8841 - Cloud Infrastructure\nHello, "
                                "Thank you for your payment. Your invoice for cloud infrastructure is ready. "
                                "Invoice Number: INV-2026-8841\nFinance  $42.50"),
                 sections[2] },
            sections));
    return column;
}

inline QWidget* reader()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(label(QString::fromUtf8("Giriş Doğrulama Kodunuz"), 17, true));
    auto* from = new QHBoxLayout;
    from->addWidget(label(QString::fromUtf8("Anadolu Bankası Güvenlik Merkezi <guvenlik@anadolubank.example>"), 11));
    from->addStretch(1);
    from->addWidget(label(QStringLiteral("SPF-DKIM-DMARC"), 11, true));
    layout->addLayout(from);
    auto* actions = new QHBoxLayout;
    for (const auto* text :
        { "Archive", "Star", "Labels", "Snooze", "Follow-up", "Reply", "Reply All", "Forward", "Delete", "Mute" })
        actions->addWidget(toolButton(text));
    actions->addStretch(1);
    layout->addLayout(actions);
    auto* code = new QFrame;
    code->setFrameShape(QFrame::StyledPanel);
    auto* codeLayout = new QHBoxLayout(code);
    auto* codeText = new QVBoxLayout;
    codeText->addWidget(label(QStringLiteral("2FA / OTP Code Detected"), 11, true));
    codeText->addWidget(label(QStringLiteral("482913"), 17, true));
    codeLayout->addLayout(codeText);
    codeLayout->addStretch(1);
    codeLayout->addWidget(new QPushButton(QStringLiteral("Copy Code")));
    layout->addWidget(code);
    auto* shield = buttonRow({ QStringLiteral("Zero Trackers Detected"), QStringLiteral("Plain Text") });
    shield->addStretch(1);
    layout->addLayout(shield);
    auto* ai = buttonRow({ QStringLiteral("3-Bullet Summary"), QStringLiteral("Smart Reply") });
    ai->insertWidget(0, label(QStringLiteral("Private Local AI"), 11, true));
    ai->insertStretch(1, 1);
    layout->addLayout(ai);
    auto* message = new QTextBrowser;
    message->setHtml(QString::fromUtf8(
        "<p><b>Anadolu Bankası Güvenlik Merkezi &lt;guvenlik@anadolubank.example&gt;</b> "
        "<small>Dec 15, 2026, 9:06 AM</small><br><small>To: demo@zevezazi.local</small></p><hr>"
        "<p>Sayın müşterimiz,</p><p>İnternet şubesi giriş doğrulama kodunuz: 482913</p>"
        "<p>Bu kod 3 dakika boyunca geçerlidir. Kodu kimseyle paylaşmayın; bankamız sizden hiçbir zaman kod "
        "istemez.</p><p>Anadolu Bankası Güvenlik Merkezi</p>"));
    layout->addWidget(message, 1);
    auto* reply = new QHBoxLayout;
    auto* quickReply = new QLineEdit;
    quickReply->setPlaceholderText(QStringLiteral("Quick reply... (Markdown supported)"));
    reply->addWidget(quickReply, 1);
    reply->addWidget(new QToolButton);
    reply->addWidget(new QPushButton(QStringLiteral("Send")));
    layout->addLayout(reply);
    return column;
}

} // namespace stock

// The whole window, its size the program's.
inline std::unique_ptr<QMainWindow> makeStockMailWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("ZeveZazi"));
    window->resize(1320, 840);
    for (const auto* title : { "ZeveZazi", "Edit", "Mail", "Window" }) {
        auto* menu = window->menuBar()->addMenu(QString::fromUtf8(title));
        for (const auto* item : { "New Message", "Reply", "Archive", "Settings…" })
            menu->addAction(QString::fromUtf8(item));
    }
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* header = new QHBoxLayout;
    header->addWidget(stock::label(QStringLiteral("ZeveZazi"), 15, true));
    header->addWidget(stock::label(QStringLiteral("v1.2.0"), 11));
    header->addStretch(1);
    for (const auto* title : { "Sync", "Import", "Plugins", "Ctrl+K", "Credits", "Settings" })
        header->addWidget(new QPushButton(QString::fromUtf8(title)));
    layout->addLayout(header);
    auto* panes = new QSplitter(Qt::Horizontal);
    panes->addWidget(stock::sidebar());
    panes->addWidget(stock::conversations());
    panes->addWidget(stock::reader());
    panes->setSizes({ 210, 320, 790 });
    layout->addWidget(panes, 1);
    window->setCentralWidget(central);
    return window;
}

} // namespace zevezazi::test

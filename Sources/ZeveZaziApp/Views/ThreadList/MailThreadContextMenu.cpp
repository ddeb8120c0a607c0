#include "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.h"

#include <QMenu>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi::MailThreadContextMenu {

std::string senderAddress(const MailThread& thread)
{
    if (const MailMessage* latest = thread.latestMessage())
        return latest->from.email;
    if (!thread.participants.empty())
        return thread.participants.front().email;
    return {};
}

QMenu* build(const std::shared_ptr<DuruVuvezoViewModel>& viewModel, const MailThread& thread, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("threadContextMenu"));
    const DuruVuvezoViewModel& vm = *viewModel;
    const auto language = *vm.language;
    const std::weak_ptr<DuruVuvezoViewModel> weak = viewModel;
    const auto text = [language](std::string_view en, std::string_view tr) {
        return reruvaz::zirnEscapedMnemonic(toQString(reruvaz::zirnText(en, tr, language)));
    };
    // Every action works on the thread as it was when the menu was built.
    const auto add = [&](QMenu* into, const QString& title, std::string_view symbol,
                         std::function<void(DuruVuvezoViewModel&)> action) {
        QAction* item = symbol.empty()
            ? into->addAction(title)
            : into->addAction(reruvaz::ZirnSymbols::icon(symbol, reruvaz::ZirnGlassTokens::textPrimary(), 14), title);
        QObject::connect(item, &QAction::triggered, into, [weak, action = std::move(action)] {
            if (auto model = weak.lock())
                action(*model);
        });
        return item;
    };

    add(menu, text("Reply", "Yanıtla"), "arrowshape.turn.up.left",
        [thread](auto& m) { m.openReply(thread, false, false); });
    add(menu, text("Reply All", "Tümünü Yanıtla"), "arrowshape.turn.up.left.2",
        [thread](auto& m) { m.openReply(thread, false, true); });
    add(menu, text("Forward", "İlet"), "arrowshape.turn.up.right",
        [thread](auto& m) { m.openReply(thread, true, false); });
    menu->addSeparator();
    if (thread.hasUnread)
        add(menu, text("Mark as Read", "Okundu İşaretle"), "envelope.open",
            [thread](auto& m) { m.markThreadRead(thread, true); });
    else
        add(menu, text("Mark as Unread", "Okunmamış İşaretle"), "envelope.badge",
            [thread](auto& m) { m.markThreadRead(thread, false); });
    if (thread.isStarred)
        add(menu, text("Remove Star", "Yıldızı Kaldır"), "star.slash", [thread](auto& m) { m.toggleStar(thread); });
    else
        add(menu, text("Star", "Yıldızla"), "star.fill", [thread](auto& m) { m.toggleStar(thread); });

    QMenu* snooze = menu->addMenu(text("Snooze", "Ertele"));
    snooze->setObjectName(QStringLiteral("snoozeMenu"));
    const std::pair<std::int64_t, QString> snoozes[] = {
        { 1, text("In 1 Hour", "1 Saat Sonra") },
        { 3, text("In 3 Hours", "3 Saat Sonra") },
        { 24, text("Tomorrow (24h)", "Yarın (24 Saat)") },
        { 168, text("Next Week (7d)", "Gelecek Hafta (7 Gün)") },
    };
    for (const auto& [hours, title] : snoozes)
        add(snooze, title, {}, [thread, hours](auto& m) { m.snoozeThread(thread, hours); });

    QMenu* labels = menu->addMenu(text("Apply Label", "Etiket Uygula"));
    labels->setObjectName(QStringLiteral("labelMenu"));
    for (const MailLabel& label : *vm.labels) {
        const bool applied
            = std::find(thread.labelIDs.begin(), thread.labelIDs.end(), label.id) != thread.labelIDs.end();
        const QString title
            = (applied ? QStringLiteral("✓ ") : QString()) + reruvaz::zirnEscapedMnemonic(plainSingleLine(label.name));
        add(labels, title, label.symbolName, [label, thread](auto& m) { m.toggleLabel(label, thread); });
    }
    menu->addSeparator();

    if (thread.isMuted)
        add(menu, text("Unmute Thread", "Yazışma Sesini Aç"), "speaker.wave.2",
            [thread](auto& m) { m.toggleMuteThread(thread); });
    else
        add(menu, text("Mute Thread", "Yazışmayı Sessize Al"), "speaker.slash",
            [thread](auto& m) { m.toggleMuteThread(thread); });
    const std::string sender = senderAddress(thread);
    if (!sender.empty()) {
        add(menu,
            vm.isVIP(sender) ? text("Remove VIP Sender", "VIP Kaldır") : text("Mark Sender VIP", "Göndereni VIP Yap"),
            "crown", [sender](auto& m) { m.toggleVIP(sender); });
        add(menu,
            vm.isBlocked(sender) ? text("Unblock Sender", "Engeli Kaldır") : text("Block Sender", "Göndereni Engelle"),
            "hand.raised", [sender](auto& m) { m.toggleBlockSender(sender); });
    }
    menu->addSeparator();
    if (thread.liesWhollyIn({ MailMailboxKind::archive, MailMailboxKind::trash, MailMailboxKind::junk }))
        add(menu, text("Move to Inbox", "Gelen Kutusuna Taşı"), "tray.and.arrow.down",
            [thread](auto& m) { m.moveThreadToInbox(thread); });
    if (!thread.liesWhollyIn({ MailMailboxKind::archive }))
        add(menu, text("Archive", "Arşivle"), "archivebox", [thread](auto& m) { m.archiveThread(thread); });
    QAction* trash
        = add(menu, text("Move to Trash", "Çöp Kutusuna Taşı"), "trash", [thread](auto& m) { m.moveToTrash(thread); });
    trash->setIcon(reruvaz::ZirnSymbols::icon("trash", reruvaz::ZirnGlassTokens::danger(), 14));
    trash->setProperty("destructive", true);
    return menu;
}

} // namespace zevezazi::MailThreadContextMenu

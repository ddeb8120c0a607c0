#include <gtest/gtest.h>

#include <filesystem>

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

std::vector<std::string> labelNames(const DuruVuvezoViewModel& vm)
{
    std::vector<std::string> names;
    for (const auto& label : *vm.labels)
        names.push_back(label.name);
    return names;
}

TEST(ViewModelLabels, CreatingChecksTheNameWithoutCaseAndStoresItTrimmed)
{
    ViewModelHarness h;
    auto& vm = h.open();
    vm.labels.set({});
    vm.createLabel("  Travel \n", "#FF6B6B", "airplane");
    ASSERT_EQ(vm.labels->size(), 1u);
    EXPECT_EQ(vm.labels->front().name, "Travel");
    EXPECT_EQ(vm.labels->front().hexColor, "#FF6B6B");
    EXPECT_EQ(*vm.toastMessage, "Created label 'Travel'");
    EXPECT_FALSE(*vm.toastIsError);

    struct Case {
        const char* name;
        const char* typed;
        std::optional<std::string> toast;
        bool isError;
    };
    const Case cases[] = {
        { "same name in other case and spaces", " tRAVEL ", "Label already exists", true },
        { "only spaces", "  \t ", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm.toastMessage.set(std::nullopt);
        vm.toastIsError.set(false);
        vm.createLabel(c.typed, "#000000", "tag");
        EXPECT_EQ(labelNames(vm), std::vector<std::string> { "Travel" });
        EXPECT_EQ(*vm.toastMessage, c.toast);
        EXPECT_EQ(*vm.toastIsError, c.isError);
    }

    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.createLabel("İş", "#38D9A9", "briefcase");
    EXPECT_EQ(*vm.toastMessage, "'İş' etiketi oluşturuldu");
    vm.createLabel("travel", "#38D9A9", "briefcase");
    EXPECT_EQ(*vm.toastMessage, "Bu isimde bir etiket zaten var");

    auto& reopened = h.open();
    EXPECT_EQ(labelNames(reopened), (std::vector<std::string> { "Travel", "İş" }));
}

// A live switch of the language renames the starter labels at once, as every other text, and
// stores them so; a starter the person renamed stays as they named it.
TEST(ViewModelLabels, StarterLabelsFollowALiveLanguageSwitch)
{
    ViewModelHarness h;
    auto& vm = h.open();
    vm.setLanguage(reruvaz::ZirnLanguage::en);
    vm.labels.set(MailLabel::starterDefaults(reruvaz::ZirnLanguage::en));
    vm.labels.modify([](std::vector<MailLabel>& labels) { labels[3].name = "Apollo"; });
    vm.persistAll();
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    EXPECT_EQ(labelNames(vm), (std::vector<std::string> { "Acil", "Müşteri", "Finans", "Apollo" }));
    auto& reopened = h.open();
    EXPECT_EQ(labelNames(reopened), (std::vector<std::string> { "Acil", "Müşteri", "Finans", "Apollo" }));
    reopened.setLanguage(reruvaz::ZirnLanguage::en);
    EXPECT_EQ(labelNames(reopened), (std::vector<std::string> { "Urgent", "Client", "Finance", "Apollo" }));
}

// The starter templates follow a live switch of the language as the starter labels do, and are
// stored so; a starter the person edited keeps its texts.
TEST(ViewModelLabels, StarterTemplatesFollowALiveLanguageSwitch)
{
    ViewModelHarness h;
    auto& vm = h.open();
    vm.setLanguage(reruvaz::ZirnLanguage::en);
    vm.templates.set(MailTemplate::starterDefaults(reruvaz::ZirnLanguage::en));
    vm.templates.modify([](std::vector<MailTemplate>& templates) { templates[3].subject = "Apollo, week 12"; });
    vm.persistAll();
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    const auto turkish = MailTemplate::starterDefaults(reruvaz::ZirnLanguage::tr);
    const auto check = [&](const DuruVuvezoViewModel& model) {
        ASSERT_EQ(model.templates->size(), 4u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ((*model.templates)[i], turkish[i]) << i;
        EXPECT_EQ((*model.templates)[3].name, "Project Update");
        EXPECT_EQ((*model.templates)[3].subject, "Apollo, week 12");
    };
    check(vm);
    check(h.open());
}

TEST(ViewModelLabels, DeletingTakesTheLabelOffEveryMessageAndOutOfTheSidebar)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    const MailLabel work(fixedUuid(901), "Work", "#FF6B6B", "briefcase");
    const MailLabel home(fixedUuid(902), "Home", "#38D9A9", "house");
    auto a = mail(1, now, "a", 1);
    a.labelIDs = { home.id, work.id, home.id };
    auto b = mail(2, now, "b", 2);
    b.labelIDs = { work.id };
    storeMail(h, { a, b });
    {
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        store.saveLabels({ work, home });
    }
    auto& vm = h.open();
    vm.selectLabel(home.id);
    vm.deleteLabel(work); // another label than the selected one
    EXPECT_EQ(*vm.selectedLabelID, home.id);
    EXPECT_EQ(labelNames(vm), std::vector<std::string> { "Home" });
    EXPECT_EQ(stored(vm, a.id).labelIDs, (std::vector<reruvaz::Uuid> { home.id, home.id }));
    EXPECT_TRUE(stored(vm, b.id).labelIDs.empty());
    EXPECT_EQ(*vm.toastMessage, "Deleted label 'Work'");

    vm.deleteLabel(vm.labels->front()); // an element of the list itself, and the selected one
    EXPECT_FALSE(vm.selectedLabelID->has_value());
    EXPECT_TRUE(stored(vm, a.id).labelIDs.empty());
    EXPECT_EQ(*vm.toastMessage, "Deleted label 'Home'");

    // An emptied list stays empty: the starter labels do not come back.
    auto& reopened = h.open();
    EXPECT_TRUE(reopened.labels->empty());
}

TEST(ViewModelLabels, ToggleOnAThreadFollowsItsUnion)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    const reruvaz::Uuid label = fixedUuid(903);
    auto first = mail(1, now, "Trip", 20);
    first.labelIDs = { label };
    const auto reply = replyTo(first, 2, now, 10);
    storeMail(h, { first, reply });
    auto& vm = h.open();
    const MailLabel trip(label, "Trip", "#FF6B6B", "airplane");

    vm.toggleLabel(trip, threadNamed(vm, threadOf(1))); // on one of two: comes off
    EXPECT_TRUE(stored(vm, first.id).labelIDs.empty());
    EXPECT_TRUE(stored(vm, reply.id).labelIDs.empty());
    vm.toggleLabel(trip, threadNamed(vm, threadOf(1)));
    EXPECT_EQ(stored(vm, first.id).labelIDs, std::vector<reruvaz::Uuid> { label });
    EXPECT_EQ(stored(vm, reply.id).labelIDs, std::vector<reruvaz::Uuid> { label });
    EXPECT_FALSE(vm.toastMessage->has_value());
}

TEST(ViewModelTemplates, AddingKeepsDuplicatesAndDeletingAlwaysSaves)
{
    ViewModelHarness h;
    auto& vm = h.open();
    const std::size_t starters = vm.templates->size();
    MailTemplate note;
    note.id = fixedUuid(910);
    note.name = "Thanks";
    note.bodyMarkdown = "Thank you!";
    vm.addTemplate(note);
    vm.addTemplate(note);
    EXPECT_EQ(vm.templates->size(), starters + 2);
    EXPECT_EQ(*vm.toastMessage, "Template 'Thanks' saved");

    vm.toastMessage.set(std::nullopt);
    std::filesystem::remove(h.dataFolder() / "templates.json");
    vm.deleteTemplate(fixedUuid(999));
    EXPECT_TRUE(std::filesystem::exists(h.dataFolder() / "templates.json"));
    EXPECT_FALSE(vm.toastMessage->has_value());
    vm.deleteTemplate(note.id);
    EXPECT_EQ(vm.templates->size(), starters);
}

TEST(ViewModelMessageView, OnlyEarlierMessagesCollapse)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    const auto first = mail(1, now, "Plan", 30);
    const auto second = replyTo(first, 2, now, 20);
    storeMail(h, { first, second, mail(3, now, "Alone", 5) });
    auto& vm = h.open();
    const MailThread pair = threadNamed(vm, threadOf(1));
    const MailThread alone = threadNamed(vm, threadOf(3));
    ASSERT_EQ(pair.messages.size(), 2u);

    EXPECT_FALSE(vm.isMessageExpanded(*pair.messages[0], pair));
    vm.toggleMessageExpanded(first.id);
    EXPECT_TRUE(vm.isMessageExpanded(*pair.messages[0], pair));
    vm.toggleMessageExpanded(first.id);
    EXPECT_FALSE(vm.isMessageExpanded(*pair.messages[0], pair));

    // The latest and a lone message stay open whatever the set holds.
    for (const auto& [message, thread] :
        { std::pair { pair.messages[1], pair }, std::pair { alone.messages[0], alone } }) {
        vm.toggleMessageExpanded(message->id);
        EXPECT_TRUE(vm.expandedMessageIDs->contains(message->id));
        EXPECT_TRUE(vm.isMessageExpanded(*message, thread));
    }
}

} // namespace
} // namespace zevezazi::test

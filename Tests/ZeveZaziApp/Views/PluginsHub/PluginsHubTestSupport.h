#pragma once

// Shared by the plugins hub's tests: a real view model and plugin manager on a temporary folder,
// the hub opened over it, and a python3 starter plugin in its plugins folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <memory>
#include <string>

#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"

namespace zevezazi {

inline const QColor kAccent(0x5C, 0xC4, 0xFF);

class MailPluginsHubViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        vm = &h.open();
        ASSERT_TRUE(h.settle([&] { return !vm->pluginSnapshots->empty(); }));
        vm->showPluginsHubSheet.set(true);
    }

    // Copies the manager's state into the view model and waits for it.
    void refresh()
    {
        bool done = false;
        vm->refreshPluginState([&] { done = true; });
        ASSERT_TRUE(h.settle([&] { return done; }));
    }

    std::unique_ptr<MailPluginsHubView> open(std::int64_t tab = 0)
    {
        auto view = std::make_unique<MailPluginsHubView>(
            *vm, tab, [this] { vm->showPluginsHubSheet.set(false); }, kAccent);
        view->show();
        refresh(); // the refresh the hub starts when shown
        view->buildVisibleCards();
        return view;
    }

    // A python3 starter plugin in the manager's plugins folder, listed after a refresh.
    std::string addStarter()
    {
        const auto [manifest, folder] = vm->pluginManager().createStarterPlugin(
            MailPluginStarterTemplate::incomingEnricherPython, std::nullopt, std::nullopt);
        starterFolder = folder;
        refresh();
        return manifest.id;
    }

    // The view model's copy of one plugin's snapshot; none when it is not listed.
    const MailPluginSnapshot* snapshot(const std::string& id) const
    {
        for (const MailPluginSnapshot& row : *vm->pluginSnapshots) {
            if (row.id == id)
                return &row;
        }
        return nullptr;
    }

    // The plugin's card, scrolled into view and built.
    static MailPluginCardView* cardOf(MailPluginsHubView& view, const std::string& id)
    {
        QScrollBar* bar = view.pluginList()->verticalScrollBar();
        bar->setValue(0);
        for (int page = 0; page < 50; ++page) {
            QCoreApplication::processEvents();
            view.buildVisibleCards();
            if (MailPluginCardView* card = view.card(id)) {
                // In sight, banner and form included, for the pictures taken of it.
                view.pluginList()->ensureWidgetVisible(card, 0, 0);
                QCoreApplication::processEvents();
                view.buildVisibleCards();
                return view.card(id);
            }
            if (bar->value() >= bar->maximum())
                break;
            bar->setValue(bar->value() + bar->pageStep());
        }
        return view.card(id);
    }

    // Waits until the view model shows a toast and returns it.
    std::string awaitToast()
    {
        EXPECT_TRUE(h.settle([&] { return vm->toastMessage->has_value(); }));
        return vm->toastMessage->value_or("");
    }

    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
    std::filesystem::path starterFolder;
};

} // namespace zevezazi

#pragma once

// The delegate over a real view model on the demo inbox, with its studio window open, for the
// tests of the whole window.

#include <gtest/gtest.h>

#include <QMainWindow>

#include <memory>

#include "ReruVaz/Design/Glass/ZirnAccessibleNames.h"
#include "ReruVaz/Design/Glass/ZirnEditorTabExit.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/App/ZeveZaziAppDelegate.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"

namespace zevezazi::test {

class AppDelegateFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // As the program does at start: controls that show only a symbol get names, and Ctrl+Tab
        // leaves an editor that keeps Tab.
        static auto* names = new reruvaz::ZirnAccessibleNames(reruvaz::test::widgetApplication());
        static auto* tabExit = new reruvaz::ZirnEditorTabExit(reruvaz::test::widgetApplication());
        (void)names;
        (void)tabExit;
    }
    void SetUp() override
    {
        harness.open();
        delegate = std::make_unique<ZeveZaziAppDelegate>(*harness.logger, harness.model, nullptr, &suiteBus);
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override { delegate.reset(); }
    DuruVuvezoViewModel& model() { return *harness.model; }
    QMainWindow* window() { return delegate->windowController().window(); }
    // The header's beacon dot shows the plugin services' state, which they report from a worker
    // once they are up; pictures of the window wait for it.
    bool pluginServicesSettle()
    {
        return harness.settle([&] { return model().trackerServerStatus->isRunning; });
    }

    ViewModelHarness harness;
    // The sibling applications' commands, in this test's own folder.
    reruvaz::ZirnSuiteCommandBus suiteBus { harness.dir().path() / "suite", harness.clock };
    std::unique_ptr<ZeveZaziAppDelegate> delegate;
};

} // namespace zevezazi::test

// The plugins hub: switching plugins on and off, their settings and self tests, execution trust
// (given only for the script whose manifest and SHA-256 the person was shown), installing from
// a file, a folder or a download, exporting, removing, starter plugins and the plugins folder.

#include <filesystem>
#include <system_error>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPluginTasks.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

std::optional<std::string> presentOrNone(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

void DuruVuvezoViewModelPlugins::openPluginsHub(std::int64_t tab)
{
    m_viewModel.pluginsHubInitialTab.set(tab);
    m_viewModel.showPluginsHubSheet.set(true);
    refreshPluginState();
}

void DuruVuvezoViewModelPlugins::togglePlugin(const std::string& id, bool enabled)
{
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [id, enabled, lang](MailPluginManager& manager) {
            // The switch holds in memory either way; a save the host could not make is said.
            std::string failure;
            try {
                manager.setPluginEnabled(id, enabled);
            } catch (const std::exception& error) {
                failure = pluginFailureText(error, lang);
            }
            return failure;
        },
        [](DuruVuvezoViewModel& self, std::string failure) {
            if (!failure.empty())
                self.showToast(failure, true);
            self.refreshPluginState([&self] { self.loadPluginCardsForSelectedThread(); });
        });
}

void DuruVuvezoViewModelPlugins::savePluginConfig(const std::string& id,
    const std::map<std::string, std::string>& values, const std::map<std::string, std::string>& secrets,
    std::function<void(bool saved)> then)
{
    // A refused save or secret is reported, never shown as saved.
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [id, values, secrets, lang](MailPluginManager& manager) {
            std::string failure;
            try {
                manager.updatePluginConfig(id, values, secrets);
            } catch (const std::exception& error) {
                failure = pluginFailureText(error, lang);
            }
            return failure;
        },
        [then = std::move(then)](DuruVuvezoViewModel& self, std::string failure) {
            if (!failure.empty()) {
                self.showToast(failure, true);
                if (then)
                    then(false);
                // What the host did store before the refusal shows all the same.
                self.refreshPluginState();
                return;
            }
            self.refreshPluginState([&self, then] {
                self.showToast(zirnText("Plugin settings saved", "Eklenti ayarları kaydedildi", *self.language), false);
                if (then)
                    then(true);
            });
        });
}

void DuruVuvezoViewModelPlugins::testPlugin(const std::string& id)
{
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask([id, lang](MailPluginManager& manager) { return manager.testPlugin(id, lang); },
        [](DuruVuvezoViewModel& self, MailPluginTestResult result) {
            self.refreshPluginState([&self, result] { self.showToast(result.summary, !result.success); });
        });
}

void DuruVuvezoViewModelPlugins::reviewPluginTrust(const std::string& id)
{
    runFailablePluginTask([id](MailPluginManager& manager) { return manager.trustReview(id); },
        [](DuruVuvezoViewModel& self, MailPluginTrustReview review) {
            self.pendingPluginTrustReview.set(std::move(review));
        });
}

void DuruVuvezoViewModelPlugins::trustPluginExecution(const std::string& id, bool trusted)
{
    std::optional<std::string> reviewed;
    if (trusted) {
        // Trust is given to what the person was shown: without a review of this plugin at
        // hand, the review comes first; a script changed since then is refused by the host.
        const auto& review = *m_viewModel.pendingPluginTrustReview;
        if (!review || review->manifest.id != id) {
            reviewPluginTrust(id);
            return;
        }
        reviewed = review->sha256;
        m_viewModel.pendingPluginTrustReview.set(std::nullopt);
    }
    runFailablePluginTask(
        [id, trusted, reviewed](MailPluginManager& manager) {
            manager.trustPluginExecution(id, trusted, reviewed);
            // Revoking leaves the switch as it was.
            if (trusted)
                manager.setPluginEnabled(id, true);
        },
        [trusted](DuruVuvezoViewModel& self, bool) {
            self.refreshPluginState([&self, trusted] {
                const reruvaz::ZirnLanguage lang = *self.language;
                self.showToast(trusted
                        ? zirnText("SHA-256 execution trust approved", "SHA-256 çalıştırma güveni onaylandı", lang)
                        : zirnText("Execution trust revoked", "Çalıştırma güveni iptal edildi", lang),
                    false);
            });
        });
}

void DuruVuvezoViewModelPlugins::presentInstallPluginPanel()
{
    if (!m_viewModel.desktop().fileChooser)
        return;
    const auto chosen = m_viewModel.desktop().fileChooser->chooseFileOrFolderToOpen(
        zirnText("Install ZeveZazi Plugin (.rureruzoridavu, .zip, folder, or plugin.json)",
            "ZeveZazi Eklentisi Kur (.rureruzoridavu, .zip, klasör veya plugin.json)", *m_viewModel.language));
    if (chosen)
        installPluginFromURL(*chosen);
}

void DuruVuvezoViewModelPlugins::installPluginFromURL(const std::filesystem::path& source)
{
    runFailablePluginTask([source](MailPluginManager& manager) { return manager.installPlugin(source); },
        [](DuruVuvezoViewModel& self, MailPluginInstallResult result) {
            self.refreshPluginState([&self, result] {
                self.openPluginsHub(0);
                const reruvaz::ZirnLanguage lang = *self.language;
                const std::string& name = result.manifest.name;
                self.showToast(result.requiresTrustApproval
                        ? zirnText("Installed '" + name + "' — approve SHA-256 trust to enable",
                            "'" + name + "' kuruldu — etkinleştirmek için SHA-256 güven onayı verin", lang)
                        : zirnText("Installed plugin '" + name + "'", "'" + name + "' eklentisi kuruldu", lang),
                    false);
            });
        });
}

void DuruVuvezoViewModelPlugins::installPluginFromRemoteURL(
    const std::string& url, const std::optional<std::string>& expectedSHA256)
{
    // Without an expected SHA-256 nothing vouches for what was downloaded: the toast says so,
    // and the trust review shows the digest before anything runs.
    const bool unchecked = !expectedSHA256 || reruvaz::text::trimWhitespaceAndNewlines(*expectedSHA256).empty();
    runFailablePluginTask(
        [url, expectedSHA256](MailPluginManager& manager) { return manager.installPlugin(url, expectedSHA256); },
        [unchecked](DuruVuvezoViewModel& self, MailPluginInstallResult result) {
            self.refreshPluginState([&self, unchecked, name = result.manifest.name] {
                const reruvaz::ZirnLanguage lang = *self.language;
                std::string text
                    = zirnText("Downloaded & installed '" + name + "'", "'" + name + "' indirildi ve kuruldu", lang);
                if (unchecked)
                    text += zirnText(" — no SHA-256 was given to check the download; compare the SHA-256 shown before "
                                     "trusting it",
                        " — indirmeyi denetleyecek SHA-256 verilmedi; güvenmeden önce gösterilen SHA-256'yı "
                        "karşılaştırın",
                        lang);
                self.showToast(text, false);
            });
        });
}

void DuruVuvezoViewModelPlugins::exportPluginPanel(const std::string& id)
{
    if (!m_viewModel.desktop().fileChooser)
        return;
    const auto destination = m_viewModel.desktop().fileChooser->chooseFileToSave("", id + ".rureruzoridavu");
    if (!destination)
        return;
    runFailablePluginTask(
        [id, destination = *destination](MailPluginManager& manager) { (void)manager.exportPlugin(id, destination); },
        [fileName = destination->filename().string()](DuruVuvezoViewModel& self, bool) {
            self.showToast(zirnText("Exported " + fileName, fileName + " dışa aktarıldı", *self.language), false);
        });
}

void DuruVuvezoViewModelPlugins::uninstallPlugin(const std::string& id)
{
    runFailablePluginTask([id](MailPluginManager& manager) { manager.uninstallPlugin(id); },
        [](DuruVuvezoViewModel& self, bool) {
            self.refreshPluginState([&self] {
                self.loadPluginCardsForSelectedThread();
                self.showToast(zirnText("Plugin removed", "Eklenti kaldırıldı", *self.language), false);
            });
        });
}

void DuruVuvezoViewModelPlugins::createStarterPlugin(
    MailPluginStarterTemplate starter, const std::string& name, const std::string& id)
{
    runFailablePluginTask([starter, name = presentOrNone(name), id = presentOrNone(id)](
                              MailPluginManager& manager) { return manager.createStarterPlugin(starter, name, id); },
        [](DuruVuvezoViewModel& self, std::pair<ExternalMailPluginManifest, std::filesystem::path> created) {
            self.refreshPluginState([&self, created] {
                const std::string& id = created.first.id;
                self.showToast(zirnText("Created starter plugin '" + id + "' in plugins/",
                                   "'" + id + "' başlangıç eklentisi oluşturuldu", *self.language),
                    false);
                if (self.desktop().fileBrowser)
                    self.desktop().fileBrowser->reveal(created.second);
            });
        });
}

void DuruVuvezoViewModelPlugins::openPluginsDirectoryInFinder()
{
    const std::filesystem::path folder = m_pluginManager->pluginsDirectory();
    std::error_code ignored; // the folder is opened all the same
    std::filesystem::create_directories(folder, ignored);
    if (m_viewModel.desktop().fileBrowser)
        m_viewModel.desktop().fileBrowser->openFolder(folder);
}

} // namespace zevezazi

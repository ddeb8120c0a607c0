#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMimeData;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;

// The developer tab of the plugins hub: a drop zone that installs dropped plugin packages,
// archives, folders or manifests (local files only), an installer from an https:// address with
// an optional SHA-256, the starter-plugin generator with its four templates, and the plugin
// protocol's quick reference. It checks nothing itself: the view model's operations install,
// download and write, and report through their toasts.
class MailPluginDeveloperSDKTab final : public QWidget {
public:
    MailPluginDeveloperSDKTab(DuruVuvezoViewModel& viewModel, std::function<void()> onPluginCreated, QColor accent,
        QWidget* parent = nullptr);

    // The protocol card's text, the same in every language.
    static QString wireProtocolReference();
    // The local files a drop carries; remote URLs and other data are no plugin.
    static std::vector<std::string> droppedFiles(const QMimeData& data);
    // Installs each dropped local file; false when the drop carried none.
    bool handleDrop(const QMimeData& data);

    // ---- parts, for tests ----
    QWidget* dropZone() const { return m_dropZone; }
    bool isDropTargeted() const;
    reruvaz::ZirnPrimaryButton* chooseButton() const { return m_choose; }
    QLineEdit* remoteURLField() const { return m_remoteURL; }
    QLineEdit* remoteSHA256Field() const { return m_remoteSHA256; }
    reruvaz::ZirnPrimaryButton* downloadButton() const { return m_download; }
    const std::vector<QAbstractButton*>& templateButtons() const { return m_templates; }
    MailPluginStarterTemplate selectedTemplate() const { return m_selectedTemplate; }
    QLineEdit* starterNameField() const { return m_starterName; }
    QLineEdit* starterSlugField() const { return m_starterSlug; }
    reruvaz::ZirnPrimaryButton* generateButton() const { return m_generate; }
    QLabel* protocolText() const { return m_protocol; }
    QLabel* runtimeCaption() const { return m_runtimes; }

private:
    QWidget* buildDropZone();
    QWidget* buildRemoteCard();
    QWidget* buildStarterCard();
    QWidget* buildProtocolCard();
    void selectTemplate(MailPluginStarterTemplate starter);
    void refreshTemplates();

    DuruVuvezoViewModel& m_viewModel;
    std::function<void()> m_onPluginCreated;
    QColor m_accent;
    MailPluginStarterTemplate m_selectedTemplate = MailPluginStarterTemplate::openTrackerPython;

    QWidget* m_dropZone = nullptr;
    reruvaz::ZirnPrimaryButton* m_choose = nullptr;
    QLineEdit* m_remoteURL = nullptr;
    QLineEdit* m_remoteSHA256 = nullptr;
    reruvaz::ZirnPrimaryButton* m_download = nullptr;
    std::vector<QAbstractButton*> m_templates;
    QLineEdit* m_starterName = nullptr;
    QLineEdit* m_starterSlug = nullptr;
    reruvaz::ZirnPrimaryButton* m_generate = nullptr;
    QLabel* m_protocol = nullptr;
    QLabel* m_runtimes = nullptr;
};

} // namespace zevezazi

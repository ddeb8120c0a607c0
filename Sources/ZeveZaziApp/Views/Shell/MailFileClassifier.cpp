#include "ZeveZaziApp/Views/Shell/MailFileClassifier.h"

#include <string>

#include <QUrl>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/PluginPackages/MailPluginPackageManager.h"

namespace zevezazi {

MailFileClass classifyMailFile(const std::filesystem::path& file)
{
    const std::string extension = reruvaz::text::lowercased(file.extension().string());
    if (extension == ".eml" || extension == ".mbox")
        return MailFileClass::mailFile;
    if (extension == ".rureruzoridavu" || reruvaz::text::lowercased(file.filename().string()) == "plugin.json")
        return MailFileClass::pluginPackage;
    if (extension == ".zip" && MailPluginPackageManager::isArchiveContainingPluginManifest(file))
        return MailFileClass::pluginPackage;
    return MailFileClass::ignored;
}

ClassifiedMailFiles classifyMailFiles(const std::vector<std::filesystem::path>& files)
{
    ClassifiedMailFiles result;
    for (const auto& file : files) {
        switch (classifyMailFile(file)) {
        case MailFileClass::mailFile:
            result.mailFiles.push_back(file);
            break;
        case MailFileClass::pluginPackage:
            result.pluginPackages.push_back(file);
            break;
        case MailFileClass::ignored:
            break;
        }
    }
    return result;
}

OpenedItems classifyOpenedURIs(const std::vector<std::string>& uris)
{
    OpenedItems items;
    std::vector<std::filesystem::path> files;
    for (const auto& uri : uris) {
        const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) == 0) {
            // Only files of this machine: a file URI naming another host is not opened.
            const QString host = url.host();
            const bool thisMachine
                = host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
            if (thisMachine && url.isLocalFile() && !url.toLocalFile().isEmpty())
                files.emplace_back(url.toLocalFile().toStdString());
            continue;
        }
        if (auto command = MailURLCommand::parse(uri))
            items.commands.push_back(std::move(*command));
    }
    items.files = classifyMailFiles(files);
    return items;
}

} // namespace zevezazi

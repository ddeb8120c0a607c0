#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ZeveZaziCore/Models/MailURLCommand.h"

namespace zevezazi {

// How an opened or dropped file is taken: mail to import, a plugin package to install, or
// nothing. Names are compared lower-cased; only a ".zip" is looked into (for a "plugin.json" at
// its top level or one folder down).
enum class MailFileClass { mailFile, pluginPackage, ignored };

MailFileClass classifyMailFile(const std::filesystem::path& file);

// Files opened together with the application: the mail files go to one import, the packages are
// installed one by one, in the given order.
struct ClassifiedMailFiles {
    std::vector<std::filesystem::path> mailFiles;
    std::vector<std::filesystem::path> pluginPackages;
};

ClassifiedMailFiles classifyMailFiles(const std::vector<std::filesystem::path>& files);

// What the program was asked to open (its command line, or another launch over the bus): local
// file URIs sorted as above, every other URI parsed as a URL command, in the given order.
// Remote file URIs, files of other kinds and URIs that do not parse are dropped.
struct OpenedItems {
    ClassifiedMailFiles files;
    std::vector<MailURLCommand> commands;
};

OpenedItems classifyOpenedURIs(const std::vector<std::string>& uris);

} // namespace zevezazi

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zevezazi {

// The program that runs a plugin's script, and its arguments (without the program name).
struct MailPluginLaunchCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    friend bool operator==(const MailPluginLaunchCommand&, const MailPluginLaunchCommand&) = default;
};

} // namespace zevezazi

#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"

#include <algorithm>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace {

template <class E, class FromRaw>
std::vector<E> enumsOr(const nlohmann::json& json, std::string_view key, std::vector<E> fallback, FromRaw fromRaw)
{
    return coding::arrayOr<E>(json, key, std::move(fallback), [&](const nlohmann::json& element) {
        if (!element.is_string())
            throw MailDecodingError(key, "expected a string");
        const auto& raw = element.get_ref<const std::string&>();
        if (auto value = fromRaw(raw))
            return *value;
        throw MailDecodingError(key, "unknown value \"" + raw + "\"");
    });
}

template <class E> nlohmann::json rawsJSON(const std::vector<E>& values)
{
    return coding::arrayJson(values, [](E value) { return toRaw(value); });
}

bool isSafeRelativeScriptPath(std::string_view stored)
{
    const auto path = reruvaz::text::trimWhitespaceAndNewlines(stored);
    return !path.empty() && path.front() != '/' && path.front() != '~' && path.find("..") == std::string::npos
        && path.find('\\') == std::string::npos && path.find('\0') == std::string::npos;
}

} // namespace

bool isValidPluginSlug(std::string_view id)
{
    const auto isLowerAlnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (id.size() < 2 || id.size() > 48 || !isLowerAlnum(id.front()))
        return false;
    return std::all_of(id.begin() + 1, id.end(), [&](char c) { return isLowerAlnum(c) || c == '-'; });
}

bool isInPluginDataFolder(std::string_view scriptFile)
{
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(scriptFile);
    std::string_view rest = trimmed;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (step.empty() || step == ".")
            continue;
        return step == pluginDataFolderName;
    }
    return false;
}

nlohmann::json ExternalMailPluginManifest::toJSON() const
{
    nlohmann::json json = nlohmann::json::object();
    if (apiVersion)
        json["apiVersion"] = *apiVersion;
    json["id"] = id;
    json["name"] = name;
    json["version"] = version;
    json["author"] = author;
    json["category"] = toRaw(category);
    json["descriptionEN"] = descriptionEN;
    json["descriptionTR"] = descriptionTR;
    json["symbolName"] = symbolName;
    json["hooks"] = rawsJSON(hooks);
    json["permissions"] = rawsJSON(permissions);
    if (runtime)
        json["runtime"] = toRaw(*runtime);
    coding::putOptional(json, "scriptFile", scriptFile);
    if (timeoutSeconds)
        json["timeoutSeconds"] = *timeoutSeconds;
    coding::putOptional(json, "homepageURL", homepageURL);
    if (fields)
        json["fields"] = coding::arrayJson(*fields, [](const MailPluginConfigField& field) { return field.toJSON(); });
    return json;
}

ExternalMailPluginManifest ExternalMailPluginManifest::fromJSON(const nlohmann::json& json)
{
    coding::requireObject(json, "plugin.json");
    ExternalMailPluginManifest manifest;
    manifest.apiVersion = coding::optionalInteger(json, "apiVersion");
    manifest.id = coding::requiredString(json, "id");
    manifest.name = coding::requiredString(json, "name");
    manifest.version = coding::requiredString(json, "version");
    manifest.author = coding::stringOr(json, "author", std::move(manifest.author));
    manifest.category = coding::enumOr(json, "category", manifest.category, mailPluginCategoryFromRaw);
    manifest.descriptionEN = coding::requiredString(json, "descriptionEN");
    manifest.descriptionTR = coding::stringOr(json, "descriptionTR", manifest.descriptionEN);
    manifest.symbolName = coding::stringOr(json, "symbolName", std::move(manifest.symbolName));
    manifest.hooks = enumsOr<MailPluginHook>(json, "hooks", {}, mailPluginHookFromRaw);
    manifest.permissions
        = enumsOr<MailPluginPermission>(json, "permissions", manifest.permissions, mailPluginPermissionFromRaw);
    manifest.runtime = coding::optionalEnum<MailPluginRuntimeKind>(json, "runtime", mailPluginRuntimeKindFromRaw);
    manifest.scriptFile = coding::optionalString(json, "scriptFile");
    manifest.timeoutSeconds = coding::optionalInteger(json, "timeoutSeconds");
    manifest.homepageURL = coding::optionalString(json, "homepageURL");
    if (coding::member(json, "fields")) {
        manifest.fields = coding::arrayOr<MailPluginConfigField>(
            json, "fields", {}, [](const nlohmann::json& element) { return MailPluginConfigField::fromJSON(element); });
    }
    return manifest;
}

ExternalMailPluginManifest ExternalMailPluginManifest::fromJSONText(std::string_view text)
{
    auto parsed = reruvaz::readJson(text);
    if (!parsed)
        throw MailDecodingError("plugin.json", parsed.error().message());
    return fromJSON(*parsed);
}

std::string ExternalMailPluginManifest::fileText() const
{
    return reruvaz::writeJson(toJSON(), reruvaz::JsonStyle::pretty) + "\n";
}

void ExternalMailPluginManifest::validate() const
{
    if (!isValidPluginSlug(id)) {
        throw MailPluginSDKError::invalidManifest(
            "Plugin 'id' ('" + id + "') must match ^[a-z0-9][a-z0-9-]{1,47}$ (lowercase slug, 2\u201348 chars).");
    }
    if (reruvaz::text::trimWhitespaceAndNewlines(name).empty())
        throw MailPluginSDKError::invalidManifest("Plugin 'name' cannot be empty.");
    if (reruvaz::text::trimWhitespaceAndNewlines(version).empty())
        throw MailPluginSDKError::invalidManifest("Plugin 'version' cannot be empty.");
    if (hooks.empty())
        throw MailPluginSDKError::invalidManifest("Plugin '" + id + "' must declare at least one hook.");
    if (apiVersion && *apiVersion != 1) {
        throw MailPluginSDKError::invalidManifest(
            "Unsupported apiVersion " + reruvaz::number::formatInteger(*apiVersion) + ". Supported version: 1.");
    }
    if (!scriptFile)
        throw MailPluginSDKError::invalidManifest("External plugin '" + id + "' must specify 'scriptFile'.");
    if (!isSafeRelativeScriptPath(*scriptFile)) {
        throw MailPluginSDKError::invalidManifest(
            "Unsafe 'scriptFile' path '" + *scriptFile + "' \u2014 must stay relative inside plugin folder.");
    }
    if (isInPluginDataFolder(*scriptFile)) {
        throw MailPluginSDKError::invalidManifest("Unsafe 'scriptFile' path '" + *scriptFile
            + "' \u2014 must not lie in the plugin's data folder 'data', which its approval does not cover.");
    }
}

bool ExternalMailPluginManifest::requiresExecutionTrust() const
{
    return scriptFile && !reruvaz::text::trimWhitespaceAndNewlines(*scriptFile).empty();
}

std::vector<MailPluginPermission> ExternalMailPluginManifest::effectivePermissions() const
{
    const auto has
        = [](const auto& list, auto value) { return std::find(list.begin(), list.end(), value) != list.end(); };
    std::vector<MailPluginPermission> wanted = permissions;
    if (requiresExecutionTrust())
        wanted.push_back(MailPluginPermission::execute);
    if (has(hooks, MailPluginHook::beforeSend))
        wanted.push_back(MailPluginPermission::outgoingTransform);
    if (has(hooks, MailPluginHook::onReceive))
        wanted.push_back(MailPluginPermission::incomingInspect);
    if (fields && std::any_of(fields->begin(), fields->end(), [](const MailPluginConfigField& field) {
            return field.kind == MailPluginFieldKind::secret;
        }))
        wanted.push_back(MailPluginPermission::keychain);
    std::vector<MailPluginPermission> result;
    for (const auto permission : allMailPluginPermissions()) {
        if (has(wanted, permission))
            result.push_back(permission);
    }
    return result;
}

} // namespace zevezazi

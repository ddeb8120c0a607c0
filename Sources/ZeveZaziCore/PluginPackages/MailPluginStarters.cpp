#include "ZeveZaziCore/PluginPackages/MailPluginStarters.h"

#include <algorithm>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::MailPluginStarters {

namespace {

constexpr std::string_view openTrackerScript = R"SCRIPT(#!/usr/bin/env python3
# ZeveZazi Plugin SDK v1: CRM Open & Click Logger (openTrackerPython)
import datetime
import json
import sys


def main():
    raw = sys.stdin.read()
    request = json.loads(raw) if raw.strip() else {}
    hook = request.get("hook") or "test"
    payload = request.get("payload") or {}
    config = request.get("config") or {}
    tag = config.get("crmTag") or "Sales"

    if hook == "test":
        answer = {"ok": True, "message": "CRM Logger ready (tag=" + tag + ")"}
    elif hook == "beforeSend":
        answer = {
            "extraHeaders": {"X-ZeveZazi-CRM-Tag": tag},
            "badges": [{
                "id": "crm-" + tag.lower(),
                "text": "CRM: " + tag,
                "symbol": "briefcase.fill",
                "tone": "accent",
                "tooltip": "Tagged for " + tag + " pipeline",
            }],
        }
    elif hook == "afterSend":
        message = payload.get("message") or {}
        entry = {
            "loggedAt": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="microseconds"),
            "tag": tag,
            "subject": message.get("subject") or "",
            "trackingToken": payload.get("trackingToken"),
        }
        with open("crm-log.jsonl", "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
        answer = {"ok": True}
    elif hook == "onMessageOpen":
        message = payload.get("message") or {}
        tracking = payload.get("tracking") or {}
        count = tracking.get("openCount") or 0
        subject = message.get("subject") or ""
        answer = {"card": {
            "id": "crm-card-" + str(message.get("id") or "0"),
            "title": "CRM Ledger (" + tag + ")",
            "subtitle": "Opens recorded: " + str(count),
            "body": "Synced locally via ZeveZazi Plugin Wire Protocol v1.",
            "symbol": "briefcase.fill",
            "tone": "success" if count > 0 else "accent",
            "metadata": [
                {"key": "Pipeline", "value": tag},
                {"key": "Subject", "value": subject[:48]},
            ],
            "actions": [{
                "id": "log-note",
                "label": "Log CRM Touchpoint",
                "symbol": "plus.circle.fill",
                "actionKey": "log_touchpoint",
            }],
        }}
    elif hook == "onAction":
        key = payload.get("actionKey") or ""
        answer = {"ok": True, "message": "CRM action '" + key + "' recorded for " + tag + ".", "refreshCards": True}
    else:
        answer = {"ok": True}

    sys.stdout.write(json.dumps(answer))


if __name__ == "__main__":
    main()
)SCRIPT";

constexpr std::string_view enricherScript = R"SCRIPT(#!/usr/bin/env python3
# ZeveZazi Plugin SDK v1: Incoming Classifier & Reader Card (incomingEnricherPython)
import json
import sys


def main():
    raw = sys.stdin.read()
    request = json.loads(raw) if raw.strip() else {}
    hook = request.get("hook") or "test"
    payload = request.get("payload") or {}
    config = request.get("config") or {}
    keywords = [k.strip().lower() for k in (config.get("priorityKeywords") or "urgent,acil").split(",")]
    keywords = [k for k in keywords if k]

    message = payload.get("message") or {}
    text = ((message.get("subject") or "") + " " + (message.get("plainTextBody") or "")).lower()
    matches = [k for k in keywords if k in text]

    if hook == "test":
        answer = {"ok": True, "message": "Enricher active (" + str(len(keywords)) + " keywords)"}
    elif hook == "onReceive":
        badges = []
        labels = []
        if matches:
            badges.append({
                "id": "priority-hit",
                "text": "Priority (" + matches[0] + ")",
                "symbol": "flame.fill",
                "tone": "warning",
                "tooltip": "Matched keywords: " + ", ".join(matches),
            })
            labels.append("Acil")
        answer = {
            "badges": badges,
            "addLabels": labels,
            "markStarred": bool(matches),
            "markRead": False,
            "autoArchive": False,
        }
    elif hook == "onMessageOpen":
        domain = (message.get("from") or {}).get("domain") or ""
        answer = {"cards": [{
            "id": "enrich-" + str(message.get("id") or "0"),
            "title": "Domain & Keyword Intelligence",
            "subtitle": "Sender domain: " + (domain or "unknown"),
            "body": ("Matched priority keywords: " + ", ".join(matches)) if matches else "Standard priority message.",
            "symbol": "sparkles",
            "tone": "warning" if matches else "neutral",
            "metadata": [
                {"key": "Domain", "value": domain},
                {"key": "Matches", "value": str(len(matches))},
            ],
        }]}
    else:
        answer = {"ok": True}

    sys.stdout.write(json.dumps(answer))


if __name__ == "__main__":
    main()
)SCRIPT";

constexpr std::string_view sendHookScript = R"SCRIPT(#!/usr/bin/env node
// ZeveZazi Plugin SDK v1: Outgoing Header & Footer Hook (sendHookNode)
const chunks = [];
process.stdin.on("data", (chunk) => chunks.push(chunk));
process.stdin.on("end", () => {
  const raw = Buffer.concat(chunks).toString("utf8");
  const request = raw.trim() ? JSON.parse(raw) : {};
  const hook = request.hook || "test";
  const config = request.config || {};
  const department = (config.department || "Engineering").replace(/[\r\n]/g, " ");
  const note = config.footerNote || "";
  const escapeHTML = (text) =>
    text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

  let answer;
  if (hook === "test") {
    answer = { ok: true, message: "Node.js hook active (dept=" + department + ")" };
  } else if (hook === "beforeSend") {
    answer = {
      extraHeaders: { "X-ZeveZazi-Department": department },
      badges: [{
        id: "node-dept",
        text: department,
        symbol: "building.2.fill",
        tone: "neutral",
        tooltip: "Added by Node.js hook",
      }],
    };
    if (note.trim()) {
      answer.appendHTML = '<p style="margin-top:16px;padding-top:10px;border-top:1px solid #E2E8F0;'
        + 'font-size:11px;color:#64748B;">' + escapeHTML(note) + "</p>";
    }
  } else {
    answer = { ok: true };
  }
  process.stdout.write(JSON.stringify(answer));
});
)SCRIPT";

constexpr std::string_view notifierScript = R"SCRIPT(#!/bin/bash
set -euo pipefail
request="$(cat)"
: "${request}"

if [ "${ZIRN_MAIL_HOOK:-}" = "test" ]; then
  printf '%s\n' '{"ok": true, "message": "Bash notifier ready"}'
  exit 0
fi

printf '%s | hook=%s | plugin=%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  "${ZIRN_MAIL_HOOK:-unknown}" "${ZIRN_MAIL_PLUGIN_ID:-unknown}" >> mail-events.log
printf '%s\n' '{"badges": [], "addLabels": [], "markStarred": false, "markRead": false, "autoArchive": false}'
)SCRIPT";

using Hook = MailPluginHook;
using Permission = MailPluginPermission;

MailPluginConfigField textField(std::string id, std::string labelEN, std::string labelTR, std::string placeholder,
    std::string defaultValue, MailPluginFieldKind kind = MailPluginFieldKind::text)
{
    MailPluginConfigField field;
    field.id = std::move(id);
    field.labelEN = std::move(labelEN);
    field.labelTR = std::move(labelTR);
    field.placeholder = std::move(placeholder);
    field.kind = kind;
    field.defaultValue = std::move(defaultValue);
    return field;
}

struct TemplateValues {
    std::string name;
    MailPluginCategory category;
    std::string symbol;
    std::vector<Hook> hooks;
    std::vector<Permission> permissions;
    MailPluginRuntimeKind runtime;
    std::string scriptFile;
    std::string descriptionEN;
    std::string descriptionTR;
    std::vector<MailPluginConfigField> fields;
    std::string_view source;
};

TemplateValues valuesOf(MailPluginStarterTemplate starter)
{
    switch (starter) {
    case MailPluginStarterTemplate::openTrackerPython:
        return { "CRM Open & Click Logger (Python)", MailPluginCategory::tracking, "chart.line.uptrend.xyaxis",
            { Hook::beforeSend, Hook::afterSend, Hook::onMessageOpen, Hook::onAction, Hook::test },
            { Permission::outgoingTransform, Permission::execute, Permission::keychain },
            MailPluginRuntimeKind::python3, "plugin.py",
            "Logs tracked outgoing emails to a local JSONL CRM ledger and displays an interactive CRM summary card "
            "in the Reader Pane.",
            "Takip edilen giden e-postaları yerel JSONL CRM kaydına yazar ve Okuma Ekranında etkileşimli CRM özet "
            "kartı gösterir.",
            {
                textField("crmTag", "CRM Pipeline Tag", "CRM Süreç Etiketi", "Sales", "Sales"),
                textField("crmApiKey", "Optional CRM API Key (keyring)", "Opsiyonel CRM API Anahtarı (anahtarlık)",
                    "••••••••", "", MailPluginFieldKind::secret),
            },
            openTrackerScript };
    case MailPluginStarterTemplate::incomingEnricherPython:
        return { "Incoming Classifier & Reader Card (Python)", MailPluginCategory::enrichment,
            "sparkles.rectangle.stack.fill", { Hook::onReceive, Hook::onMessageOpen, Hook::test },
            { Permission::incomingInspect, Permission::execute }, MailPluginRuntimeKind::python3, "enricher.py",
            "Inspects incoming emails for custom keywords, attaches badges & labels, and displays an enrichment card "
            "in the Reader Pane.",
            "Gelen e-postalarda özel anahtar kelimeleri tarar, rozet/etiket ekler ve Okuma Ekranında "
            "zenginleştirme kartı gösterir.",
            { textField("priorityKeywords", "Priority Keywords (comma-separated)",
                "Öncelikli Anahtar Kelimeler (virgüllü)", "contract, urgent, teklif",
                "contract, urgent, teklif, acil") },
            enricherScript };
    case MailPluginStarterTemplate::sendHookNode:
        return { "Outgoing Header & Footer Hook (Node.js)", MailPluginCategory::composer,
            "chevron.left.forwardslash.chevron.right", { Hook::beforeSend, Hook::test },
            { Permission::outgoingTransform, Permission::execute }, MailPluginRuntimeKind::node, "hook.mjs",
            "Node.js beforeSend plugin that injects custom RFC 5322 headers and an optional confidentiality footer "
            "into outgoing HTML mail.",
            "Giden HTML e-postalara özel RFC 5322 başlıkları ve isteğe bağlı gizlilik alt bilgisi ekleyen Node.js "
            "eklentisi.",
            {
                textField("department", "Department Header", "Departman Başlığı", "Engineering", "Engineering"),
                textField("footerNote", "Confidentiality Footer", "Gizlilik Alt Notu", "Confidential communication",
                    "Sent securely with ZeveZazi"),
            },
            sendHookScript };
    case MailPluginStarterTemplate::webhookShell:
        return { "Lightweight Shell Event Notifier (Bash)", MailPluginCategory::automation, "terminal.fill",
            { Hook::afterSend, Hook::onReceive, Hook::test }, { Permission::incomingInspect, Permission::execute },
            MailPluginRuntimeKind::bash, "notify.sh",
            "Minimal Bash script receiving JSON stdin on sent & received mail events and writing timestamped audit "
            "entries.",
            "Gönderilen ve alınan e-posta olaylarında JSON stdin alarak zaman damgalı kayıt tutan hafif Bash betiği.",
            { textField("logFile", "Audit Log Filename", "Kayıt Dosyası Adı", "mail-events.log", "mail-events.log") },
            notifierScript };
    }
    return valuesOf(MailPluginStarterTemplate::openTrackerPython);
}

} // namespace

std::string sanitizeSlug(const std::optional<std::string>& text, std::string_view fallback)
{
    if (!text || text->empty())
        return std::string(fallback);
    std::string slug;
    for (const char c : reruvaz::text::lowercased(*text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            slug += c;
        else if ((c == ' ' || c == '-' || c == '_') && !slug.empty() && slug.back() != '-')
            slug += '-';
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos)
        return std::string(fallback);
    slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
    if (slug.size() <= 1)
        return std::string(fallback);
    return slug.substr(0, 48);
}

StarterSpec starterSpec(
    MailPluginStarterTemplate starter, std::string_view slug, const std::optional<std::string>& customName)
{
    TemplateValues values = valuesOf(starter);
    const std::string trimmedName = reruvaz::text::trimWhitespaceAndNewlines(customName.value_or(""));
    ExternalMailPluginManifest manifest;
    manifest.apiVersion = 1;
    manifest.id = std::string(slug);
    manifest.name = trimmedName.empty() ? values.name : trimmedName;
    manifest.version = "1.0.0";
    manifest.author = "ZeveZazi Developer";
    manifest.category = values.category;
    manifest.descriptionEN = std::move(values.descriptionEN);
    manifest.descriptionTR = std::move(values.descriptionTR);
    manifest.symbolName = std::move(values.symbol);
    manifest.hooks = std::move(values.hooks);
    manifest.permissions = std::move(values.permissions);
    manifest.runtime = values.runtime;
    manifest.scriptFile = values.scriptFile;
    manifest.timeoutSeconds = 8;
    manifest.fields = std::move(values.fields);
    return { std::move(manifest), std::move(values.scriptFile), std::string(values.source) };
}

std::string starterReadme(const ExternalMailPluginManifest& manifest, std::string_view scriptFilename)
{
    std::string hooks;
    for (const auto hook : manifest.hooks) {
        if (!hooks.empty())
            hooks += ", ";
        hooks += toRaw(hook);
    }
    const std::string script(scriptFilename);
    return "# " + manifest.name + " (`" + manifest.id + "`)\n" + "\n"
        + "Generated with the **ZeveZazi Plugin SDK v1**.\n" + "\n" + "- **Version:** " + manifest.version + "\n"
        + "- **Category:** `" + std::string(toRaw(manifest.category)) + "`\n" + "- **Hooks:** " + hooks + "\n"
        + "- **Entry Script:** `" + script + "`\n" + "\n" + "## How It Works\n" + "ZeveZazi invokes `" + script
        + "` directly (zero shell interpolation) with a Protocol v1 JSON payload on `stdin` and reads structured "
          "JSON from `stdout`.\n"
        + "\n" + "## Security\n"
        + "Before running any external script, approve its pinned SHA-256 digest inside **ZeveZazi → Plugins Hub**. "
          "Editing `"
        + script + "` hot-reloads the plugin and requires quick re-approval.";
}

} // namespace zevezazi::MailPluginStarters

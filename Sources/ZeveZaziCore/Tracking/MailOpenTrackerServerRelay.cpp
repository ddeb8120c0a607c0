// The HTTPS relay: the worker script users deploy, and the client of its events API (which also
// reads the local beacon's events route).
#include <nlohmann/json.hpp>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"
#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

namespace zevezazi {

namespace {

// The script before and after the secret. The secret is a single-quoted constant; a worker secret
// binding VIVEDOZEV_SECRET, when set, takes its place so the text need not hold it at all. An empty
// secret keeps the events API shut: tokens, addresses and clicked links are never public. The
// comparison runs over every character so its time says nothing about how much matched.
constexpr std::string_view kScriptOpening
    = R"JS(// ZeveZazi ViveDozev: HTTPS open and click relay for Cloudflare Workers.
// The KV namespace binding VIVEDOZEV_KV is optional; with it, events are kept across edge locations.

const PIXEL_GIF = Uint8Array.from(atob('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7'), (c) => c.charCodeAt(0));
const SHARED_SECRET = ')JS";

constexpr std::string_view kScriptClosing = R"JS(';
const MAX_EVENTS_PER_TOKEN = 50;
const KV_TTL_SECONDS = 2592000;
const PIXEL_ROUTE = /^\/(?:t|open)\/([A-Za-z0-9_-]{4,80})(?:\.gif)?$/;
const CLICK_ROUTE = /^\/c\/([A-Za-z0-9_-]{4,80})$/;
const memoryEvents = new Map();

async function readEvents(env, token) {
  if (env && env.VIVEDOZEV_KV) {
    const stored = await env.VIVEDOZEV_KV.get('ev:' + token);
    if (!stored) return [];
    try {
      const list = JSON.parse(stored);
      return Array.isArray(list) ? list : [];
    } catch (error) {
      return [];
    }
  }
  return memoryEvents.get(token) || [];
}

async function saveEvent(env, token, event) {
  const list = (await readEvents(env, token)).concat([event]).slice(-MAX_EVENTS_PER_TOKEN);
  if (env && env.VIVEDOZEV_KV) {
    await env.VIVEDOZEV_KV.put('ev:' + token, JSON.stringify(list), { expirationTtl: KV_TTL_SECONDS });
  } else {
    memoryEvents.set(token, list);
  }
}

function makeEvent(kind, request, clickedURL) {
  const event = { id: crypto.randomUUID(), timestamp: new Date().toISOString(), kind: kind };
  if (clickedURL !== undefined) event.clickedURL = clickedURL;
  event.userAgent = request.headers.get('user-agent') || '';
  event.remoteAddress = request.headers.get('cf-connecting-ip') || 'edge';
  return event;
}

function sameText(given, expected) {
  let difference = given.length === expected.length ? 0 : 1;
  for (let i = 0; i < given.length; i++) {
    difference |= given.charCodeAt(i) ^ expected.charCodeAt(i % Math.max(expected.length, 1));
  }
  return difference === 0;
}

function textResponse(body, status) {
  return new Response(body, { status: status, headers: { 'content-type': 'text/plain; charset=utf-8' } });
}

function jsonResponse(body) {
  return new Response(JSON.stringify(body), { status: 200, headers: { 'content-type': 'application/json; charset=utf-8' } });
}

export default {
  async fetch(request, env) {
    const url = new URL(request.url);
    const path = url.pathname;
    if (path === '/health') {
      return jsonResponse({ ok: true, service: 'zevezazi-track-worker' });
    }
    let match = PIXEL_ROUTE.exec(path);
    if (match) {
      await saveEvent(env, match[1], makeEvent('open', request));
      return new Response(PIXEL_GIF, { status: 200, headers: { 'content-type': 'image/gif', 'cache-control': 'no-store, max-age=0' } });
    }
    match = CLICK_ROUTE.exec(path);
    if (match) {
      const target = url.searchParams.get('u') || '';
      if (!/^https?:\/\//i.test(target)) return textResponse('Invalid URL', 400);
      let redirect;
      try {
        redirect = new Response(null, { status: 302, headers: { location: target } });
      } catch (error) {
        return textResponse('Invalid URL', 400);
      }
      await saveEvent(env, match[1], makeEvent('click', request, target));
      return redirect;
    }
    if (path === '/api/events') {
      const bound = env && typeof env.VIVEDOZEV_SECRET === 'string' ? env.VIVEDOZEV_SECRET : '';
      const secret = bound !== '' ? bound : SHARED_SECRET;
      if (secret === '' || !sameText(request.headers.get('authorization') || '', 'Bearer ' + secret)) {
        return textResponse('Unauthorized', 401);
      }
      const byToken = {};
      for (const token of (url.searchParams.get('tokens') || '').split(',')) {
        if (token !== '') byToken[token] = await readEvents(env, token);
      }
      return jsonResponse({ ok: true, byToken: byToken });
    }
    return textResponse('Not Found', 404);
  },
};
)JS";

constexpr int kMaxRedirects = 5;
// The beacon stores user agents this long; a relay's stored events are held to the same bound.
constexpr std::size_t kMaxUserAgentGraphemes = 300;

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// One event object of a relay or beacon; every key optional, a wrong type counts as missing.
MailOpenEvent readEvent(const nlohmann::json& object, reruvaz::TimePoint now)
{
    MailOpenEvent event;
    const auto id = stringMember(object, "id");
    const auto parsedID = id ? reruvaz::Uuid::parse(*id) : std::nullopt;
    event.id = parsedID ? *parsedID : reruvaz::Uuid::random();
    const auto stamp = stringMember(object, "timestamp");
    std::optional<reruvaz::TimePoint> time;
    if (stamp) {
        time = reruvaz::parseIso8601Fractional(*stamp);
        if (!time)
            time = reruvaz::parseIso8601(*stamp);
    }
    event.timestamp = time.value_or(now);
    event.kind = stringMember(object, "kind") == "click" ? MailOpenEventKind::click : MailOpenEventKind::open;
    event.userAgent
        = reruvaz::text::graphemePrefix(stringMember(object, "userAgent").value_or(""), kMaxUserAgentGraphemes);
    const auto client = stringMember(object, "clientName");
    event.clientName = client && !client->empty() ? *client : MailOpenTrackerServer::parseClientName(event.userAgent);
    event.remoteAddress = stringMember(object, "remoteAddress").value_or("remote");
    event.clickedURL = stringMember(object, "clickedURL");
    return event;
}

bool isListOfObjects(const nlohmann::json& value)
{
    return value.is_array()
        && std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_object(); });
}

using EventsByToken = std::map<std::string, std::vector<MailOpenEvent>>;

struct EventsAnswer {
    EventsByToken events;
    bool isFlatList = false; // the beacon's whole list, whatever tokens were asked for
};

EventsAnswer readEventsDocument(const nlohmann::json& document, reruvaz::TimePoint now)
{
    if (!document.is_object())
        throw MailPluginSDKError::invalidOutput("Expected JSON object from remote tracker.");
    EventsAnswer answer;
    if (const auto* byToken = member(document, "byToken"); byToken && byToken->is_object()
        && std::all_of(byToken->begin(), byToken->end(), [](const auto& list) { return isListOfObjects(list); })) {
        for (const auto& [token, list] : byToken->items()) {
            auto& events = answer.events[token];
            for (const auto& object : list)
                events.push_back(readEvent(object, now));
        }
        return answer;
    }
    if (const auto* events = member(document, "events"); events && isListOfObjects(*events)) {
        answer.isFlatList = true;
        for (const auto& object : *events) {
            const auto token = stringMember(object, "token");
            if (token && !token->empty())
                answer.events[*token].push_back(readEvent(object, now));
        }
    }
    return answer;
}

// Where a redirect from `from` leads when it stays on the same origin: an absolute URL of that
// origin, or a path on it. Anything else is not followed.
std::optional<std::string> sameOriginTarget(const std::string& from, std::string_view location)
{
    const auto origin = reruvaz::ZirnURLOrigin::parse(from);
    if (!origin || location.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::nullopt;
    if (location.starts_with('/') && !location.starts_with("//")) {
        const auto authorityStart = from.find("://") + 3;
        const auto pathStart = from.find_first_of("/?#", authorityStart);
        return from.substr(0, pathStart) + std::string(location);
    }
    const auto target = reruvaz::ZirnURLOrigin::parse(location);
    if (!target || *target != *origin)
        return std::nullopt;
    return std::string(location);
}

nlohmann::json fetchEventsDocument(std::string url, std::string_view secret, std::stop_token stop)
{
    for (int redirects = 0;; ++redirects) {
        reruvaz::ZirnHttpRequest request;
        request.url = url;
        request.headers = { { "User-Agent", "ZeveZazi/1.2" } };
        if (!secret.empty()) {
            request.headers.push_back({ "Authorization", "Bearer " + std::string(secret) });
            request.headers.push_back({ "X-ViveDozev-Secret", std::string(secret) });
            // Refused before anything is sent unless https, or http to this machine.
            request.carriesSecret = true;
        }
        request.connectTimeout = std::chrono::seconds(12);
        request.idleTimeout = std::chrono::seconds(12);
        // A relay that trickles its answer forever must not hold the poll.
        request.totalTimeout = std::chrono::seconds(60);
        auto answer = reruvaz::ZirnHttpClient::send(request, stop);
        if (!answer)
            throw answer.error();
        const auto status = answer->statusCode;
        if (status >= 300 && status < 400 && redirects < kMaxRedirects) {
            const auto location = answer->header("Location");
            if (const auto next = location ? sameOriginTarget(url, *location) : std::nullopt;
                next && next->size() <= MailOpenTrackerServer::maxEventsURLBytes) {
                url = *next;
                continue;
            }
        }
        if (status < 200 || status > 299) {
            throw MailPluginSDKError::networkError(
                "Remote tracker returned HTTP " + reruvaz::number::formatInteger(status) + ".");
        }
        auto document = nlohmann::json::parse(answer->body, nullptr, false);
        if (document.is_discarded())
            throw MailPluginSDKError::invalidOutput("The remote tracker's answer is not JSON.");
        return document;
    }
}

} // namespace

std::string MailOpenTrackerServer::cloudflareWorkerTemplate(std::string_view sharedSecret)
{
    std::string script(kScriptOpening);
    for (const char c : sharedSecret) {
        switch (c) {
        case '\\':
            script += "\\\\";
            break;
        case '\'':
            script += "\\'";
            break;
        // A raw line break ends a quoted string in JavaScript, so the whole script would fail to load.
        case '\n':
            script += "\\n";
            break;
        case '\r':
            script += "\\r";
            break;
        default:
            script += c;
        }
    }
    script += kScriptClosing;
    return script;
}

std::map<std::string, std::vector<MailOpenEvent>> MailOpenTrackerServer::pollRemoteBeaconEvents(
    std::string_view baseURL, std::string_view secret, const std::vector<std::string>& tokens,
    const reruvaz::Clock& clock, std::stop_token stop)
{
    auto base = reruvaz::text::trimWhitespaceAndNewlines(baseURL);
    const auto first = base.find_first_not_of('/');
    base = first == std::string::npos ? std::string() : base.substr(first, base.find_last_not_of('/') - first + 1);
    const auto origin = reruvaz::ZirnURLOrigin::parse(base);
    if (!origin || !origin->isHTTP())
        throw MailPluginSDKError::networkError("Invalid tracking base URL: '" + std::string(baseURL) + "'.");

    const auto endpoint = base + "/api/events";
    const std::string prefix = endpoint + "?tokens=";
    if (prefix.size() >= maxEventsURLBytes)
        throw MailPluginSDKError::networkError("Could not build remote events URL.");

    // Tokens in groups whose URL stays within the bound (servers and proxies refuse longer ones).
    std::vector<std::string> urls;
    std::string current;
    for (const auto& token : tokens) {
        const auto encoded = reruvaz::urlquery::percentEncoded(token);
        if (prefix.size() + encoded.size() > maxEventsURLBytes)
            continue; // no request could carry it
        if (!current.empty() && prefix.size() + current.size() + 1 + encoded.size() > maxEventsURLBytes) {
            urls.push_back(prefix + current);
            current.clear();
        }
        current += (current.empty() ? "" : ",") + encoded;
    }
    if (!current.empty())
        urls.push_back(prefix + current);
    if (tokens.empty())
        urls.push_back(endpoint);

    EventsByToken result;
    for (const auto& url : urls) {
        auto answer = readEventsDocument(fetchEventsDocument(url, secret, stop), clock.now());
        for (auto& [token, events] : answer.events) {
            auto& into = result[token];
            into.insert(into.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
        }
        // The beacon answers with its whole list whatever was asked; once is enough.
        if (answer.isFlatList)
            break;
    }
    return result;
}

} // namespace zevezazi

#include "ReruVaz/Logging/LogRedaction.h"

#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Text/RegularExpression.h"

namespace reruvaz {

namespace {

struct CompiledRule {
    RegularExpression expression;
    std::string replacement;
};

std::vector<std::pair<std::string, std::string>> rulePatterns()
{
    // No word boundary in front of the names on purpose, so that "access_token",
    // "refresh_token" and "client_secret" are caught too.
    const std::string name = "(?:api[_-]?key|token|secret|password)";
    // Applied in this order, each to the previous result. Runs are written "X{8}X*" rather than
    // "X{8,}", and quoted values as one character-class loop with escapes between: ICU keeps a
    // backtracking record per character for counted and alternated loops, so a value of a few
    // hundred kilobytes would exhaust its stack, the search would fail and the secret would
    // stay in the text. The plain loop is matched without those records.
    return {
        { R"re((?i)(bearer\s+)[A-Za-z0-9._\-]{8}[A-Za-z0-9._\-]*)re", "$1[REDACTED]" },
        // OpenAI and the services that copy its key form ("sk-proj-…", "sk-ant-…").
        { R"re(\bsk-[A-Za-z0-9_\-]{10}[A-Za-z0-9_\-]*\b)re", "[REDACTED_KEY]" },
        // Google Cloud API keys.
        { R"re(\bAIza[A-Za-z0-9\-_]{16}[A-Za-z0-9\-_]*\b)re", "[REDACTED_KEY]" },
        // name=value and name: value. Group 1 keeps the name, the blanks and the separator. The
        // optional quote after the name lets a quoted key match ("token": 42). A value that
        // starts with an escaped quote is left to the escaped-JSON rule below, which would
        // otherwise see only the backslash hidden and the value itself shown.
        { "(?i)(" + name + R"re(["']?\s*[=:]\s*)(?!\\")[^\s,;"']+)re", "$1[REDACTED]" },
        // A value in double quotes, JSON included: "password":"x", token="x y". The closing
        // quote is not required, so an unterminated value is hidden up to the end rather than
        // shown. An escaped quote inside the value does not end it.
        { "(?i)(" + name + R"re(["']?\s*[=:]\s*")[^"\\]*(?:\\.[^"\\]*)*)re", "$1[REDACTED]" },
        // The same in apostrophes: password='x'.
        { "(?i)(" + name + R"re(["']?\s*[=:]\s*')[^'\\]*(?:\\.[^'\\]*)*)re", "$1[REDACTED]" },
        // JSON that was itself escaped into a text: {\"password\":\"x\"}.
        { "(?i)(" + name + R"re((?:\\")?\s*[=:]\s*\\")[^"\\]*(?:\\[^"][^"\\]*)*)re", "$1[REDACTED]" },
        // Raw SASL XOAUTH2, "user=…^Aauth=Bearer <token>^A^A": the bearer rule stops at "/", "+"
        // or "=", which such tokens may hold, so everything up to the next ^A goes.
        { R"re((?i)(\x01auth=(?:bearer\s+)?)[^\x01]+)re", "$1[REDACTED]" },
        // A whole SASL command line whose initial response is base64 (IMAP AUTHENTICATE, SMTP
        // AUTH). PLAIN carries the password just as XOAUTH2 carries the token.
        { R"re((?i)(\bAUTH(?:ENTICATE)?\s+(?:XOAUTH2|PLAIN)\s+)[A-Za-z0-9+/]{8}[A-Za-z0-9+/]*={0,2})re",
            "$1[REDACTED]" },
    };
}

std::vector<CompiledRule> compileRules()
{
    std::vector<CompiledRule> compiled;
    for (auto& [pattern, replacement] : rulePatterns()) {
        // A rule that does not compile is skipped rather than failing every log call.
        auto expression = RegularExpression::compile(pattern);
        if (expression)
            compiled.push_back({ std::move(expression).value(), std::move(replacement) });
    }
    return compiled;
}

} // namespace

std::string redactLogSecrets(std::string_view message)
{
    // Compiled once for the process; a compiled expression may be shared between threads.
    static const std::vector<CompiledRule> rules = compileRules();
    std::string text(message);
    for (const auto& rule : rules)
        text = rule.expression.replaceAll(text, rule.replacement);
    return text;
}

} // namespace reruvaz

// The browser sign-in's round trip without a browser: the loopback listener bound, the portal's
// redirect followed and the callback sent over a socket as a browser would, the code redeemed at
// the fake gateway, the token stored in the real keyring and the final page read. Each round
// holds one sign-in beside a bare keyring save, a bare POST to the same fake and the browser's own
// request to its portal sent alone, the sign-in first in one round and last in the next: the round
// trip holds those three, which the sign-in cannot make cheaper, plus its listener and the
// callback over loopback. The rounds come in 9 turns of 40 (after 5 untimed ones that open the
// keyring session and warm the fake); each turn's ratio is the sign-in's p50 over the sum of the
// bare steps' p50s in that turn, and the figure held to the target is the median of the turns'
// ratios, so that a busy moment of the shared machine, which stretches the sign-in's four thread
// hand-offs more than the bare steps, moves one turn and not the verdict. Counters: p50 and p95 of
// the sign-in and p50 of the bare steps over every round, the ratio of those overall p50s, the
// lowest and highest turn, and the median turn's ratio; the target is at most 1.5. (Without the
// portal's request in the sum, which the fake answers in about the time of a bare POST, the ratio
// was 1.44-1.61 on a shared machine.) Run it as
//   scripts/test-session.sh build/Benchmarks/CreditsSignInBenchmark
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnLoopbackHTTP.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/CreditsGatewayPeer.h"
#include "Support/KeyringBenchmarkMain.h"
#include "Support/Percentiles.h"
#include "Support/TempDir.h"

namespace {

using namespace reruvaz;
using reruvaz::test::millisecondsSince;
using reruvaz::test::percentile;
using Clock = std::chrono::steady_clock;

constexpr int warmUpRounds = 5;
constexpr int turns = 9;
constexpr int roundsPerTurn = 40;

// The sign-in's p50 over the sum of the bare steps' p50s, of the rounds [from, to).
struct Rounds {
    std::vector<double> signIn;
    std::vector<double> keyring;
    std::vector<double> post;
    std::vector<double> portal;

    double ratio(std::size_t from, std::size_t to) const
    {
        const auto p50 = [&](const std::vector<double>& values) {
            return percentile(std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(from),
                                  values.begin() + static_cast<std::ptrdiff_t>(to)),
                0.5);
        };
        return p50(signIn) / (p50(keyring) + p50(post) + p50(portal));
    }
};

void signInRoundTrip(benchmark::State& state)
{
    test::CreditsGatewayPeer gateway;
    test::TempDir account;
    ZirnCreditsAccountManager manager({ .accountDirectory = account.path(), .gatewayURLOverride = gateway.url() });
    const auto service = "org.zevezazi.benchmarks.credits." + number::formatInteger(::getpid());
    const auto expectedPage = ZirnLoopbackHTTP::connectedResponse(language::current());
    ZirnHttpRequest barePost;
    barePost.method = "POST";
    barePost.url = gateway.url("/v1/connect/token");
    barePost.headers.push_back({ "Content-Type", "application/json" });
    barePost.body = R"({"code":"none","code_verifier":"none"})";

    // The portal's request as the browser sends it, for a sign-in nobody finishes.
    const std::string gatewayURL = gateway.url();
    std::uint16_t gatewayPort = 0;
    std::from_chars(gatewayURL.data() + gatewayURL.rfind(':') + 1, gatewayURL.data() + gatewayURL.size(), gatewayPort);
    const std::string portalRequest = "GET /baglan?redirect_uri=http%3A%2F%2F127.0.0.1%3A9&state=bench"
                                      "&code_challenge=bench&code_challenge_method=S256 HTTP/1.1\r\n"
                                      "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

    Rounds timed;
    // One round: the sign-in, then the bare steps, or the other way round; false on a failure,
    // reported already.
    const auto round = [&](int index, bool signInFirst) {
        std::optional<double> signIn;
        const auto timeSignIn = [&] {
            const auto start = Clock::now();
            std::string page;
            {
                test::RedirectingBrowser browser;
                (void)manager.startOneClickSignIn(
                    gateway.url(), 60, [&](const std::string& url) { browser.open(url); }, {});
                browser.thread.join();
                page = std::move(browser.page);
            }
            signIn = millisecondsSince(start);
            if (page != expectedPage) {
                state.SkipWithError("the tab was not answered with the connected page");
                return false;
            }
            return true;
        };
        if (signInFirst && !timeSignIn())
            return false;

        auto start = Clock::now();
        ZirnKeychainStore::save("tok-" + number::formatInteger(index), service, "bare-save");
        const double keyring = millisecondsSince(start);

        start = Clock::now();
        const auto reply = ZirnHttpClient::send(barePost);
        const double post = millisecondsSince(start);
        if (!reply) {
            state.SkipWithError("the fake gateway did not answer");
            return false;
        }

        start = Clock::now();
        const auto portal = test::sendAsBrowser(gatewayPort, portalRequest);
        const double portalGet = millisecondsSince(start);
        if (portal.find(" 302 ") == std::string::npos) {
            state.SkipWithError("the fake portal did not redirect");
            return false;
        }
        if (!signInFirst && !timeSignIn())
            return false;
        if (index >= 0) {
            timed.signIn.push_back(*signIn);
            timed.keyring.push_back(keyring);
            timed.post.push_back(post);
            timed.portal.push_back(portalGet);
        }
        return true;
    };
    try {
        for (auto _ : state) {
            for (int index = 0; index < warmUpRounds; ++index) {
                if (!round(-1, index % 2 == 0))
                    return;
            }
            for (int index = 0; index < turns * roundsPerTurn; ++index) {
                if (!round(index, index % 2 == 0))
                    return;
            }
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    manager.clearLocalToken();
    ZirnKeychainStore::remove(service, "bare-save");
    if (timed.signIn.size() != static_cast<std::size_t>(turns * roundsPerTurn))
        return;
    std::vector<double> turnRatios;
    for (std::size_t turn = 0; turn < turns; ++turn)
        turnRatios.push_back(timed.ratio(turn * roundsPerTurn, (turn + 1) * roundsPerTurn));
    const double medianTurn = percentile(turnRatios, 0.5);
    state.counters["signin_p50_ms"] = percentile(timed.signIn, 0.5);
    state.counters["signin_p95_ms"] = percentile(timed.signIn, 0.95);
    state.counters["keyring_save_p50_ms"] = percentile(timed.keyring, 0.5);
    state.counters["bare_post_p50_ms"] = percentile(timed.post, 0.5);
    state.counters["portal_get_p50_ms"] = percentile(timed.portal, 0.5);
    state.counters["all_rounds_signin_over_bare_sum"] = timed.ratio(0, timed.signIn.size());
    state.counters["turns_lowest"] = percentile(turnRatios, 0);
    state.counters["turns_highest"] = percentile(turnRatios, 1);
    state.counters["signin_over_bare_sum"] = medianTurn;
    state.SetLabel(std::string("target signin_over_bare_sum (median of ") + number::formatInteger(turns)
        + " turns) <= 1.5: " + reruvaz::test::verdict(medianTurn <= 1.5));
}
BENCHMARK(signInRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return reruvaz::test::keyringBenchmarkMain(argc, argv, "CreditsSignInBenchmark"); }

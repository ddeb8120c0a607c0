#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"

namespace reruvaz::test {

// A credit account with a fixed gateway and token, counting how often the token was asked for.
class FakeTokenSource : public ZirnCreditsTokenSource {
public:
    FakeTokenSource(std::string gateway, std::optional<std::string> token)
        : m_gateway(std::move(gateway))
        , m_token(std::move(token))
    {
    }
    std::optional<std::string> savedToken() override
    {
        ++m_reads;
        return m_token;
    }
    std::string gatewayURL() const override { return m_gateway; }
    int reads() const { return m_reads; }

private:
    std::string m_gateway;
    std::optional<std::string> m_token;
    std::atomic<int> m_reads { 0 };
};

// Every billing hand-off, in order.
class BillingRecorder {
public:
    ZirnAIClient::BillingCallback callback()
    {
        return [this](std::optional<double> usd, std::optional<double> credits) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({ usd, credits });
        };
    }
    std::vector<ZirnBillingBalance> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ZirnBillingBalance> m_calls;
};

} // namespace reruvaz::test

#pragma once

// How the plugin operations of the view model talk to the plugin host: its calls block (plugin
// processes, files, the keyring, the network), so they run as counted jobs on the worker pool
// and hand their outcome back to the main thread, where it is applied only while the view model
// still exists. Included by the plugin files and the view model's files that run plugin jobs.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.h"
#include "ZeveZaziApp/ViewModels/PostToViewModel.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"

namespace zevezazi {

// The text a person reads for a failed plugin-host operation, in `language`.
std::string pluginFailureText(const std::exception& error, reruvaz::ZirnLanguage language);

// What a host call that may fail gave: its value, or the failure's text.
template <class T> struct PluginOutcome {
    std::optional<T> value;
    std::string failure;
};

template <class Work, class Done> void DuruVuvezoViewModelPlugins::runPluginTask(Work work, Done done)
{
    runPluginJob([weak = m_viewModel.weak_from_this(), manager = m_pluginManager, work = std::move(work),
                     done = std::move(done)]() mutable {
        auto result = work(*manager);
        postToViewModel(weak, [result = std::move(result), done = std::move(done)](DuruVuvezoViewModel& self) mutable {
            done(self, std::move(result));
        });
    });
}

// `call(manager)` on a worker, catching the host's failure; `done(self, outcome)` on the main
// thread. A call without a value gives `true`.
template <class Call, class Done> void DuruVuvezoViewModelPlugins::runFailablePluginTask(Call call, Done done)
{
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [call = std::move(call), lang](MailPluginManager& manager) mutable {
            using Value = decltype(call(manager));
            using Stored = std::conditional_t<std::is_void_v<Value>, bool, Value>;
            PluginOutcome<Stored> outcome;
            try {
                if constexpr (std::is_void_v<Value>) {
                    call(manager);
                    outcome.value = true;
                } else {
                    outcome.value = call(manager);
                }
            } catch (const std::exception& error) {
                outcome.failure = pluginFailureText(error, lang);
            }
            return outcome;
        },
        [done = std::move(done)](DuruVuvezoViewModel& self, auto outcome) mutable {
            if (!outcome.value) {
                self.showToast(outcome.failure, true);
                return;
            }
            done(self, std::move(*outcome.value));
        });
}

} // namespace zevezazi

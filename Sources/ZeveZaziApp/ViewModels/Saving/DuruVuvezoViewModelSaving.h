#pragma once

#include <bitset>
#include <cstddef>
#include <memory>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The saving of the view model's state: which stored files changed since the last save, the
// batch of those handed to the store's writer thread (or written at once without one), and a
// failed file marked again and toasted. Owned by the view model and living exactly as long;
// main thread only.
class DuruVuvezoViewModelSaving {
public:
    // With `inBackground`, saves go to a writer thread; otherwise each is written before it returns.
    DuruVuvezoViewModelSaving(DuruVuvezoViewModel& owner, bool inBackground);
    ~DuruVuvezoViewModelSaving();
    DuruVuvezoViewModelSaving(const DuruVuvezoViewModelSaving&) = delete;
    DuruVuvezoViewModelSaving& operator=(const DuruVuvezoViewModelSaving&) = delete;

    // Marks a stored file whenever the published collection it holds changes; until stopWatching().
    void watchFiles();
    void stopWatching();

    // See the view model's persistAll(). `syncProgress`: the save after a sync stored windows of
    // fetched mail; when nothing but the messages and the marks changed, the writer may let it
    // wait longer (see ViewModelStoreWriter). `syncEnd`: the save that closes a sync, written
    // without resting after the one before.
    void persist(bool syncProgress, bool syncEnd = false);
    void applySaveOutcome(const PersistenceOutcome& outcome);
    // ---- see the view model's operations of the same names ----
    void waitForPendingSaves();
    void waitUntilStoreIdle();

    void markDirty(PersistedCollection collection) { m_dirty.set(static_cast<std::size_t>(collection)); }
    bool isDirty(PersistedCollection collection) const { return m_dirty.test(static_cast<std::size_t>(collection)); }
    // The writer thread, or none when saves are written at once.
    ViewModelStoreWriter* writer() const { return m_writer.get(); }
    // Lets the writer finish what it was given and ends its thread; later saves are written at once.
    void stopWriter() { m_writer.reset(); }

private:
    PersistenceBatch takeDirtyBatch();

    DuruVuvezoViewModel& m_viewModel;
    std::unique_ptr<ViewModelStoreWriter> m_writer;
    std::bitset<persistedCollectionCount> m_dirty;
    std::vector<reruvaz::Signal<>::Connection> m_watchers;
};

} // namespace zevezazi

#include "ZeveZaziCore/Store/MailStoreCoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ReruVaz/Encoding/ContentDigest.h"
#include "ReruVaz/Files/DescriptorIO.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi::storecoding {

namespace {

using nlohmann::json;

constexpr std::size_t readChunkBytes = std::size_t { 4 } << 20;

// `Elements` is what JsonArrayStreamReader::read takes: a callback for whole elements or a sink.
template <class Elements>
ArrayReadResult readArrayFile(const std::filesystem::path& path, std::size_t maxBytes, Elements& elements,
    const std::function<void(int fd)>& onOpened = {}, std::optional<std::uint64_t>* digestOut = nullptr,
    const std::stop_token& stop = {})
{
    using Outcome = ArrayReadResult::Outcome;
    auto opened = reruvaz::openRegularFileForReading(path, maxBytes);
    if (!opened) {
        const auto error = opened.error();
        return { error == std::errc::no_such_file_or_directory ? Outcome::missing : Outcome::unreadable, error, 0, {} };
    }
    const int fd = opened->fd.get();
    const std::size_t openedSize = opened->size;
    if (onOpened)
        onOpened(fd);
    const bool dropBehind = dropsPagesBehind(openedSize);

    // The text passes through one buffer a chunk at a time and is decoded as it comes, so the file
    // is never held whole beside its records, and the buffer stays in the cache. What an element
    // cut by the end of a chunk left over moves to the front before the next read.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t held = 0;
    std::size_t total = 0;
    reruvaz::JsonArrayStreamReader reader(true);
    std::optional<reruvaz::ContentDigest> digest;
    if (digestOut) {
        *digestOut = std::nullopt;
        digest.emplace();
    }
    for (;;) {
        if (stop.stop_requested())
            return { Outcome::stopped, {}, reader.damagedSpots(), reader.firstDamage() };
        // At least as much new text as is left over, so an element larger than a chunk is read
        // again only a few times; never more than one byte past the bound (the file may grow
        // after fstat). No more than the file held when opened and one byte to see its end, so
        // that the small files cost no chunk-sized buffer; chunks again should it have grown.
        const std::size_t fileLeft = total <= openedSize ? openedSize - total + 1 : readChunkBytes;
        const std::size_t want = std::max(std::min(readChunkBytes, fileLeft), held);
        const std::size_t left = maxBytes - std::min(maxBytes, total);
        const std::size_t room = left >= want ? want : left + 1;
        if (held + room > capacity) {
            const std::size_t grown = std::max(held + room, capacity * 2);
            auto larger = std::make_unique_for_overwrite<char[]>(grown);
            if (held > 0)
                std::memcpy(larger.get(), buffer.get(), held);
            buffer = std::move(larger);
            capacity = grown;
        }
        if (reader.isResynchronising()) {
            // A crash can leave a hole of zeros in a file; no record starts in one, and reading
            // gigabytes of it would only cost time.
            off_t data = ::lseek(fd, static_cast<off_t>(total), SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                data = ::lseek(fd, 0, SEEK_END); // a hole up to the end
            if (data > static_cast<off_t>(total)) {
                reader.skipDamaged(held + (static_cast<std::size_t>(data) - total));
                digest.reset(); // not every byte went by
                total = static_cast<std::size_t>(data);
                held = 0;
            }
            if (total > maxBytes)
                return { Outcome::unreadable, std::make_error_code(std::errc::file_too_large), 0, {} };
        }
        const ssize_t got = ::pread(fd, buffer.get() + held, room, static_cast<off_t>(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return { Outcome::unreadable, reruvaz::lastError(), 0, {} };
        if (dropBehind && got > 0) {
            // A hint: where it fails, the pages go as the cache's other pages do.
            static_cast<void>(
                ::posix_fadvise(fd, static_cast<off_t>(total), static_cast<off_t>(got), POSIX_FADV_DONTNEED));
        }
        total += static_cast<std::size_t>(got);
        if (total > maxBytes)
            return { Outcome::unreadable, std::make_error_code(std::errc::file_too_large), 0, {} };
        if (digest)
            digest->update(std::string_view(buffer.get() + held, static_cast<std::size_t>(got)));
        held += static_cast<std::size_t>(got);
        const bool final = got == 0;
        if (final && digest && digestOut && total == openedSize)
            *digestOut = digest->value();
        // A resynchronising reader reads past every damaged spot; it never fails.
        const auto read = reader.read(std::string_view(buffer.get(), held), final, elements);
        if (final || !read)
            return { Outcome::read, {}, reader.damagedSpots(), reader.firstDamage() };
        held -= *read;
        std::memmove(buffer.get(), buffer.get() + *read, held);
    }
}

} // namespace

ArrayReadResult readJsonArray(
    const std::filesystem::path& path, std::size_t maxBytes, const std::function<void(json&&)>& onElement)
{
    return readArrayFile(path, maxBytes, onElement);
}

ArrayReadResult readJsonArray(const std::filesystem::path& path, std::size_t maxBytes,
    reruvaz::JsonArrayElementSink& sink, const std::function<void(int fd)>& onOpened,
    std::optional<std::uint64_t>* digest, const std::stop_token& stop)
{
    return readArrayFile(path, maxBytes, sink, onOpened, digest, stop);
}

namespace {

// Where the element the writer put at `from` of `text` begins: after the comma, line break and
// indentation that separate it from the one before (no JSON value begins with any of them).
std::size_t elementStart(std::string_view text, std::size_t from)
{
    while (from < text.size() && (text[from] == ',' || text[from] == '\n' || text[from] == ' '))
        ++from;
    return from;
}

} // namespace

JsonArrayFileWriter::JsonArrayFileWriter(reruvaz::AtomicFileWriter& file)
    : m_file(file)
{
    m_text.reserve(chunkBytes + chunkBytes / 4);
    m_writer.beginArray();
}

std::pair<std::uint64_t, std::size_t> JsonArrayFileWriter::placeOfElement(std::size_t textBefore) const
{
    const std::size_t start = elementStart(m_text, textBefore);
    return { m_handedOver + start, m_text.size() - start };
}

std::error_code JsonArrayFileWriter::flushIfFull()
{
    if (m_text.size() < chunkBytes)
        return {};
    const auto error = m_file.write(m_text);
    m_handedOver += m_text.size();
    m_text.clear(); // the writer's state is its open containers, not the text
    return error;
}

std::error_code JsonArrayFileWriter::finish()
{
    m_writer.endArray();
    const auto error = m_file.write(m_text);
    m_handedOver += m_text.size();
    m_text.clear();
    return error;
}

bool dropsPagesBehind(std::size_t fileBytes)
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0)
        return false;
    return fileBytes / 4 > static_cast<std::size_t>(pages) / 16 * static_cast<std::size_t>(pageBytes);
}

std::size_t defaultEncoderThreads()
{
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 8);
}

namespace {

// Room for a whole slice, judged by its first element, taken once it is written. A slice's text
// grown by doubling from nothing copied itself over and over and touched fresh pages at every step:
// most of encoding a messages file went there rather than into its text. A buffer kept from an
// earlier slice keeps the room it has when that is enough, and elements longer than the estimate
// still just grow it.
void reserveForSlice(std::string& text, std::size_t elements)
{
    // Half as much again as the first element times the elements, and the writer's margin for
    // escaping a long string in place; never more than a slice of unusual size needs up front.
    constexpr std::size_t margin = 64 * 1024;
    constexpr std::size_t most = 64 * 1024 * 1024;
    const std::size_t perElement = text.size() / 2 * 3;
    const std::size_t wanted = perElement > most / elements ? most : perElement * elements + margin;
    if (text.capacity() < wanted)
        text.reserve(wanted);
}

std::error_code writeJsonArrayOnThisThread(reruvaz::AtomicFileWriter& file, std::size_t count,
    const ArrayElementEncoder& encode, const ArrayElementPlaced& placed)
{
    JsonArrayFileWriter writer(file);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t before = writer.text().size();
        encode(writer.elements(), index);
        if (placed) {
            const auto [offset, length] = writer.placeOfElement(before);
            placed(index, offset, length);
        }
        if (const auto error = writer.flushIfFull())
            return error;
    }
    return writer.finish();
}

// The slices between the encoding threads and the thread that writes them in order.
class SliceQueue {
public:
    SliceQueue(std::size_t slices, std::size_t window, SliceBuffers* buffers)
        : m_slices(slices)
        , m_window(window)
        , m_done(window)
        , m_buffers(buffers)
    {
    }
    SliceQueue(const SliceQueue&) = delete;
    SliceQueue& operator=(const SliceQueue&) = delete;
    // Once the threads have stopped: every buffer is spare or done by then.
    ~SliceQueue()
    {
        if (!m_buffers)
            return;
        for (SliceText& buffer : m_spare)
            m_buffers->give(std::move(buffer));
        for (Done& done : m_done)
            m_buffers->give(std::move(done.text));
    }

    // The next slice to encode, with a buffer to encode it into; none once every slice is taken
    // or the writing stopped. Waits while the slices done but not yet written fill the window.
    std::optional<std::pair<std::size_t, SliceText>> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || m_next >= m_slices || m_next < m_written + m_window; });
        if (m_stopped || m_next >= m_slices)
            return std::nullopt;
        SliceText buffer;
        if (!m_spare.empty()) {
            buffer = std::move(m_spare.back());
            m_spare.pop_back();
        } else if (m_buffers) {
            buffer = m_buffers->take();
        }
        return std::pair { m_next++, std::move(buffer) };
    }

    void finish(std::size_t slice, SliceText text, std::exception_ptr error)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done[slice % m_window] = { std::move(text), std::move(error), true };
        }
        m_changed.notify_all();
    }

    // Waits for the slice `slice` (the one after the last written) to be encoded.
    std::pair<SliceText, std::exception_ptr> next(std::size_t slice)
    {
        std::unique_lock lock(m_mutex);
        Done& done = m_done[slice % m_window];
        m_changed.wait(lock, [&] { return done.ready; });
        done.ready = false;
        return { std::move(done.text), std::move(done.error) };
    }

    // The slice is in the file; its buffer can take another.
    void written(SliceText buffer)
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_written;
            buffer.text.clear();
            buffer.elements.clear();
            m_spare.push_back(std::move(buffer));
        }
        m_changed.notify_all();
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    struct Done {
        SliceText text;
        std::exception_ptr error;
        bool ready = false;
    };

    const std::size_t m_slices;
    const std::size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Done> m_done; // slice i at i % window
    std::vector<SliceText> m_spare;
    SliceBuffers* const m_buffers;
    std::size_t m_next = 0;
    std::size_t m_written = 0;
    bool m_stopped = false;
};

} // namespace

SliceText SliceBuffers::take()
{
    const std::lock_guard lock(m_mutex);
    if (m_kept.empty()) {
        SliceText buffer;
        buffer.text.reserve(initialBufferBytes);
        return buffer;
    }
    SliceText buffer = std::move(m_kept.back());
    m_kept.pop_back();
    m_keptBytes -= buffer.text.capacity();
    return buffer;
}

void SliceBuffers::give(SliceText&& buffer)
{
    // A buffer moved from has no room worth keeping (a string's capacity is then its own
    // inline room).
    const std::size_t room = buffer.text.capacity();
    if (room < initialBufferBytes / 2 || room > maxBufferBytes)
        return;
    buffer.text.clear();
    buffer.elements.clear();
    const std::lock_guard lock(m_mutex);
    if (m_keptBytes + room > maxKeptBytes)
        return;
    m_keptBytes += room;
    m_kept.push_back(std::move(buffer));
}

std::size_t SliceBuffers::keptBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

std::error_code encodeSlicesInOrder(
    std::size_t slices, std::size_t threads, const SliceEncoder& encode, const SliceTaker& take, SliceBuffers* buffers)
{
    const std::size_t workers = std::min(threads, slices);
    const auto onThisThread = [&]() -> std::error_code {
        SliceText text = buffers ? buffers->take() : SliceText {};
        for (std::size_t slice = 0; slice < slices; ++slice) {
            text.text.clear();
            text.elements.clear();
            encode(slice, text);
            if (const auto error = take(slice, text))
                return error;
        }
        if (buffers)
            buffers->give(std::move(text));
        return {};
    };
    if (workers == 0 || slices == 1)
        return onThisThread();

    // The encoders run at most two slices ahead of the one being written, besides the ones in
    // their hands: each slice held is fresh room touched, and writing takes a slice faster than
    // one encoder makes it.
    SliceQueue queue(slices, workers + 2, buffers);
    const auto work = [&] {
        while (auto taken = queue.take()) {
            auto& [slice, text] = *taken;
            std::exception_ptr error;
            try {
                encode(slice, text);
            } catch (...) {
                // Kept, not swallowed: thrown by the calling thread when this slice's turn comes.
                error = std::current_exception();
            }
            queue.finish(slice, std::move(text), std::move(error));
        }
    };
    std::vector<std::jthread> encoders;
    // Declared after the threads, so it stops them before they are joined, on every way out.
    struct StopOnExit {
        SliceQueue& queue;
        ~StopOnExit() { queue.stop(); }
    } stopOnExit { queue };
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            encoders.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer encode
        }
    }
    if (encoders.empty()) {
        queue.stop();
        return onThisThread();
    }
    for (std::size_t slice = 0; slice < slices; ++slice) {
        auto [text, error] = queue.next(slice);
        if (error)
            std::rethrow_exception(error); // the threads are stopped and joined on the way out
        if (const auto taken = take(slice, text))
            return taken;
        queue.written(std::move(text));
    }
    return {};
}

std::error_code writeJsonArray(reruvaz::AtomicFileWriter& file, std::size_t count, const ArrayElementEncoder& encode,
    std::size_t threads, std::size_t sliceElements, const ArrayElementPlaced& placed, SliceBuffers* buffers)
{
    sliceElements = std::max<std::size_t>(sliceElements, 1);
    const std::size_t slices = count / sliceElements + (count % sliceElements != 0);
    if (std::min(threads, slices) == 0 || slices == 1)
        return writeJsonArrayOnThisThread(file, count, encode, placed);

    // Each slice is encoded as an array of its own: "[" and its elements, each after a comma but
    // the first, on their own lines at the first level. Its "[" becomes the comma that separates
    // it from the slice before, so the slices joined are the text of the whole array.
    std::uint64_t handedOver = 0;
    const auto error = encodeSlicesInOrder(
        slices, threads,
        [&](std::size_t slice, SliceText& text) {
            reruvaz::JsonPrettyWriter writer(text.text);
            writer.beginArray();
            const std::size_t first = slice * sliceElements;
            const std::size_t end = std::min(count, (slice + 1) * sliceElements);
            for (std::size_t index = first; index < end; ++index) {
                const std::size_t before = text.text.size();
                encode(writer, index);
                if (index == first)
                    reserveForSlice(text.text, end - first);
                if (placed) {
                    const std::size_t start = elementStart(text.text, before);
                    text.elements.emplace_back(start, text.text.size() - start);
                }
            }
        },
        [&](std::size_t slice, SliceText& text) -> std::error_code {
            text.text.front() = slice == 0 ? '[' : ',';
            if (const auto written = file.write(text.text))
                return written;
            for (std::size_t i = 0; i < text.elements.size(); ++i)
                placed(slice * sliceElements + i, handedOver + text.elements[i].first, text.elements[i].second);
            handedOver += text.text.size();
            return {};
        },
        buffers);
    if (error)
        return error;
    return file.write("\n]");
}

} // namespace zevezazi::storecoding

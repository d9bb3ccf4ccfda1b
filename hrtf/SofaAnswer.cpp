/*
 * Carries a SofaReader result from the reader program to the loading side over a pipe. write sends
 * a Header and, only for an ok result, the set's arrays as raw bytes in member order. read takes
 * them back in the same order through a DeadlineReader whose one deadline covers every read. It
 * checks the header and sizes before allocating and the values afterwards, and it requires the end
 * of the stream right after the answer. The caller's set is replaced only when the final result is
 * ok.
 */
#include "SofaAnswer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace vorlan
{
namespace
{
constexpr char marker[8] = { 'V', 'R', 'L', 'N', 'S', 'O', 'F', 'A' };
// Checked on read; an answer of any other version is malformedAnswer.
constexpr std::int32_t formatVersion = 1;

struct Header
{
    char marker[8];
    std::int32_t version;
    std::int32_t result;
    std::int32_t irLength;
    std::int32_t sampleRate;
    std::int32_t measurementCount;
};

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes makes no progress, so it ends the loop as a failure instead of
        // spinning.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

template <typename T>
bool writeArray(int fd, const std::vector<T>& values)
{
    return writeAll(fd, values.data(), values.size() * sizeof(T));
}

/** Reads from a pipe with a deadline for the whole answer. */
class DeadlineReader
{
public:
    DeadlineReader(int fdToRead, std::chrono::steady_clock::time_point until) : fd(fdToRead), deadline(until) {}

    enum class Outcome
    {
        done,
        endOfStream,
        timedOut,
        failed
    };

    Outcome readExactly(void* data, std::size_t size)
    {
        auto* bytes = static_cast<char*>(data);
        while (size > 0)
        {
            // Each read waits first, so no read starts after the deadline has passed.
            if (const auto waited = waitForData(); waited != Outcome::done)
                return waited;
            const ssize_t got = ::read(fd, bytes, size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Outcome::failed;
            // Zero bytes after poll reported the pipe readable means the writer closed it.
            if (got == 0)
                return Outcome::endOfStream;
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return Outcome::done;
    }

    /** endOfStream when nothing follows, done when more bytes come. */
    Outcome readEnd()
    {
        char extra = 0;
        return readExactly(&extra, 1);
    }

private:
    Outcome waitForData()
    {
        for (;;)
        {
            // duration_cast truncates, so less than a millisecond left counts as timed out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Outcome::timedOut;
            pollfd entry { fd, POLLIN, 0 };
            // Waits one millisecond more than the truncated time left so the wait reaches the
            // deadline, but at most a second at a time. A poll timeout (0) or EINTR goes round the
            // loop and checks the clock again.
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
            if (ready < 0 && errno != EINTR)
                return Outcome::failed;
            if (ready > 0)
                return Outcome::done;  // data, end of stream or an error: read() tells which
        }
    }

    int fd;
    std::chrono::steady_clock::time_point deadline;
};

// The failures that the reader itself can meet; the others are this side's to find.
bool isReaderFailure(std::int32_t result)
{
    // Every value from cannotOpen to outOfMemory, as numbered in SofaLoadResult, passes through as
    // the answer's result.
    return result >= static_cast<std::int32_t>(SofaLoadResult::cannotOpen)
        && result <= static_cast<std::int32_t>(SofaLoadResult::outOfMemory);
}

bool hasUsableSizes(const Header& h)
{
    if (h.irLength <= 0 || h.measurementCount <= 0 || h.sampleRate <= 0)
        return false;
    const auto m = static_cast<unsigned long long>(h.measurementCount);
    const auto n = static_cast<unsigned long long>(h.irLength);
    const auto limit = static_cast<unsigned long long>(SofaReader::maxSamples);
    // Checks 2 × M × N ≤ maxSamples without forming the product: with a limit of 1000000 and M =
    // 100, N may be at most 5000.
    return n <= limit / (2 * m);
}

SofaLoadResult outcomeAsResult(DeadlineReader::Outcome outcome)
{
    // Any outcome other than a timeout, such as an early end of stream or a failed read, makes the
    // answer malformed.
    return outcome == DeadlineReader::Outcome::timedOut ? SofaLoadResult::readerTimedOut : SofaLoadResult::malformedAnswer;
}

SofaLoadResult readSet(DeadlineReader& reader, const Header& header, HrirSet& result)
{
    const auto m = static_cast<std::size_t>(header.measurementCount);
    const auto n = static_cast<std::size_t>(header.irLength);
    // Runs only after hasUsableSizes, and a failed allocation is returned as outOfMemory instead
    // of thrown.
    try
    {
        result.delays.resize(2 * m);
        result.azimuth.resize(m);
        result.elevation.resize(m);
        result.radius.resize(m);
        result.ir.resize(2 * m * n);
    }
    catch (const std::bad_alloc&)
    {
        return SofaLoadResult::outOfMemory;
    }

    const auto readArray = [&reader](auto& values) {
        return reader.readExactly(values.data(), values.size() * sizeof(values[0]));
    };
    // Reads the arrays in the order write sends them; the first outcome that is not done stops the
    // chain.
    auto outcome = readArray(result.delays);
    if (outcome == DeadlineReader::Outcome::done)
        outcome = readArray(result.azimuth);
    if (outcome == DeadlineReader::Outcome::done)
        outcome = readArray(result.elevation);
    if (outcome == DeadlineReader::Outcome::done)
        outcome = readArray(result.radius);
    if (outcome == DeadlineReader::Outcome::done)
        outcome = readArray(result.ir);
    if (outcome != DeadlineReader::Outcome::done)
        return outcomeAsResult(outcome);

    // What the in-process reader promises about a set, checked again on this side.
    if (!result.hasUsableValues())
        return SofaLoadResult::malformedAnswer;
    // Sizes come from the header, which the arrays were sized by.
    result.irLength = header.irLength;
    result.sampleRate = header.sampleRate;
    result.measurementCount = header.measurementCount;
    result.loaded = true;
    return SofaLoadResult::ok;
}
} // namespace

bool SofaAnswer::write(int fd, SofaLoadResult result, const HrirSet& set)
{
    Header header {};
    std::memcpy(header.marker, marker, sizeof(marker));
    header.version = formatVersion;
    header.result = static_cast<std::int32_t>(result);
    if (result != SofaLoadResult::ok)
        return writeAll(fd, &header, sizeof(header));

    header.irLength = set.irLength;
    header.sampleRate = set.sampleRate;
    header.measurementCount = set.measurementCount;
    return writeAll(fd, &header, sizeof(header)) && writeArray(fd, set.delays) && writeArray(fd, set.azimuth)
        && writeArray(fd, set.elevation) && writeArray(fd, set.radius) && writeArray(fd, set.ir);
}

SofaLoadResult SofaAnswer::read(int fd, std::chrono::steady_clock::time_point deadline, HrirSet& set)
{
    set.clear();
    DeadlineReader reader(fd, deadline);
    Header header {};
    if (const auto outcome = reader.readExactly(&header, sizeof(header)); outcome != DeadlineReader::Outcome::done)
        return outcomeAsResult(outcome);
    if (std::memcmp(header.marker, marker, sizeof(marker)) != 0 || header.version != formatVersion)
        return SofaLoadResult::malformedAnswer;

    HrirSet result;
    // Stays malformedAnswer for an ok result with unusable sizes, and for any result the reader
    // itself cannot send.
    SofaLoadResult status = SofaLoadResult::malformedAnswer;
    if (isReaderFailure(header.result))
        status = static_cast<SofaLoadResult>(header.result);
    else if (header.result == static_cast<std::int32_t>(SofaLoadResult::ok) && hasUsableSizes(header))
        status = readSet(reader, header, result);
    // These return without reading further: after a timeout no time is left, and after a failed
    // allocation the set's bytes are still unread.
    if (status == SofaLoadResult::outOfMemory || status == SofaLoadResult::readerTimedOut)
        return status;

    // Whatever follows the answer makes it malformed, a set or a failure alike.
    if (const auto end = reader.readEnd(); end != DeadlineReader::Outcome::endOfStream)
        return end == DeadlineReader::Outcome::timedOut ? SofaLoadResult::readerTimedOut : SofaLoadResult::malformedAnswer;
    if (status == SofaLoadResult::ok)
        set = std::move(result);
    return status;
}
} // namespace vorlan

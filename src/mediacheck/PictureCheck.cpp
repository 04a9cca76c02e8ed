/*
 * Cursor serves byte reads to picture libraries' callbacks over a ByteSource. Every read goes
 * through readAt, which records the furthest byte reached, reports progress as it grows, and keeps
 * the first read error so later reads fail. read is readAt at the cursor's own position, which it
 * then advances. stopped copies the kept error or a cancel into a run, and fail fills a run's
 * failure evidence.
 */
#include "mediacheck/PictureCheck.h"

#include <algorithm>

namespace mendora::mediacheck::picture {

bool Cursor::cancelled() const {
    return control_.cancel && control_.cancel->load(std::memory_order_relaxed);
}

std::int64_t Cursor::readAt(std::int64_t offset, void *out, std::size_t n) {
    // Once an error is kept or a cancel is raised, every later read returns -1 without asking the
    // source.
    if (readError_ || cancelled() || offset < 0)
        return -1;
    const std::int64_t got = source_.read(offset, out, n);
    if (got < 0) {
        // The fallback keeps readError_ nonzero even when the source gives no error number, so the
        // error still blocks later reads.
        readError_ = source_.error() ? source_.error() : 5; // EIO
        return -1;
    }
    if (got > 0 && offset + got > furthest_) {
        furthest_ = offset + got;
        if (control_.progress)
            control_.progress(furthest_);
    }
    return got;
}

std::int64_t Cursor::read(void *out, std::size_t n) {
    const std::int64_t got = readAt(position_, out, n);
    if (got > 0)
        position_ += got;
    return got;
}

bool Cursor::stopped(PictureRun &run) const {
    run.readError = readError_;
    // A cancel counts only when no read error was kept, so a run never reports both.
    run.cancelled = !readError_ && cancelled();
    return run.readError || run.cancelled;
}

void fail(PictureRun &run, PictureEvidence::Outcome outcome, std::string message,
          std::int64_t breakByte) {
    run.evidence.outcome = outcome;
    run.evidence.message = std::move(message);
    // A negative break byte is reported as 0.
    run.evidence.breakByte = std::max<std::int64_t>(0, breakByte);
}

} // namespace mendora::mediacheck::picture

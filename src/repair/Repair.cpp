#include "repair/Repair.h"

#include "mediacheck/Formats.h"
#include "mediacheck/MediaCheck.h"
#include "mediacheck/Walk.h"
#include "repair/Attempt.h"
#include "repair/CopyRecords.h"
#include "system/FileErrors.h"
#include "system/Files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace mendora::repair {

namespace {

using mediacheck::MediaKind;

// The last try for an MP4 or MOV whose index the damage took.
constexpr int kIndexFromData = 100;

const char *strategyName(MediaKind kind, int mode) {
    if (kind == MediaKind::Picture)
        return mode == Crop ? "Crop" : "Fill";
    switch (mode) {
    case Rebuild:
        return "Rebuild";
    case SkipDamaged:
        return "Skip damaged";
    case Cut:
        return "Cut";
    case Conceal:
        return "Conceal";
    case kIndexFromData:
        return "Rebuild from the media data";
    default:
        return "Re-encode";
    }
}

// The families whose copies are written by hand rather than through
// libavformat, for the strategies that copy by stream (Re-encode decodes
// and encodes through FFmpeg for every family).
struct ByHand {
    mediacheck::Container family;
    detail::Attempt (*write)(const detail::Original &, files::NewFile &, int strategy);
};
constexpr ByHand kByHand[] = {
    {mediacheck::Container::Flac, detail::repairFlac},
};

// The family of the original in the table of formats: as its bytes begin,
// else as its name says (a header the damage took tells nothing).
std::optional<mediacheck::Container> familyOf(mediacheck::ByteSource &bytes,
                                              const std::string &path) {
    if (auto sniffed = mediacheck::sniffContainer(bytes))
        return sniffed;
    if (const mediacheck::Format *f = mediacheck::formatOfName(path))
        return f->container;
    return std::nullopt;
}

const ByHand *byHand(std::optional<mediacheck::Container> family) {
    for (const ByHand &b : kByHand)
        if (family == b.family)
            return &b;
    return nullptr;
}

// The share of what the damage left that a copy must hold for Auto to
// take it without trying the next strategy.
constexpr int kKeepsEnough = 95;
// The other ways a program stream's copy is written, when one reads back
// with its timestamps out of order.
constexpr int kProgramStreamVariants = 4;

Result notRepaired(const std::string &why) {
    Result r;
    r.outcome = Result::Outcome::NotRepaired;
    r.details = "not repaired: " + why;
    return r;
}

Result cancelled() {
    Result r;
    r.outcome = Result::Outcome::Cancelled;
    r.details = "not repaired: stopped";
    return r;
}

} // namespace

std::string repairedName(const std::string &fileName, int n) {
    // The extension is what follows the last dot, unless the name only begins with it.
    const std::size_t dot = fileName.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
    const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
    const std::string mark = n <= 1 ? " (repaired)" : " (repaired " + std::to_string(n) + ")";
    return stem + mark + extension;
}

MediaKind repairKindOf(const std::string &path) {
    const auto kind = mediacheck::mediaKindOfName(path);
    return kind && *kind != MediaKind::Playlist ? *kind : MediaKind::Video;
}

MediaKind repairKindOf(const std::string &path, const mediacheck::Finding &finding) {
    return finding.holds ? *finding.holds : repairKindOf(path);
}

namespace {

// The original read through the one source of a repair, which tells how
// many of its bytes have been taken: the progress of writing a copy. A
// strategy takes each unit once, in file order, so the count follows the
// work, also where a reader looks at an index at the file's end first.
class ReportingSource final : public mediacheck::ByteSource {
public:
    ReportingSource(mediacheck::ByteSource &bytes, std::function<void(std::int64_t)> read)
        : bytes_(bytes), read_(std::move(read)) {}
    std::int64_t size() const override { return bytes_.size(); }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override {
        const std::int64_t got = bytes_.read(offset, out, n);
        if (got > 0) {
            taken_ = std::min(taken_ + got, bytes_.size());
            if (read_)
                read_(taken_);
        }
        return got;
    }
    int error() const override { return bytes_.error(); }

private:
    mediacheck::ByteSource &bytes_;
    std::function<void(std::int64_t)> read_;
    std::int64_t taken_ = 0;
};

// The repair's progress in thousandths: the original's bytes hashed first
// (the first 50), then each try writes its copy (as far as the original is
// read) and checks it.
class Progress {
public:
    Progress(const std::function<void(int)> &report, std::size_t tries)
        : report_(report), tries_(std::max<std::size_t>(tries, 1)) {}
    void hashed(std::int64_t done, std::int64_t all) { show(0.05 * share(done, all)); }
    void finished() { show(1.0); }
    void at(std::size_t attempt, int phase, std::int64_t done, std::int64_t all) {
        show(0.05 +
             0.95 * (static_cast<double>(attempt) * 2 + phase + share(done, all)) / (2.0 * tries_));
    }
    // The try is made again (its copy written another way): its progress
    // starts over.
    void again(std::size_t attempt) {
        last_ = std::min(
            last_, static_cast<int>((0.05 + 0.95 * static_cast<double>(attempt) / tries_) * 1000));
    }

private:
    static double share(std::int64_t done, std::int64_t all) {
        return all > 0 ? std::clamp(static_cast<double>(done) / all, 0.0, 1.0) : 1.0;
    }
    void show(double part) {
        const int value = std::min(static_cast<int>(part * 1000), 1000);
        if (report_ && value > last_)
            report_(last_ = value);
    }
    const std::function<void(int)> &report_;
    std::size_t tries_;
    int last_ = -1;
};

// What a copy of audio or video keeps, measured against the length the
// original's headers declare (else against what of it decoded), with the
// stand-ins and concealed frames counted as lost.
struct Loss {
    int keptPercent = 0;
    std::string words; // "kept 6.0 s of 10.0 s; 4.0 s lost at the end (...)"
};

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.95 ? "%.2f s" : "%.1f s", seconds);
    return text;
}

Loss measureLoss(const mediacheck::Finding &original, const mediacheck::Finding &copy,
                 const detail::Attempt &attempt) {
    Loss loss;
    const double length = copy.decodedSeconds;
    const double replaced = std::min(attempt.replacedSeconds, length);
    const double damaged = std::min(attempt.damagedSeconds, length - replaced);
    const double kept = std::max(0.0, length - replaced - damaged);
    const bool declared = original.declaredSeconds && *original.declaredSeconds > 0;
    // Undeclared, the length is what decoded of the original and what its
    // sound skips between its first and last frames (a lost fragment).
    const double spanned =
        !declared && original.skippedSeconds > std::max(0.035, original.decodedSeconds * 0.002)
            ? original.skippedSeconds
            : 0.0;
    const double reference =
        declared ? *original.declaredSeconds : original.decodedSeconds + spanned;
    const std::string undeclared =
        spanned > 0 ? " that its first and last frames span" : " that decode";
    if (reference <= 0) {
        loss.keptPercent = attempt.keptPercent;
        loss.words = "kept " + secondsText(kept) + " (no header is left to say how long it was)";
        return loss;
    }
    // Less than a frame or two of difference is the writers' rounding and
    // the codecs' padding.
    const double tolerance = std::max(0.035, reference * 0.002);
    const double lost = std::max(0.0, reference - kept);
    // A video whose copy holds its sound alone: no picture of it decoded.
    const bool picturesLost = original.holds == mediacheck::MediaKind::Video &&
                              copy.holds != mediacheck::MediaKind::Video;
    // Where the file does not say how long it was, only what decoded of it
    // is known: a cut or a zeroed end may have taken more.
    if (lost <= tolerance && attempt.replacedFrames == 0 && attempt.damagedFrames == 0 &&
        attempt.leftOutFrames == 0 && !picturesLost) {
        loss.keptPercent = 100;
        loss.words =
            declared ? "nothing lost"
            : kept > reference + tolerance
                ? "kept " + secondsText(kept) + " (no header is left to say how long it was)"
                : "kept " + secondsText(kept) + " of " + secondsText(reference) + undeclared +
                      (original.endsEarly ? " (the file stops early; it does not "
                                            "say how long it was)"
                                          : "");
        return loss;
    }
    loss.keptPercent =
        std::clamp(static_cast<int>(std::min(kept, reference) * 100 / reference), 0, 99);
    loss.words = "kept " + secondsText(std::min(kept, reference)) + " of " +
                 secondsText(reference) + (declared ? "" : undeclared);
    double told = 0;
    // What the copy lacks at its end, where the original stops early.
    const double reaches = length + copy.skippedSeconds;
    if (declared && reference - reaches > tolerance) {
        const bool stopsEarly = original.endsEarly;
        loss.words += "; " + secondsText(reference - reaches) + " lost at the end" +
                      (stopsEarly ? " (the file stops early)" : " (its last stretch is damaged)");
        told += reference - reaches;
    }
    if (attempt.replacedFrames > 0)
        loss.words += "; " + std::to_string(attempt.replacedFrames) + " frame" +
                      (attempt.replacedFrames > 1 ? "s" : "") + " replaced";
    else if (replaced > tolerance)
        loss.words += "; " + secondsText(replaced) + " of sound replaced by silence";
    told += replaced;
    if (attempt.damagedFrames > 0)
        loss.words += "; " + std::to_string(attempt.damagedFrames) + " frame" +
                      (attempt.damagedFrames > 1 ? "s" : "") + " kept from damaged data";
    else if (damaged > tolerance)
        loss.words += "; " + secondsText(damaged) + " of sound kept from damaged data";
    told += damaged;
    const std::string frames =
        std::to_string(attempt.leftOutFrames) + " frame" + (attempt.leftOutFrames > 1 ? "s" : "");
    if (lost - told > tolerance)
        loss.words += "; " + secondsText(lost - told) + " left out where the data were damaged";
    else if (attempt.leftOutFrames > 0)
        loss.words += "; " + frames + " left out where the data were damaged";
    // Frames left out that the sound's length hides count against what is kept.
    if (attempt.leftOutFrames > 0 && attempt.videoFrames > 0)
        loss.keptPercent = std::min<int>(
            loss.keptPercent, static_cast<int>((attempt.videoFrames - attempt.leftOutFrames) * 100 /
                                               attempt.videoFrames));
    // The length is the longest stream's: pictures that stop well before
    // the sound (left out up to a key frame that never came) are told.
    if (copy.videoSeconds > 0 && length - copy.videoSeconds > std::max(0.5, tolerance))
        loss.words += "; its pictures stop at " + secondsText(copy.videoSeconds);
    // Sound without its pictures keeps half of a video at most.
    if (picturesLost) {
        loss.words += "; its pictures are lost: none of them decodes";
        loss.keptPercent = std::min(loss.keptPercent, 50);
    }
    return loss;
}

} // namespace

PreparedRepair prepareRepair(const Request &request, const mediacheck::Finding &finding) {
    PreparedRepair prepared;
    const auto fail = [&](Result r) {
        prepared.result = std::move(r);
        return std::move(prepared);
    };
    if (finding.verdict != mediacheck::Verdict::Damaged)
        return fail(
            notRepaired(std::string("the file is ") + mediacheck::verdictName(finding.verdict)));
    const bool picture = request.kind == MediaKind::Picture;
    const auto [originalFolder, fileName] = files::splitPath(request.path);
    const std::string folder = request.folder.empty()
                                   ? std::string(originalFolder.empty() ? "." : originalFolder)
                                   : request.folder;
    const std::string separated =
        folder.empty() || files::kSeparators.find(folder.back()) != std::string_view::npos
            ? folder
            : folder + files::kSeparator;
    const std::size_t dot = fileName.find_last_of('.');
    const std::string extension =
        dot != std::string_view::npos && dot > 0 ? std::string(fileName.substr(dot)) : "";

    // The original, opened once for reading, the only way it is ever opened.
    int error = 0;
    const auto file = mediacheck::FileSource::open(request.path, error);
    if (!file)
        return fail(notRepaired(systemErrorText(error)));

    // A WAVE without its header holds nothing but samples: whatever the
    // mode, what can be done is to write the header anew.
    std::string lowerExtension = extension;
    std::transform(lowerExtension.begin(), lowerExtension.end(), lowerExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool headerlessWave =
        !picture && lowerExtension == ".wav" && detail::waveWithoutHeader(*file);
    // An AVI without its headers likewise: they are written anew from what
    // its frames tell, and the frames are kept as they are.
    const bool headerlessAvi =
        !picture && lowerExtension == ".avi" && detail::aviWithoutHeader(*file);
    const ByHand *const written = picture ? nullptr : byHand(familyOf(*file, request.path));
    // A recording that stopped before its index was written: the index is
    // written anew from its samples, whatever the mode.
    const bool indexMissing = !picture && finding.damage.indexMissing;

    // A folder that takes no copy is told before anything is read.
    const auto refused = [&](int error) {
        Result r =
            notRepaired("no copy can be written in " + folder + ": " + systemErrorText(error));
        r.folderRefused = true;
        return fail(std::move(r));
    };
    if (!files::NewFile::create(separated, error, extension))
        return refused(error);
    // Copies that an earlier repair left half-written in this folder when its
    // process was killed are of no use to anyone: they go now.
    files::removeLeftoverNewFiles(folder);

    // Files of the same writer that may tell what the damage took.
    const auto candidates = [&](mediacheck::Container family) {
        return detail::referenceCandidates(
            request.path, request.references,
            request.others ? *request.others : std::vector<std::string>{}, family);
    };
    // An Ogg or Matroska file whose head the damage took reads with the head
    // of a file of the same writer.
    std::optional<detail::BorrowedHead> borrowed;
    const mediacheck::DamageMap noDamage;
    if (!picture && !indexMissing && !mediacheck::sniffContainer(*file))
        if (const mediacheck::Format *f = mediacheck::formatOfName(request.path))
            if (f->container == mediacheck::Container::Ogg ||
                f->container == mediacheck::Container::Matroska)
                borrowed = detail::borrowHead(*file, request.path, candidates(*f->container));

    std::vector<int> strategies;
    if (headerlessWave || headerlessAvi || indexMissing)
        strategies = {Rebuild};
    else if (request.mode != kAuto)
        strategies = {request.mode};
    else if (picture)
        strategies = {Fill};
    else
        strategies = {Rebuild, SkipDamaged, Conceal, ReEncode};
    // An MP4 or MOV whose index the damage took (its first bytes blanked, so
    // that it no longer begins as one):
    // last, its samples are found in its media data as an unfinished
    // recording's are.
    if (!picture && !indexMissing && (request.mode == kAuto || request.mode == Rebuild) &&
        !mediacheck::sniffContainer(*file) &&
        familyOf(*file, request.path) == mediacheck::Container::IsoMedia)
        strategies.push_back(kIndexFromData);
    Progress progress(request.progress, strategies.size());

    // What the copy is made from. A copy that an earlier repair made from
    // these same bytes, still where copies go, is the copy: none is made again.
    Source &source = prepared.source;
    source.name = std::string(fileName);
    source.size = file->size();
    files::modificationTime(request.path, source.time);
    const auto hash = detail::hashOf(
        *file, request.cancel, [&](std::int64_t hashed) { progress.hashed(hashed, source.size); });
    if (request.cancel && request.cancel->load())
        return fail(cancelled());
    if (!hash)
        return fail(notRepaired(systemErrorText(file->error())));
    source.hash = *hash;
    if (auto earlier = detail::findCopy(folder, source)) {
        Result &r = prepared.result;
        r = earlier->result;
        r.copy = separated + earlier->copyName;
        r.earlier = true;
        return prepared;
    }

    // Auto keeps the first intact copy that holds what the damage left
    // (kKeepsEnough of it); when none does, the intact copy that holds the
    // most. A single mode keeps its copy when it is intact.
    std::string why = "no strategy made an intact copy";
    std::unique_ptr<files::NewFile> best;
    detail::Attempt bestAttempt;
    mediacheck::Finding bestCopy; // the check of the best copy
    int variant = 0;              // of writing the container, for the try in hand
    for (std::size_t tried = 0; tried < strategies.size(); ++tried) {
        const int strategy = strategies[tried];
        if ((picture && strategy != Fill && strategy != Crop) || (!picture && strategy < Rebuild)) {
            why = "there is no mode " + std::to_string(strategy) + " for this kind";
            continue;
        }
        auto out = files::NewFile::create(separated, error, extension);
        if (!out)
            return refused(error);
        ReportingSource reading(
            *file, [&, tried](std::int64_t read) { progress.at(tried, 0, read, file->size()); });
        // A borrowed head is read in place of the bytes before the file's
        // first whole unit.
        std::optional<mediacheck::SplicedSource> spliced;
        std::optional<mediacheck::PatchedSource> patched;
        if (borrowed) {
            spliced.emplace(reading, 0,
                            borrowed->tailAt - static_cast<std::int64_t>(borrowed->head.size()));
            patched.emplace(*spliced,
                            std::vector<mediacheck::PatchedSource::Patch>{{0, borrowed->head}});
        }
        const detail::Original original{
            borrowed ? static_cast<mediacheck::ByteSource &>(*patched) : reading, request.path,
            request.cancel, variant, borrowed.has_value()};
        // Where the damage lies, in the bytes the strategies read.
        const mediacheck::DamageMap &damage = borrowed ? noDamage : finding.damage;
        const detail::Attempt attempt =
            headerlessWave  ? detail::rebuildWave(original, *out)
            : headerlessAvi ? detail::rebuildAvi(original, *out)
            : indexMissing || strategy == kIndexFromData
                ? detail::rebuildIsoIndex(original, *out,
                                          candidates(mediacheck::Container::IsoMedia))
            : picture ? detail::repairPicture(original, *out, strategy, request.fill, damage)
            : strategy >= ReEncode ? detail::reencode(original, *out, request.fill, damage)
            : written              ? written->write(original, *out, strategy)
                                   : detail::remux(original, *out, strategy, request.fill, damage);
        if (attempt.cancelled || (request.cancel && request.cancel->load()))
            return fail(cancelled());
        if (!attempt.written) {
            // The last try's failure does not hide why the others failed.
            if (strategy != kIndexFromData || tried == 0)
                why = std::string(strategyName(request.kind, strategy)) + ": " + attempt.failure;
            continue;
        }
        // Only a copy that our own check judges intact counts.
        mediacheck::CheckControl control;
        control.cancel = request.cancel;
        control.strictTimes = true;
        std::int64_t copySize = 0;
        files::fileSize(out->path(), copySize);
        control.progress = [&, tried](std::int64_t judged) {
            progress.at(tried, 1, judged, copySize);
        };
        const auto check = mediacheck::checkFile(out->path(), control);
        if (!check)
            return fail(cancelled());
        if (check->verdict != mediacheck::Verdict::Intact) {
            why = std::string(strategyName(request.kind, strategy)) +
                  ": the copy is still damaged (" + check->summary + ")";
            // A program stream that reads back out of order is written again,
            // its packs cut otherwise, a few times.
            if (attempt.programStream && variant < kProgramStreamVariants &&
                check->summary.starts_with("damaged: timestamps out of order")) {
                ++variant;
                progress.again(tried);
                --tried;
                continue;
            }
            variant = 0;
            continue;
        }
        variant = 0;
        if (!best || attempt.held() > bestAttempt.held()) {
            best = std::move(out);
            bestAttempt = attempt;
            bestCopy = *check;
        }
        if (bestAttempt.held() >= kKeepsEnough)
            break;
    }
    if (!best)
        return fail(notRepaired(why));
    Result &r = prepared.result;
    r.outcome = Result::Outcome::Repaired;
    r.action = bestAttempt.action;
    if (picture || indexMissing || bestAttempt.action == detail::kIndexRebuilt) {
        // A picture's strategy counts its rows against the height its
        // header declares; a rebuilt index, what it found against the data.
        r.keptPercent = bestAttempt.keptPercent;
        r.lost = bestAttempt.details;
        r.details = bestAttempt.action + ": " + bestAttempt.details;
    } else {
        // Where the headers were lost, what is left of them declares nothing.
        mediacheck::Finding original = finding;
        if (headerlessWave || headerlessAvi) {
            original.declaredSeconds.reset();
            original.decodedSeconds = 0;
        }
        const Loss loss = measureLoss(original, bestCopy, bestAttempt);
        r.keptPercent = loss.keptPercent;
        r.lost = loss.words;
        if (borrowed)
            r.lost += "; its lost head taken from " + borrowed->from;
        r.details = bestAttempt.action + ": " + r.lost +
                    (bestAttempt.details.empty() ? "" : "; " + bestAttempt.details);
    }
    prepared.file = std::move(best);
    progress.finished();
    return prepared;
}

Result keepRepair(PreparedRepair prepared, const Request &request) {
    if (prepared.result.outcome != Result::Outcome::Repaired || !prepared.file)
        return prepared.result;
    const auto [originalFolder, fileName] = files::splitPath(request.path);
    const auto [copyFolder, temporaryName] = files::splitPath(prepared.file->path());
    std::string copy;
    for (int n = 1;; ++n) {
        copy = std::string(copyFolder) + repairedName(std::string(fileName), n);
        const int error = prepared.file->keep(copy);
        if (error == 0)
            break;
        if (!files::isNameTaken(error) || n >= 999)
            return notRepaired("the copy cannot be named " + copy + ": " + systemErrorText(error));
    }
    // The copy keeps the original's time.
    std::int64_t time = 0;
    if (files::modificationTime(request.path, time) == 0)
        files::setModificationTime(copy, time);
    Result r = std::move(prepared.result);
    r.copy = copy;
    // What it was made from, beside it, so that the same bytes are not
    // repaired into a second copy.
    detail::CopyRecord record{std::string(files::splitPath(copy).second), 0, prepared.source, r};
    if (files::fileSize(copy, record.copySize) == 0)
        detail::recordCopy(std::string(copyFolder), record);
    return r;
}

mediacheck::Disposition repairDisposition(const mediacheck::Finding &finding, const Result &result,
                                          const std::string &original) {
    using mediacheck::Disposition;
    Disposition d;
    if (result.outcome == Result::Outcome::Repaired) {
        d.kind = Disposition::Kind::Repaired;
        d.copy = result.copy;
        d.kept = result.keptPercent;
        const auto [copyFolder, copyName] = files::splitPath(result.copy);
        const bool beside = copyFolder == files::splitPath(original).first;
        d.result = "repaired: " + result.lost +
                   "; the copy: " + std::string(beside ? copyName : result.copy);
        d.details = finding.summary + "; " + result.details +
                    (result.earlier ? "; the copy was made earlier from these same bytes" : "");
    } else {
        d.kind = Disposition::Kind::NotRepaired;
        d.result = "damaged; " + result.details;
        d.details = finding.details + "; " + result.details;
    }
    return d;
}

Result repairFile(const Request &request, const mediacheck::Finding &finding) {
    return keepRepair(prepareRepair(request, finding), request);
}

} // namespace mendora::repair

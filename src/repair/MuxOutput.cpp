/*
 * Writes a repaired copy's container through libavformat, with custom I/O that sends every write
 * and seek to a NewFile at a tracked position. open picks the muxer and makes the output context,
 * plus an AVIO context whose callbacks (writePacket, seek) share the Writer state. Unless carrying
 * is off, open also copies the input's tags and chapters. Callers then add streams with
 * newStreamLike and keepCarried, call writeHeader (which adds Matroska attachments and cover
 * pictures), write each packet and call finish. A file error saved in the Writer is reported in
 * place of libavformat's generic message.
 */
#include "repair/MuxOutput.h"

#include "system/FileErrors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace mendora::repair::detail {

namespace {

// Size of the AVIO buffer: libavformat gathers output into chunks of at most this many bytes
// before writePacket sees them.
constexpr int kOutBuffer = 64 * 1024;

// The muxer for the copy: the one of the original's extension, else the one
// that matches the demuxer that read it. A program stream is written as what
// was read: a DVD's (its navigation packets there) as a DVD's, one with
// MPEG-2 video or DVD sound as an MPEG-2 program stream, whatever its name.
const AVOutputFormat *muxerFor(const std::string &path, const AVFormatContext *in) {
    const AVInputFormat *demuxer = in ? in->iformat : nullptr;
    std::string name = demuxer && demuxer->name ? demuxer->name : "";
    // Demuxer names may be comma lists such as "matroska,webm"; only the part before the first
    // comma is kept, as a single name av_guess_format can match.
    name = name.substr(0, name.find(','));
    // The name is non-empty only when `in` has a demuxer, so `in` is non-null inside this branch.
    if (name == "mpeg") {
        bool dvd = false, mpeg2 = false;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            switch (in->streams[i]->codecpar->codec_id) {
            case AV_CODEC_ID_DVD_NAV:
                dvd = true;
                break;
            case AV_CODEC_ID_MPEG2VIDEO:
            case AV_CODEC_ID_AC3:
            case AV_CODEC_ID_DTS:
            case AV_CODEC_ID_PCM_DVD:
                mpeg2 = true;
                break;
            default:
                break;
            }
        }
        // A navigation stream selects the DVD muxer, and any of the other codecs selects "vob". A
        // program stream with neither falls through to the extension lookup.
        if (dvd || mpeg2)
            return av_guess_format(dvd ? "dvd" : "vob", nullptr, nullptr);
    }
    // Looks the muxer up by the file name's extension.
    if (const AVOutputFormat *byName = av_guess_format(nullptr, path.c_str(), nullptr))
        return byName;
    // With no extension match, the demuxer's short name is looked up instead, e.g. "matroska" from
    // "matroska,webm".
    return av_guess_format(name.c_str(), nullptr, nullptr);
}

bool isProgramStream(const AVOutputFormat *muxer) {
    const std::string name = muxer && muxer->name ? muxer->name : "";
    return name == "mpeg" || name == "vob" || name == "dvd" || name == "svcd" || name == "vcd" ||
           name == "mpeg1system" || name == "mpeg2dvd";
}

} // namespace

// Freeing each stream's dictionary leaves its metadata null, so later copies of stream tags find
// nothing.
void forgetStreamTags(AVFormatContext &in) {
    for (unsigned i = 0; i < in.nb_streams; ++i)
        av_dict_free(&in.streams[i]->metadata);
}

MuxOutput::~MuxOutput() {
    if (format_)
        avformat_free_context(format_);
    // The buffer is freed through io_->buffer rather than the local pointer from open, because
    // libavformat may replace the buffer it was given.
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// Writes go at the tracked position rather than being appended, so a muxer that seeks back to
// patch its header overwrites bytes in place. For example, 100 bytes written at position 50 when
// size is 120 leave position at 150 and size at 150.
int MuxOutput::writePacket(void *opaque, std::uint8_t *buffer, int n) {
    auto &w = *static_cast<Writer *>(opaque);
    // The system error is kept so that failure() can report it instead of a generic text.
    if (const int error = w.file->writeAt(w.position, buffer, static_cast<std::size_t>(n))) {
        w.error = error;
        return AVERROR(EIO);
    }
    w.position += n;
    w.size = std::max(w.size, w.position);
    return n;
}

std::int64_t MuxOutput::seek(void *opaque, std::int64_t offset, int whence) {
    auto &w = *static_cast<Writer *>(opaque);
    // AVSEEK_FORCE is only a hint, so it is masked off before the mode is read.
    switch (whence & ~AVSEEK_FORCE) {
    // A size query returns the end of the furthest byte written so far.
    case AVSEEK_SIZE:
        return w.size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += w.position;
        break;
    case SEEK_END:
        offset += w.size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Only negative targets are refused; a position past the current size is accepted.
    if (offset < 0)
        return AVERROR(EINVAL);
    w.position = offset;
    return offset;
}

std::string MuxOutput::open(files::NewFile &out, const std::string &original,
                            const AVFormatContext *in, int variant) {
    const AVOutputFormat *muxer = muxerFor(original, in);
    // Another way of cutting a program stream into packs: players' readers
    // mistime a sound frame of which only its first bytes end a pack, and
    // packs of another size end elsewhere. A DVD's packs are all of 2048
    // bytes: its copy is then an MPEG-2 program stream without the DVD's
    // navigation packets.
    const bool otherPacks = variant > 0 && isProgramStream(muxer);
    // DVD packs are fixed at 2048 bytes, so a DVD copy cut another way switches to the plain
    // MPEG-2 program stream muxer.
    if (otherPacks && std::string(muxer->name) == "dvd")
        muxer = av_guess_format("vob", nullptr, nullptr);
    if (!muxer || avformat_alloc_output_context2(&format_, muxer, nullptr, nullptr) < 0)
        return "no writer here for its container";
    if (otherPacks) {
        static const unsigned kPackSizes[] = {4096, 1024, 8192, 2324};
        // The variant cycles through the sizes: 1 gives 4096, 4 gives 2324, and 5 gives 4096
        // again.
        format_->packet_size = kPackSizes[(variant - 1) % 4];
    }
    auto *buffer = static_cast<unsigned char *>(av_malloc(kOutBuffer));
    writer_.file = &out;
    // Write-only context: there is no read callback, and the Writer is passed back as the
    // callbacks' opaque pointer.
    io_ = buffer ? avio_alloc_context(buffer, kOutBuffer, 1, &writer_, nullptr, writePacket, seek)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        return "out of memory";
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // After carryNothing(), in_ stays null: no tags or chapters are copied here, and writeHeader
    // adds no attachments or cover art.
    in_ = carry_ ? in : nullptr;
    if (!in_)
        return {};
    av_dict_copy(&format_->metadata, in->metadata, 0);
    // The chapters, as FFmpeg's own command copies them.
    if (in->nb_chapters > 0) {
        format_->chapters =
            static_cast<AVChapter **>(av_calloc(in->nb_chapters, sizeof(AVChapter *)));
        if (!format_->chapters)
            return "out of memory";
        for (unsigned i = 0; i < in->nb_chapters; ++i) {
            const AVChapter &from = *in->chapters[i];
            auto *to = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
            if (!to)
                return "out of memory";
            // nb_chapters grows only after each chapter is stored, so the context's cleanup sees
            // just the chapters that were actually made.
            format_->chapters[format_->nb_chapters++] = to;
            to->id = from.id;
            to->time_base = from.time_base;
            to->start = from.start;
            to->end = from.end;
            av_dict_copy(&to->metadata, from.metadata, 0);
        }
    }
    return {};
}

bool MuxOutput::keepCarried(const AVStream &from, AVStream &to, bool all) {
    av_dict_copy(&to.metadata, from.metadata, 0);
    to.disposition = from.disposition;
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData &data = from.side_data[i];
        // Without `all`, only the display matrix, stereo layout and spherical projection are
        // copied; every other side data type is skipped.
        if (!all && data.type != AV_PKT_DATA_DISPLAYMATRIX && data.type != AV_PKT_DATA_STEREO3D &&
            data.type != AV_PKT_DATA_SPHERICAL)
            continue;
        std::uint8_t *copy = av_stream_new_side_data(&to, data.type, data.size);
        if (!copy)
            return false;
        std::memcpy(copy, data.data, data.size);
    }
    return true;
}

bool MuxOutput::takes(AVCodecID codec) const {
    // avformat_query_codec returns a negative value when it has no information, and that also
    // counts as accepted here.
    return codec != AV_CODEC_ID_NONE &&
           avformat_query_codec(muxer(), codec, FF_COMPLIANCE_NORMAL) != 0;
}

AVStream *MuxOutput::newStreamLike(const AVCodecParameters &from) {
    AVStream *to = avformat_new_stream(format_, nullptr);
    if (!to || avcodec_parameters_copy(to->codecpar, &from) < 0)
        return nullptr;
    unsigned tag = 0;
    // The tag is cleared when the muxer's tag table has no entry for the codec, leaving the muxer
    // to choose its own.
    if (!muxer()->codec_tag || !av_codec_get_tag2(muxer()->codec_tag, from.codec_id, &tag))
        to->codecpar->codec_tag = 0;
    const int block = to->codecpar->block_align;
    // 1152 and 576 are MPEG audio frame lengths in samples; such a block_align would make the AVI
    // writer treat frames as fixed blocks.
    if (from.codec_id == AV_CODEC_ID_AC3 ||
        (from.codec_id == AV_CODEC_ID_MP3 && (block == 1 || block == 1152 || block == 576)))
        to->codecpar->block_align = 0;
    return to;
}

std::string MuxOutput::failure(const char *what) const {
    // A saved file error takes precedence over the fallback text.
    return writer_.error ? systemErrorText(writer_.error) : what;
}

std::string MuxOutput::writeHeader() {
    if (format_->nb_streams == 0)
        return "no stream of it can be written again";
    // Cover art, where the container keeps it: QuickTime's and MP4's covr,
    // Matroska's attachments, MP3's ID3 pictures.
    std::vector<std::pair<const AVStream *, int>> pictures;
    static const char *const kHoldPictures[] = {"mp4", "mov", "ipod", "matroska", "mp3"};
    const bool holds =
        std::any_of(std::begin(kHoldPictures), std::end(kHoldPictures),
                    [&](const char *name) { return muxer()->name == std::string(name); });
    // And a Matroska file's attachments (fonts, pictures, notes).
    const bool matroska = muxer()->name == std::string("matroska");
    // An attachment is copied only when its extradata, which holds the attached file, is
    // non-empty.
    for (unsigned i = 0; matroska && in_ && i < in_->nb_streams; ++i) {
        const AVStream *from = in_->streams[i];
        if (from->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT ||
            from->codecpar->extradata_size <= 0)
            continue;
        AVStream *to = avformat_new_stream(format_, nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0 ||
            !keepCarried(*from, *to, false))
            return "out of memory";
    }
    for (unsigned i = 0; holds && in_ && i < in_->nb_streams; ++i) {
        const AVStream *from = in_->streams[i];
        // Only MJPEG or PNG cover pictures that carry bytes are copied.
        if (!(from->disposition & AV_DISPOSITION_ATTACHED_PIC) || from->attached_pic.size <= 0 ||
            (from->codecpar->codec_id != AV_CODEC_ID_MJPEG &&
             from->codecpar->codec_id != AV_CODEC_ID_PNG))
            continue;
        AVStream *to = avformat_new_stream(format_, nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0 ||
            !keepCarried(*from, *to, false))
            return "out of memory";
        to->codecpar->codec_tag = 0;
        // Records the input stream with its output index, so the picture packet can be sent to
        // that stream once the header is written.
        pictures.emplace_back(from, to->index);
    }
    if (avformat_write_header(format_, nullptr) < 0)
        return failure("its streams cannot be written again");
    for (const auto &[from, index] : pictures) {
        AVPacket *picture = av_packet_clone(&from->attached_pic);
        if (!picture)
            return "out of memory";
        picture->stream_index = index;
        // The picture is a single still frame, so it is written with no timestamps.
        picture->pts = picture->dts = AV_NOPTS_VALUE;
        const int written = av_interleaved_write_frame(format_, picture);
        av_packet_free(&picture);
        // writer_.error is checked as well, because a failed file write is recorded there whatever
        // the call returns.
        if (written < 0 || writer_.error)
            return failure("its cover picture cannot be written again");
    }
    return {};
}

bool MuxOutput::programStream() const {
    return isProgramStream(muxer());
}

std::string MuxOutput::write(AVPacket *packet) {
    if (av_interleaved_write_frame(format_, packet) < 0 || writer_.error)
        return failure("a packet cannot be written again");
    return {};
}

std::string MuxOutput::finish() {
    if (av_write_trailer(format_) < 0 || writer_.error)
        return failure("its end cannot be written");
    // The trailer may leave bytes in the AVIO buffer. Flushing pushes them through writePacket,
    // and since avio_flush returns nothing, its failure shows only in writer_.error.
    avio_flush(io_);
    if (writer_.error)
        return systemErrorText(writer_.error);
    // Finally the NewFile's own flush runs, and its error is reported in turn.
    if (const int flushed = writer_.file->flush())
        return systemErrorText(flushed);
    return {};
}

} // namespace mendora::repair::detail

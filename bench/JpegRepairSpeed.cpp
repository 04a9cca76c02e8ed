// Speed of a damaged photograph's repair: a 24-megapixel JPEG (6000 x 4000,
// a photo-like picture of tests/support/photo.py, written by cjpeg at
// quality 90, baseline 4:2:0 and progressive), with 4 KiB zeroed and 8 KiB
// deleted in the middle of its coded data, repaired by Fill. Each repair is
// timed whole (the copy written, then checked by our check before it is
// kept) and less that check, against `djpeg` decoding the clean file; the
// best of three runs of each.
//   build/bench/jpeg_repair_speed [folder for the files, default a new temporary one]
#include "BenchTools.h"
#include "mediacheck/MediaCheck.h"
#include "repair/Repair.h"
#include "system/Files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using mendora::bench::run;
using mendora::bench::seconds;

double bestOf3(const std::function<void()> &body) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, seconds(body));
    return best;
}

} // namespace

int main(int argc, char **argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mendora-jpeg-bench";
    fs::create_directories(folder);
    const fs::path source = folder / "photo.ppm";
    if (!fs::exists(source) &&
        run(std::string(MENDORA_PHOTO) + " 6000 4000 '" + source.string() + "'") != 0) {
        std::fprintf(stderr, "cannot draw the picture\n");
        return 1;
    }
    struct Writer {
        const char *name, *options;
    };
    for (const Writer &w : {Writer{"baseline.jpg", "-quality 90"},
                            Writer{"progressive.jpg", "-quality 90 -progressive"}}) {
        const fs::path clean = folder / w.name;
        if (!fs::exists(clean) && run(std::string("cjpeg ") + w.options + " -outfile '" +
                                      clean.string() + "' '" + source.string() + "'") != 0) {
            std::fprintf(stderr, "cannot write %s\n", w.name);
            return 1;
        }
        const double djpeg =
            bestOf3([&] { run("djpeg -outfile /dev/null '" + clean.string() + "'"); });
        std::string bytes;
        mendora::files::readWholeFile(clean.string(), bytes);
        const std::size_t data = bytes.find("\xFF\xDA");
        for (const bool deleted : {false, true}) {
            std::string damaged = bytes;
            const std::size_t at = data + (bytes.size() - data) / 2;
            if (deleted)
                damaged.erase(at, 8192);
            else
                std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(at), 4096, '\0');
            const fs::path path = folder / (std::string(deleted ? "deleted-" : "zeroed-") + w.name);
            mendora::files::replaceFile(path.string(), damaged);
            const auto finding = mendora::mediacheck::checkFile(path.string());
            if (!finding || finding->verdict != mendora::mediacheck::Verdict::Damaged) {
                std::printf("%-24s not found damaged\n", path.filename().c_str());
                continue;
            }
            mendora::repair::Request request;
            request.path = path.string();
            request.kind = mendora::mediacheck::MediaKind::Picture;
            request.mode = mendora::repair::Fill;
            const fs::path out = folder / "out";
            request.folder = out.string();
            mendora::repair::Result result;
            const double repair = bestOf3([&] {
                fs::remove_all(out);
                fs::create_directories(out);
                result = mendora::repair::repairFile(request, *finding);
            });
            const bool made = result.outcome == mendora::repair::Result::Outcome::Repaired;
            const double check =
                made ? bestOf3([&] { mendora::mediacheck::checkFile(result.copy); }) : 0;
            std::printf("%-24s repair %.3f s, of it the check of the copy %.3f s; djpeg %.3f s; "
                        "ratio %.2f (less the check %.2f)\n  %s\n",
                        path.filename().c_str(), repair, check, djpeg, repair / djpeg,
                        (repair - check) / djpeg, result.details.substr(0, 160).c_str());
        }
    }
    return 0;
}

/*
 * Dispatches to the per-format walks through the formats() table. Sniffing tries each format's
 * begins test, and walking calls its walk with one Reader. Read failures and cancellation thrown
 * by that Reader are turned into return values here. readAcrossDamage wraps the bytes in sources
 * that undo a recorded shift or patch over gaps, so a demuxer can read past the damage.
 */
#include "mediacheck/Walk.h"

#include "mediacheck/Bytes.h"
#include "mediacheck/Formats.h"
#include "mediacheck/WalkReader.h"

namespace mendora::mediacheck {

std::optional<Container> sniffContainer(ByteSource &source) {
    // Without a cancel flag, tick never throws Cancelled here.
    walk::Reader r(source, nullptr);
    try {
        // Families with a mark of their own first, then those told by sync words.
        for (const bool loose : {false, true})
            for (const Format &f : formats())
                if (f.looseMark == loose && f.container && f.begins && f.begins(r))
                    return f.container;
    } catch (const walk::ReadFailed &) {
    } catch (const walk::Cancelled &) {
    }
    return std::nullopt;
}

namespace {

// Bytes with a shift undone, then patched.
class Undone final : public ByteSource {
public:
    // spliced_ is declared before patched_, so it is built first. Patches apply over the spliced
    // bytes, so their offsets are in the shift-corrected layout.
    Undone(ByteSource &from, const DamageMap::Shift &shift,
           std::vector<PatchedSource::Patch> patches)
        : spliced_(from, shift.at, shift.bytes), patched_(spliced_, std::move(patches)) {}
    std::int64_t size() const override { return patched_.size(); }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override {
        return patched_.read(offset, out, n);
    }
    int error() const override { return patched_.error(); }

private:
    SplicedSource spliced_;
    PatchedSource patched_;
};

} // namespace

std::unique_ptr<ByteSource> readAcrossDamage(ByteSource &bytes, const DamageMap &map) {
    // A shift takes precedence, and unit gaps are then not patched.
    if (map.shift)
        return std::make_unique<Undone>(bytes, *map.shift, walk::freeBoxPatch(map.shift->bridge));
    std::vector<PatchedSource::Patch> patches = walk::voidPatches(map.unitGaps);
    // Null tells the caller to read the bytes as they are.
    if (patches.empty())
        return nullptr;
    return std::make_unique<PatchedSource>(bytes, std::move(patches));
}

DamageMap walkStructure(Container container, ByteSource &source, const std::atomic<bool> *cancel,
                        bool &cancelled, const std::function<void(std::int64_t)> &progress) {
    cancelled = false;
    walk::Reader r(source, cancel, progress);
    try {
        // The cancel flag is polled once before any walk starts.
        r.tick();
        if (const Format *f = formatOf(container); f && f->walk)
            return f->walk(r, source);
    } catch (const walk::ReadFailed &failed) {
        // The map holds only the ReadError stretch; anything the walk found before the failure is
        // lost with the unwound walk.
        DamageMap map;
        map.add(readError(failed.at, failed.error));
        return map;
    } catch (const walk::Cancelled &) {
        cancelled = true;
    }
    // Cancellation and a container with no walk both give an empty map; only `cancelled` tells
    // them apart.
    return {};
}

} // namespace mendora::mediacheck

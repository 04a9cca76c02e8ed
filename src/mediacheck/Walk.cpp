#include "mediacheck/Walk.h"

#include "mediacheck/Bytes.h"
#include "mediacheck/Formats.h"
#include "mediacheck/WalkReader.h"

namespace mendora::mediacheck {

std::optional<Container> sniffContainer(ByteSource &source) {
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

DamageMap walkStructure(Container container, ByteSource &source, const std::atomic<bool> *cancel,
                        bool &cancelled, const std::function<void(std::int64_t)> &progress) {
    cancelled = false;
    walk::Reader r(source, cancel, progress);
    try {
        r.tick();
        if (const Format *f = formatOf(container); f && f->walk)
            return f->walk(r, source);
    } catch (const walk::ReadFailed &failed) {
        DamageMap map;
        map.add(readError(failed.at, failed.error));
        return map;
    } catch (const walk::Cancelled &) {
        cancelled = true;
    }
    return {};
}

} // namespace mendora::mediacheck

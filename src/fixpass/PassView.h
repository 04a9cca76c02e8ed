// What the check-and-fix pass shows while it runs: the progress panel with
// the current file's path and two bars. The main window implements it; the
// pass knows nothing of widgets.
#pragma once

#include "mediacheck/MediaKinds.h"

#include <optional>
#include <string>

namespace mendora {

class PassView {
public:
    enum class Bar { File, Overall };

    virtual void showPanel() = 0;
    virtual void hidePanel() = 0;
    virtual void setFileLabel(const std::string &path) = 0;
    // The range of a bar starts at 0.
    virtual void setBarMaximum(Bar bar, int maximum) = 0;
    virtual void setBarPosition(Bar bar, int position) = 0;
    // Asks for a folder where the repaired copies of this pass may go, since
    // a file of `kind` can have none beside it (`why` says what refused it);
    // nothing when the user cancels, or when this view cannot ask.
    virtual std::optional<std::string> chooseCopyFolder(mediacheck::MediaKind kind,
                                                        const std::string &why) {
        (void)kind;
        (void)why;
        return std::nullopt;
    }

protected:
    ~PassView() = default;
};

} // namespace mendora

#include "platform/Platform.h"
#include "qttext/QtText.h"

#include <QFile>

namespace mendora::platform {

namespace {

// Qt's move to the freedesktop Trash: the file and its .trashinfo in the
// home trash ($XDG_DATA_HOME/Trash) when it is on the same volume, else in
// the volume's own trash; it fails rather than copy across volumes.
class FreedesktopTrash : public Trash {
public:
    std::string moveToTrash(const std::string &path) override {
        QFile file(qtText(path));
        if (file.moveToTrash())
            return {};
        const std::string why = bytesOf(file.errorString());
        return why.empty() ? "no trash can take it" : "no trash can take it: " + why;
    }
};

} // namespace

std::unique_ptr<Trash> makeNativeTrash() {
    return std::make_unique<FreedesktopTrash>();
}

} // namespace mendora::platform

#include "platform/Platform.h"

#include <cerrno>
#include <gio/gio.h>
#include <sys/stat.h>

namespace mendora::platform {

namespace {

// GIO's move to the freedesktop Trash, as file managers do it: the file and
// its .trashinfo go to the home trash ($XDG_DATA_HOME/Trash, made with its
// files/ and info/ when missing) when the file is on the home's volume, else
// to that volume's $topdir/.Trash/$uid or $topdir/.Trash-$uid. It never
// copies across volumes and never falls back to another folder: a file no
// trash takes stays where it is.
class FreedesktopTrash : public Trash {
public:
    std::string moveToTrash(const std::string &path) override {
        GFile *file = g_file_new_for_path(path.c_str());
        GError *error = nullptr;
        const gboolean moved = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (!moved) {
            std::string why = "no trash can take it";
            if (error && error->message && *error->message)
                why += std::string(": ") + error->message;
            g_clear_error(&error);
            return why;
        }
        // It is in a trash only if it is no longer where it was.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
            return "no trash can take it: the file is still there";
        return {};
    }
};

} // namespace

std::unique_ptr<Trash> makeNativeTrash() {
    return std::make_unique<FreedesktopTrash>();
}

} // namespace mendora::platform

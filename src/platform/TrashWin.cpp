#include "platform/Platform.h"
#include "system/FileErrors.h"
#include "system/TextWin.h"

#include <windows.h>

#include <shellapi.h>

namespace mendora::platform {

namespace {

// The shell's delete with undo: the file goes to the Recycle Bin of its
// drive, without a question or a progress window.
class RecycleBin : public Trash {
public:
    std::string moveToTrash(const std::string &path) override {
        // The shell wants the names ended by two zero characters.
        std::wstring from = wideText(path);
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        const int result = SHFileOperationW(&op);
        if (result == 0 && !op.fAnyOperationsAborted)
            return {};
        return "no trash can take it: " + systemErrorText(result ? result : ERROR_CANCELLED);
    }
};

} // namespace

std::unique_ptr<Trash> makeNativeTrash() {
    return std::make_unique<RecycleBin>();
}

} // namespace mendora::platform

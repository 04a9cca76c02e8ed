/*
 * Builds the messages carried by the error exceptions and turns system error numbers and
 * file-error codes into wording. fileErrorWords chooses, per error, whether the table text from
 * ioErrorText or the system's own text from systemErrorText describes it.
 */
#include "system/Errors.h"

#include <cerrno>

#include "system/FileErrors.h"

namespace mendora {

IoError::IoError(int code) : Error(ioErrorText(code)), code_(code) {}

FileOpenError::FileOpenError(const std::string &fullPath, const std::string &systemText)
    : Error("Cannot open file \"" + fullPath + "\". " + systemText) {}

FileCreateError::FileCreateError(const std::string &fullPath, const std::string &systemText)
    : Error("Cannot create file \"" + fullPath + "\". " + systemText) {}

StreamWriteError::StreamWriteError() : Error("Stream write error") {}

RegistryError::RegistryError(const std::string &valueName)
    : Error("Failed to set data for '" + valueName + "'") {}

std::string fileErrorWords(int systemError, const std::string &path) {
    // A folder or a pipe in place of a file: the table would say "File
    // access denied", which is not what keeps it from being read.
    if (systemError == kNotRegularFile)
        return systemErrorText(systemError);
#ifndef _WIN32
    if (systemError == EISDIR)
        return systemErrorText(systemError);
#endif
    // Only the five codes that tell why a file cannot be opened use the table's words;
    // IoReadBeyondEnd, IoInvalidNumericInput and any unmapped code fall back to the system's text.
    switch (const int code = ioCodeFromSystemError(systemError, path)) {
    case IoFileNotFound:
    case IoInvalidFilename:
    case IoTooManyOpenFiles:
    case IoAccessDenied:
    case IoDiskFull:
        return ioErrorText(code);
    default:
        return systemErrorText(systemError);
    }
}

std::string ioErrorText(int code) {
    switch (code) {
    case IoFileNotFound:
        return "File not found";
    case IoInvalidFilename:
        return "Invalid filename";
    case IoTooManyOpenFiles:
        return "Too many open files";
    case IoAccessDenied:
        return "File access denied";
    case IoReadBeyondEnd:
        return "Read beyond end of file";
    case IoDiskFull:
        return "Disk full";
    case IoInvalidNumericInput:
        return "Invalid numeric input";
    default:
        // Codes outside the table are shown by number: 32 gives "I/O error 32".
        return "I/O error " + std::to_string(code);
    }
}

} // namespace mendora

/*
 * Works out where the program and its settings live, turns the command line into absolute paths,
 * and supplies the help, version and identity texts and the window fonts. settingsFolderOf takes
 * the folder that programFolderOf gives. installFonts must run after the QApplication exists,
 * since it sets the application font.
 */
#include "app/UnitBasic.h"

#include "platform/Platform.h"
#include "qttext/QtText.h"
#include "system/Files.h"
#include "system/Version.h"

#include <QApplication>
#include <QFont>

namespace mendora {

// Both globals start empty and stay so until assigned; a file name joined to one of them before
// then gives a path relative to the working folder.
std::string programFolder;
std::string settingsFolder;

std::string programFolderOf(const std::string &executablePath) {
    // Keeps every character before the index that files::fileNameStart returns, so the result ends
    // where the file name begins.
    return executablePath.substr(0, files::fileNameStart(executablePath));
}

std::string settingsFolderOf(const std::string &programFolder) {
    // An empty program folder is tested as the working folder ".", yet it is returned empty, so
    // names joined to it stay relative to that folder.
    if (files::folderIsWritable(programFolder.empty() ? "." : programFolder))
        return programFolder;
    const std::string sep(1, files::kSeparator);
    // The fallback is built from the user configuration folder with one separator between parts. A
    // separator is added at the end on return so file names can be appended directly.
    const std::string folder = files::userConfigFolder() + sep + "Corvanta" + sep + "Mendora";
    // When it cannot be made, saving there fails with the usual message.
    files::makeFolders(folder);
    return folder + sep;
}

std::vector<std::string> commandLinePaths(const QStringList &arguments) {
    std::vector<std::string> paths;
    // Index 0 is the program itself, so it is skipped; empty arguments are dropped.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty())
            paths.push_back(files::absolutePath(nativePath(arguments[i])));
    return paths;
}

std::string programHelp() {
    return "Usage: mendora [OPTION]... [FILE|FOLDER]...\n"
           "Start Mendora Pro, which checks video, music and picture files and repairs\n"
           "damaged ones into verified copies. The files named are added to its list;\n"
           "of a folder, the media files below it, at any depth.\n"
           "\n"
           "Options:\n"
           "  -h, --help      print this help and exit\n"
           "      --version   print the version and exit\n"
           "Qt's own options (such as -platform) are taken as well.\n"
           "\n"
           "Settings:\n"
           "  option.ini (the Preferences) and Mendora.ini (the run counter) are kept in\n"
           "  the program folder when it may be written, as in a portable installation,\n"
           "  else in $XDG_CONFIG_HOME/Corvanta/Mendora/ (by default\n"
           "  ~/.config/Corvanta/Mendora/).\n";
}

std::string programVersion() {
    return std::string("mendora (Mendora Pro) ") + kVersion +
           "\n"
           "Copyright (C) 2026 the Mendora Pro developers.\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

ProductIdentity productIdentity() {
    // Companion names that begin with a separator are joined to the program
    // folder as they are, doubled separator included.
    const std::string sep(1, files::kSeparator);
    ProductIdentity id;
    id.AboutCaption = "About";
    id.CompanyName = "Corvanta";
    id.ProductName = "Mendora Pro";
    id.VersionNumber = kVersion;
    id.VersionText = "Version:" + id.VersionNumber;
    id.EditionText = "General";
    id.CopyrightYears = "2002-2003";
    id.CompanyFullName = "Corvanta Software, Inc.";
    id.HomepageUrl = "https://www.example.com/mendora/";
    id.SupportMail = "support@example.com";
    id.CatalogueFolder = "more" + sep;
    id.CounterFileName = sep + "Mendora.ini";
    id.HelpFileName = sep + "MendoraHelp.chm";
    id.MoreStartPage = 1;
    return id;
}

void installFonts() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Serif"), {QStringLiteral("Liberation Serif"),
                                                            QStringLiteral("DejaVu Serif")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"),
                                                               QStringLiteral("DejaVu Sans Mono")});
    // The font asks for the classic family by name, so the substitutions registered above pick the
    // first installed look-alike. Its size is fixed in pixels, not points.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    QApplication::setFont(font);
}

} // namespace mendora

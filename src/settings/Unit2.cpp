/*
 * Shows and stores, for each of three media kinds (video, music, image), how a damaged file is
 * handled: automatic disposal or a custom action, and for the fix action a mode and, except for
 * music, a fill colour. When the dialog is shown, it reads the stored choices through
 * loadFixOptions and mirrors them into radio buttons and combo boxes through the Page bundle. On
 * OK it writes them back, key by key, into the "option" section of the ini file. Radio clicks and
 * FollowEnablingRule keep the enabled state of the action buttons and fix settings in line with
 * the selections.
 */
#include "settings/Unit2.h"

#include "fixoptions/FixOptions.h"
#include "inistore/IniFiles32.h"
#include "platform/Platform.h"
#include "ui/ErrorGuard.h"
#include "ui/Forms.h"
#include "ui/LazyIcon.h"

namespace {

// Every key that Save writes lives in this one ini section.
const char *const kSection = "option";

// Applies one enabled state to a group; each Enable/Disable pair below passes the same list, so a
// group turns on and off together.
void SetEnabled(std::initializer_list<QWidget *> controls, bool enabled) {
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

// The selected item of a mode box; -1 when none (or typed text names none).
int ModeIndex(const QComboBox *box) {
    // When the current index still names the shown text, that index wins; an editable box whose
    // typed text no longer matches its item falls through to the search. Example: typed "Cut" with
    // item 2 reading "Cut" gives 2, while typed "cut" gives -1 because the match is
    // case-sensitive.
    const int index = box->currentIndex();
    if (index >= 0 && box->itemText(index) == box->currentText())
        return index;
    return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void SetModeIndex(QComboBox *box, int index) {
    // A stored index out of range clears the selection rather than failing: with five items, 7 or
    // -3 both become -1.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// The three pages differ only in their controls.
struct Page {
    // Field order matters: pages are built by aggregate initialisation in the order auto-dispose,
    // custom, fix, remove, ignore, so Video1 to Video5 (and the Music and Image radios alike) take
    // those roles.
    QRadioButton *autoDispose, *custom, *fix, *remove, *ignore;
    QComboBox *mode;
    mendora::ColorSwatch *color; // none on the Music page
    const char *key;             // "video", "music", "image"
};

// Handling 0 means auto-dispose and any other value means custom; action 0, 1 and 2 pick fix,
// remove and ignore. Enabled states are not touched here; LoadOptions applies them afterwards.
void Load(const mendora::fixoptions::KindChoice &choice, const Page &p) {
    if (choice.handling == 0)
        p.autoDispose->setChecked(true);
    else
        p.custom->setChecked(true);
    switch (choice.action) {
    case 0:
        p.fix->setChecked(true);
        break;
    case 1:
        p.remove->setChecked(true);
        break;
    case 2:
        p.ignore->setChecked(true);
        break;
    default: // the action selection stays as it was
        break;
    }
    SetModeIndex(p.mode, choice.mode);
    // Music has no swatch, so its stored colour is neither shown here nor written back by Save.
    if (p.color)
        p.color->setColor(choice.colour);
}

void Save(TIniFile32 &ini, const Page &p) {
    const std::string key = p.key;
    // Keys are the page key plus a digit: for video, video1 holds the handling (0 auto, 1 custom),
    // video2 the action, video3 the mode index and video4 the colour.
    ini.WriteInteger(kSection, key + "1", p.autoDispose->isChecked() ? 0 : 1);
    // Any state other than fix or remove, including no checked button at all, is written as 2, the
    // ignore value.
    ini.WriteInteger(kSection, key + "2", p.fix->isChecked() ? 0 : (p.remove->isChecked() ? 1 : 2));
    // -1 is written when no item matches, and SetModeIndex turns it back into no selection on the
    // next load.
    ini.WriteInteger(kSection, key + "3", ModeIndex(p.mode));
    if (p.color)
        ini.WriteInteger(kSection, key + "4", p.color->color());
}

} // namespace

TForm2 *Form2 = nullptr;

TForm2::TForm2(const std::string &settingsFolder, QWidget *parent) : QDialog(parent) {
    setupUi(this);
    mendora::fitTextControls(this);
    mendora::setFixedDialogFrame(this, {394, 308});
    setWindowIcon(mendora::lazyFileIcon(QStringLiteral(":/icons/big6.png")));

    using mendora::guardedSlot;
    // Every button's clicked signal goes to its handler wrapped by guardedSlot. Following the Page
    // order, the handlers ending in 1 disable the actions, those ending in 2 enable them, and 3 to
    // 5 switch the fix settings.
    const auto bind = [this](QAbstractButton *button, void (TForm2::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, guardedSlot(this, handler));
    };
    bind(Video1, &TForm2::Video1Click);
    bind(Video2, &TForm2::Video2Click);
    bind(Video3, &TForm2::Video3Click);
    bind(Video4, &TForm2::Video4Click);
    bind(Video5, &TForm2::Video5Click);
    bind(Music1, &TForm2::Music1Click);
    bind(Music2, &TForm2::Music2Click);
    bind(Music3, &TForm2::Music3Click);
    bind(Music4, &TForm2::Music4Click);
    bind(Music5, &TForm2::Music5Click);
    bind(Image1, &TForm2::Image1Click);
    bind(Image2, &TForm2::Image2Click);
    bind(Image3, &TForm2::Image3Click);
    bind(Image4, &TForm2::Image4Click);
    bind(Image5, &TForm2::Image5Click);
    bind(VideoButton, &TForm2::VideoButtonClick);
    bind(ImageButton, &TForm2::ImageButtonClick);
    bind(Button2, &TForm2::Button2Click);
    bind(Button3, &TForm2::Button3Click);

    // FormCreate stores the folder that OptionFile prefixes; nothing in the constructor reads or
    // writes the file.
    DescribeModes();
    FormCreate(settingsFolder);
}

// Each item of the mode boxes says what the mode does to a damaged file.
void TForm2::DescribeModes() {
    // Tool tips are set by item position, not by text. Picture boxes get Fill for item 0 and Crop
    // for every other item. The others get Rebuild, Skip damaged, Cut and Conceal for items 0 to
    // 3, and Re-encode for any later item, so reordering items in the form changes which tip each
    // shows.
    const auto describe = [](QComboBox *box, bool picture, const char *gap) {
        for (int i = 0; i < box->count(); ++i) {
            QString text;
            if (picture)
                text = i == 0 ? QStringLiteral("Fill: keeps every block of the picture that "
                                               "decodes, and gives the rest the fill colour")
                              : QStringLiteral("Crop: keeps only the rows before the first "
                                               "damage, the picture cut to them");
            else if (i == 0)
                text = QStringLiteral("Rebuild: keeps everything that can be read, and writes "
                                      "the index and the header fields anew");
            else if (i == 1)
                text = QStringLiteral("Skip damaged: leaves out the damaged stretches; video "
                                      "resumes at its next key frame");
            else if (i == 2)
                text = QStringLiteral("Cut: keeps only what comes before the first damage");
            else if (i == 3)
                text = QStringLiteral("Conceal: leaves out the damaged stretches and fills "
                                      "each gap with %1, so that length and sync stay")
                           .arg(QLatin1String(gap));
            else
                text = QStringLiteral("Re-encode: decodes everything, hiding errors as the "
                                      "decoders can, and encodes it anew");
            box->setItemData(i, text, Qt::ToolTipRole);
        }
    };
    // The gap text fills the %1 of the Conceal tip; the picture branch never uses it.
    describe(VideoMode, false, "pictures of the fill colour and silence");
    describe(MusicMode, false, "silence");
    describe(ImageMode, true, "");
}

void TForm2::FormCreate(const std::string &settingsFolder) {
    // OptionFile appends "option.ini" with no separator, so the folder given must already end in
    // one.
    SettingsFolder = settingsFolder;
}

int TForm2::Execute() {
    // Loading runs before exec, so the modal loop starts with the stored choices and the matching
    // enabled states.
    FormShow();
    return exec();
}

void TForm2::showEvent(QShowEvent *event) {
    // Centres on the owning top-level window's frame when that window is visible; a hidden or
    // missing owner centres the dialog on the screen area instead.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    mendora::centreWindowOn(this, owner && owner->isVisible() ? owner->frameGeometry()
                                                              : mendora::screenAreaFor(this));
    QDialog::showEvent(event);
}

void TForm2::FormShow() {
    LoadOptions();
    // The page is reset on each showing, so reopening starts on the first page whichever page was
    // last open.
    PageControl1->setCurrentIndex(0);
}

void TForm2::LoadOptions() {
    // The file is read once for all three pages; each Page lists its widgets in the same order
    // Save uses, so a field read here is written back under the same key.
    const mendora::fixoptions::FixOptions options =
        mendora::fixoptions::loadFixOptions(OptionFile());
    Load(options.video, {Video1, Video2, Video3, Video4, Video5, VideoMode, VideoColor, "video"});
    Load(options.music, {Music1, Music2, Music3, Music4, Music5, MusicMode, nullptr, "music"});
    Load(options.image, {Image1, Image2, Image3, Image4, Image5, ImageMode, ImageColor, "image"});
    // The enabled states follow the selections now shown.
    FollowEnablingRule(Video1, Video3, &TForm2::EnableVideoActions, &TForm2::DisableVideoActions,
                       &TForm2::EnableVideoFixSettings, &TForm2::DisableVideoFixSettings);
    FollowEnablingRule(Music1, Music3, &TForm2::EnableMusicActions, &TForm2::DisableMusicActions,
                       &TForm2::EnableMusicFixSettings, &TForm2::DisableMusicFixSettings);
    FollowEnablingRule(Image1, Image3, &TForm2::EnableImageActions, &TForm2::DisableImageActions,
                       &TForm2::EnableImageFixSettings, &TForm2::DisableImageFixSettings);
}

// Actions only with "Custom"; fix settings only with "Custom" and "Fix".
void TForm2::FollowEnablingRule(const QRadioButton *autoDispose, const QRadioButton *fix,
                                Operation enableActions, Operation disableActions,
                                Operation enableFixSettings, Operation disableFixSettings) {
    // Example: Custom with Remove checked enables the three action radios, then disables the fix
    // settings. Auto-dispose disables the actions, and each Disable...Actions also disables its
    // fix settings, so the early return needs no second call.
    if (autoDispose->isChecked()) {
        (this->*disableActions)();
        return;
    }
    (this->*enableActions)();
    (this->*(fix->isChecked() ? enableFixSettings : disableFixSettings))();
}

void TForm2::SaveOptions() {
    TIniFile32 ini(OptionFile());
    // The ini object is opened on the same path LoadOptions reads; each Save puts three or four
    // integers into it.
    Save(ini, {Video1, Video2, Video3, Video4, Video5, VideoMode, VideoColor, "video"});
    Save(ini, {Music1, Music2, Music3, Music4, Music5, MusicMode, nullptr, "music"});
    Save(ini, {Image1, Image2, Image3, Image4, Image5, ImageMode, ImageColor, "image"});
}

void TForm2::EnableVideoActions() {
    SetEnabled({Video3, Video4, Video5}, true);
}
void TForm2::DisableVideoActions() {
    SetEnabled({Video3, Video4, Video5}, false);
    // Turning the actions off also turns the fix settings off, so choosing Auto-dispose greys out
    // everything below it.
    DisableVideoFixSettings();
}
void TForm2::EnableVideoFixSettings() {
    SetEnabled({VideoLabel1, VideoMode, VideoLabel2, VideoColor, VideoButton}, true);
}
void TForm2::DisableVideoFixSettings() {
    SetEnabled({VideoLabel1, VideoMode, VideoLabel2, VideoColor, VideoButton}, false);
}

void TForm2::EnableMusicActions() {
    SetEnabled({Music3, Music4, Music5}, true);
}
void TForm2::DisableMusicActions() {
    SetEnabled({Music3, Music4, Music5}, false);
    DisableMusicFixSettings();
}
void TForm2::EnableMusicFixSettings() {
    SetEnabled({MusicLabel1, MusicMode}, true);
}
void TForm2::DisableMusicFixSettings() {
    SetEnabled({MusicLabel1, MusicMode}, false);
}

void TForm2::EnableImageActions() {
    SetEnabled({Image3, Image4, Image5}, true);
}
void TForm2::DisableImageActions() {
    SetEnabled({Image3, Image4, Image5}, false);
    DisableImageFixSettings();
}
void TForm2::EnableImageFixSettings() {
    SetEnabled({ImageLabel1, ImageMode, ImageLabel2, ImageColor, ImageButton}, true);
}
void TForm2::DisableImageFixSettings() {
    SetEnabled({ImageLabel1, ImageMode, ImageLabel2, ImageColor, ImageButton}, false);
}

void TForm2::Video1Click() {
    DisableVideoActions();
}
void TForm2::Video2Click() {
    // Returning to Custom re-enables the fix settings only when Fix is still the selected action;
    // otherwise they keep their current state.
    EnableVideoActions();
    if (Video3->isChecked())
        EnableVideoFixSettings();
}
void TForm2::Video3Click() {
    EnableVideoFixSettings();
}
void TForm2::Video4Click() {
    DisableVideoFixSettings();
}
void TForm2::Video5Click() {
    DisableVideoFixSettings();
}

void TForm2::Music1Click() {
    DisableMusicActions();
}
void TForm2::Music2Click() {
    EnableMusicActions();
    if (Music3->isChecked())
        EnableMusicFixSettings();
}
void TForm2::Music3Click() {
    EnableMusicFixSettings();
}
void TForm2::Music4Click() {
    DisableMusicFixSettings();
}
void TForm2::Music5Click() {
    DisableMusicFixSettings();
}

void TForm2::Image1Click() {
    DisableImageActions();
}
void TForm2::Image2Click() {
    EnableImageActions();
    if (Image3->isChecked())
        EnableImageFixSettings();
}
void TForm2::Image3Click() {
    EnableImageFixSettings();
}
void TForm2::Image4Click() {
    DisableImageFixSettings();
}
void TForm2::Image5Click() {
    DisableImageFixSettings();
}

void TForm2::VideoButtonClick() {
    // The current colour seeds the picker; an empty result leaves the swatch as it was.
    if (const auto chosen = mendora::platform::dialogs().pickColor(this, VideoColor->color()))
        VideoColor->setColor(*chosen);
}

void TForm2::ImageButtonClick() {
    if (const auto chosen = mendora::platform::dialogs().pickColor(this, ImageColor->color()))
        ImageColor->setColor(*chosen);
}

void TForm2::Button2Click() {
    // accept runs only after SaveOptions returns, so an exception from saving leaves the dialog
    // open with the choices still shown.
    SaveOptions();
    accept();
}

void TForm2::Button3Click() {
    // Nothing is written on cancel; the next showing reloads the stored choices, discarding the
    // edits.
    reject();
}

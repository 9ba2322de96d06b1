// The asset pack's files for the root area: the fonts of every font row,
// the frame forms, the marked-up text's bullet, the message-box pictures,
// the system cursors and the root frame's texts (see assetpack.h).
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "tests/support/sample_font.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_root.h"
#include "vx/const/const.h"

namespace assetpack {

namespace {

// The sample font's one line height.
constexpr uint32_t FONT_HEIGHT = 12;

// A picture drawn by code: ARGB pixels, top row first.
struct Picture {
    uint32_t width, height;
    std::vector<uint32_t> pixels;
    Picture(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), pixels((size_t)w * h, fill) {}
    void Set(int x, int y, uint32_t argb) {
        if (x >= 0 && y >= 0 && (uint32_t)x < width && (uint32_t)y < height)
            pixels[(size_t)y * width + (uint32_t)x] = argb;
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t argb) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, argb);
    }
    // A filled disc with a dark rim, centred in the cell at {ox, oy}.
    void Disc(int ox, int oy, float cx, float cy, float r, uint32_t argb) {
        for (int y = 0; y < (int)height; ++y)
            for (int x = 0; x < (int)width; ++x) {
                const float d = std::hypot(x + 0.5f - (ox + cx), y + 0.5f - (oy + cy));
                if (d <= r)
                    Set(x, y, d > r - 2 ? 0xFF202020 : argb);
            }
    }
    void Add(const Sink& sink, uint32_t fileId) const { AddImage(sink, fileId, width, height, pixels.data()); }
};

// Every font file the compiled-in font rows name, with the character range
// of its slot; each file holds the range's glyphs from the sample font.
void AddFonts(const Sink& sink) {
    const ConstCharRange* ranges = ConstFontGetCharRanges();
    std::map<uint32_t, fontw::Bytes> bySlot;
    std::map<uint32_t, bool> written;
    for (u32 row = 0; row < CONST_FONTS; ++row) {
        const ConstFont* font = ConstFontGet(row);
        for (u32 slot = 0; slot < CONST_FONT_FILES; ++slot) {
            if (!font->file[slot])
                continue;
            const uint32_t fileId = ExtractArchiveFileId(font->file[slot]);
            if (!fileId || written[fileId])
                continue;
            written[fileId] = true;
            fontw::Bytes& bytes = bySlot[slot];
            if (bytes.empty()) {
                const uint32_t term = std::min<uint32_t>(ranges[slot].last + 1, ranges[slot].first + ROOT_FONT_FILE_GLYPHS);
                bytes = fontw::SampleRangeFile(ranges[slot].first, term, FONT_HEIGHT);
                if (bytes.empty()) {
                    std::fprintf(stderr, "assetpack: the sample font has no glyphs of %u rows\n", FONT_HEIGHT);
                    return;
                }
            }
            sink.add(sink.ctx, fileId, bytes.data(), (uint32_t)bytes.size());
        }
    }
}

// The game view's forms: its entry's, the one a floating window sets, the
// device's full-screen and windowed modes' and the pop-ups'. Each places the
// view's pop-ups (the error text centred in the upper middle, the developer
// text, the book, the redirect tip, the unlock notice, the animation
// monitor and the split dialogs); the heads-up display places itself from
// the player's window preferences, so no form names its frames.
#define GAME_VIEW_POPUPS                                                                           \
    "DefSize = 800, 600\r\n"                                                                       \
    "TxtError = 100, 130, 600, 40, LRT\r\n"                                                        \
    "DevText = 200, 150, 400, 300\r\n"                                                             \
    "Book = 150, 80, 500, 440\r\n"                                                                 \
    "DlgRedirect = 250, 200, 300, 120\r\n"                                                         \
    "UnlockBlurb = 250, 60, 300, 80, T\r\n"                                                        \
    "AnimMonitor = 8, 8, 300, 200, LT\r\n"                                                         \
    "GmGoldSplit = 250, 225, 300, 150\r\n"                                                         \
    "GmItemSplit = 250, 225, 300, 150\r\n"
#define GAME_VIEW_FORMS                                                                            \
    "\r\n[GmView]\r\n" GAME_VIEW_POPUPS "\r\n[GmView-Dialog]\r\n" GAME_VIEW_POPUPS                    \
    "\r\n[GmView-FullScreen]\r\n" GAME_VIEW_POPUPS "\r\n[GmView-Windowed]\r\n" GAME_VIEW_POPUPS       \
    "\r\n[GmView-Popup]\r\n" GAME_VIEW_POPUPS "\r\n[GmView-Trade]\r\n" GAME_VIEW_POPUPS              \
    "\r\n[GmView-Trade-Prompt]\r\n" GAME_VIEW_POPUPS

// The chat window's forms: the tabs and the filter boxes (two rows of
// three) along its top, the log filling the middle, the open/close button
// and the entry line along its bottom; on the whisper tab the name line
// comes first in that row.
#define CHAT_FORM_TOP                                                                              \
    "DefSize = 264, 200\r\n"                                                                       \
    "Tabs = 0, 0, 264, 20, LRT\r\n"                                                                \
    "Filters = 0, 21, 264, 36, LRT\r\n"                                                            \
    "Log = 0, 58, 264, 116, LRTB\r\n"                                                              \
    "BtnStateSwitch = 0, 176, 30, 24, LB\r\n"
#define CHAT_FORMS                                                                                 \
    "\r\n[GmChat]\r\n" CHAT_FORM_TOP "EditMessage = 32, 177, 232, 22, LRB\r\n"                     \
    "EditName = 32, 177, 86, 22, LB\r\n"                                                           \
    "\r\n[GmChat-MessageOnly]\r\n" CHAT_FORM_TOP "EditMessage = 32, 177, 232, 22, LRB\r\n"         \
    "EditName = 32, 177, 86, 22, LB\r\n"                                                           \
    "\r\n[GmChat-NameAndMessage]\r\n" CHAT_FORM_TOP "EditName = 32, 177, 86, 22, LB\r\n"           \
    "EditMessage = 120, 177, 144, 22, LRB\r\n"

// Character creation's forms, drawn for 800 x 600: one per state placing
// that state's pages under the state bar and the title, with the back and
// next buttons in the bottom corners (cancel in the first state, create in
// the last); the doll's download indicator sits at the bottom middle. The
// name page sits high enough that the name's rules, listed under its entry,
// end above the doll. The body scale's label sits at the top right; its
// slider and the slider's marker take their sizes from the form and are
// placed beside the figure's head by the page.
#define CHAR_CREATE_BAR                                                                            \
    "DefSize = 800, 600\r\n"                                                                       \
    "State = 100, 8, 600, 40, LRT\r\n"                                                             \
    "StateTitle = 150, 52, 500, 32, LRT\r\n"
#define CHAR_CREATE_DOLL "Doll = 250, 500, 300, 40, B\r\n"
// The creation pages' own forms: the chapter and profession cards across
// the page (the profession's name and description under its cards, the
// advertisement over the chapter cards), the appearance picker's label
// along its top (the pickers and their previews place themselves), and the
// colour page's five slots down the left, each a label over its picker:
// the item's picture with the dye colours beside it, the helmet's switch
// under them.
#define CHAR_CREATE_COLOR_SLOTS                                                                    \
    "DefSize = 240, 460\r\n"                                                                       \
    "HeadLabel = 0, 0, 240, 18, LT\r\nHead = 0, 18, 240, 70, LT\r\n"                                  \
    "TorsoLabel = 0, 92, 240, 18, LT\r\nTorso = 0, 110, 240, 70, LT\r\n"                              \
    "LegsLabel = 0, 184, 240, 18, LT\r\nLegs = 0, 202, 240, 70, LT\r\n"                               \
    "HandsLabel = 0, 276, 240, 18, LT\r\nHands = 0, 294, 240, 70, LT\r\n"                             \
    "FeetLabel = 0, 368, 240, 18, LT\r\nFeet = 0, 386, 240, 70, LT\r\n"
#define CHAR_CREATE_PAGE_FORMS                                                                     \
    "\r\n[CharCreate-Chapter]\r\n"                                                                \
    "DefSize = 800, 450\r\n"                                                                       \
    "Cards = 0, 0, 800, 450, LRTB\r\n"                                                             \
    "Advertisement = 200, 60, 400, 330\r\n"                                                        \
    "\r\n[CharCreate-Advertisement]\r\n"                                                          \
    "DefSize = 400, 330\r\n"                                                                       \
    "Picture = 72, 8, 256, 256, T\r\n"                                                             \
    "ComingSoon = 16, 270, 368, 20, LRB\r\n"                                                       \
    "Url = 16, 270, 368, 20, LRB\r\n"                                                              \
    "Ok = 140, 296, 120, 28, B\r\n"                                                                \
    "\r\n[CharCreate-Profession]\r\n"                                                             \
    "DefSize = 800, 450\r\n"                                                                       \
    "Cards = 0, 0, 800, 340, LRTB\r\n"                                                             \
    "Name = 150, 350, 500, 24, LRB\r\n"                                                            \
    "Description = 100, 380, 600, 60, LRB\r\n"                                                     \
    "\r\n[CharCreate-AppearanceGroup]\r\n"                                                        \
    "DefSize = 800, 460\r\n"                                                                       \
    "\r\n[CharCreate-AppearancePick]\r\n"                                                         \
    "DefSize = 308, 173\r\n"                                                                       \
    "Label = 8, 2, 292, 20, LRT\r\n"                                                               \
    "\r\n[CharCreate-ItemColorGroup]\r\n" CHAR_CREATE_COLOR_SLOTS                                 \
    "\r\n[CharCreate-ItemColorGroupNoHelmColor]\r\n" CHAR_CREATE_COLOR_SLOTS                      \
    "\r\n[CharCreate-ItemColorPick]\r\n"                                                          \
    "DefSize = 240, 70\r\n"                                                                        \
    "ItemIcon = 4, 4, 44, 44, LT\r\n"                                                              \
    "Colors = 56, 4, 180, 44, LRT\r\n"                                                             \
    "\r\n[CharCreate-ItemColorPickHead]\r\n"                                                      \
    "DefSize = 240, 70\r\n"                                                                        \
    "ItemIcon = 4, 4, 44, 44, LT\r\n"                                                              \
    "Colors = 56, 4, 180, 44, LRT\r\n"                                                             \
    "ShowHead = 56, 50, 180, 18, LT\r\n"                                                           \
    "\r\n[CharCreate-ItemColorNoHelmColor]\r\n"                                                   \
    "DefSize = 240, 70\r\n"                                                                        \
    "ItemIcon = 4, 4, 44, 44, LT\r\n"                                                              \
    "ShowHead = 56, 4, 180, 18, LT\r\n"
#define CHAR_CREATE_FORMS                                                                          \
    "\r\n[CharCreate-StateChapterSelection]\r\n" CHAR_CREATE_BAR                                  \
    "Chapter = 0, 90, 800, 450, LRTB\r\n"                                                          \
    "StateCancel = 24, 552, 130, 28, LB\r\n"                                                       \
    "StateNext = 646, 552, 130, 28, RB\r\n"                                                        \
    "\r\n[CharCreate-StateProfession]\r\n" CHAR_CREATE_BAR                                        \
    "Profession = 0, 90, 800, 450, LRTB\r\n"                                                       \
    "StatePrev = 24, 552, 130, 28, LB\r\n"                                                         \
    "StateNext = 646, 552, 130, 28, RB\r\n"                                                        \
    "\r\n[CharCreate-StateSex]\r\n" CHAR_CREATE_BAR                                               \
    "Sex = 0, 90, 800, 450, LRTB\r\n"                                                              \
    "StatePrev = 24, 552, 130, 28, LB\r\n"                                                         \
    "StateNext = 646, 552, 130, 28, RB\r\n"                                                        \
    "\r\n[CharCreate-StateAppearance]\r\n" CHAR_CREATE_BAR CHAR_CREATE_DOLL                        \
    "Appearance = 0, 84, 800, 460, LRTB\r\n"                                                       \
    "StatePrev = 24, 552, 130, 28, LB\r\n"                                                         \
    "StateNext = 646, 552, 130, 28, RB\r\n"                                                        \
    "\r\n[CharCreate-StateBody]\r\n" CHAR_CREATE_BAR CHAR_CREATE_DOLL                              \
    "BodyScale = 0, 84, 800, 460, LRTB\r\n"                                                        \
    "ItemColor = 16, 84, 240, 460, LTB\r\n"                                                        \
    "StatePrev = 24, 552, 130, 28, LB\r\n"                                                         \
    "StateNext = 646, 552, 130, 28, RB\r\n"                                                        \
    "\r\n[CharCreate-StateName]\r\n" CHAR_CREATE_BAR CHAR_CREATE_DOLL                              \
    "Name = 250, 240, 300, 56, B\r\n"                                                              \
    "CameraHelp = 560, 90, 224, 120, RT\r\n"                                                       \
    "StatePrev = 24, 552, 130, 28, LB\r\n"                                                         \
    "StateCreate = 646, 552, 130, 28, RB\r\n"                                                      \
    "\r\n[CharCreate-AppearanceBodyScale]\r\n"                                                    \
    "DefSize = 800, 460\r\n"                                                                       \
    "Label = 560, 16, 224, 20, RT\r\n"                                                             \
    "ScaleSlider = 0, 0, 32, 180, LT\r\n"                                                          \
    "SliderMarker = 0, 0, 16, 16, LT\r\n" CHAR_CREATE_PAGE_FORMS

// The forms of the screen and the root frame, drawn for 800 x 600: the root
// fills the screen, the game frame fills the root, the window buttons sit in
// the top right corner. On the select screen the pregame's camera shows the
// chosen character whole, its middle at the screen's middle and its head in
// the upper part: the selector's card bar runs along the bottom, over the
// legs, and the info panel and the drop lists stand beside the head. The
// info panel ends 36 above the sort control: its background reaches that far
// below it.
const char FORMS[] = "[SCREEN]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Root = 0, 0, 800, 600, LRTB\r\n"
                     "\r\n"
                     "[UiRoot]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Game = 0, 0, 800, 600, LRTB\r\n"
                     "BtnMin = 722, 4, 22, 20, RT\r\n"
                     "BtnRestore = 748, 4, 22, 20, RT\r\n"
                     "BtnExit = 774, 4, 22, 20, RT\r\n"
                     "RatingKorea = 272, 236, 256, 128\r\n"
                     "\r\n"
                     "[UiPregame]\r\n"
                     "DefSize = 800, 600\r\n"
                     "CharType = 0, 0, 800, 600, LRTB\r\n"

                     "DnStat = 8, 8, 220, 40, LT\r\n"
                     "\r\n"
                     "[CharCreate-PvpPvm]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Title = 150, 14, 500, 36, LRT\r\n"
                     "Cards = 0, 64, 800, 440, LRTB\r\n"
                     "TxtPvmRestrict = 100, 500, 600, 32, LRB\r\n"
                     "TxtPvpRestrict = 100, 500, 600, 32, LRB\r\n"
                     "Back = 24, 548, 140, 32, LB\r\n"
                     "Next = 636, 548, 140, 32, RB\r\n"
                     "\r\n"
                     "[UiCharSelect]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Title = 150, 14, 500, 36, LRT\r\n"
                     "Info = 8, 64, 280, 114, LT\r\n"
                     "Sort = 8, 214, 280, 24, LT\r\n"
                     "StatusOverride = 624, 64, 160, 24, RT\r\n"
                     "Purchase = 584, 100, 200, 180, RT\r\n"
                     "Selector = 0, 290, 800, 256, LRB\r\n"
                     "SlotCount = 300, 516, 200, 20, B\r\n"
                     "Logout = 16, 556, 110, 28, LB\r\n"
                     "EditAcct = 134, 556, 110, 28, LB\r\n"
                     "CharDelete = 252, 556, 110, 28, LB\r\n"
                     "CharRename = 370, 556, 110, 28, LB\r\n"
                     "CharCreate = 528, 556, 120, 28, RB\r\n"
                     "CharCreateNoChar = 528, 556, 120, 28, RB\r\n"
                     "Play = 664, 556, 120, 28, RB\r\n"
                     "PlayNoChar = 664, 556, 120, 28, RB\r\n"
                     "\r\n"
                     "[ActFrLogin]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Motd = 16, 156, 360, 380, LTB\r\n"
                     "Login = 472, 150, 312, 362, RT\r\n"
                     "Eula = 190, 180, 420, 240\r\n"
                     "MatrixCard = 180, 156, 440, 340\r\n"
                     "Rename = 220, 180, 360, 240\r\n"
                     "ValidationError = 220, 200, 360, 200\r\n"
                     "ChooseAccount = 250, 200, 300, 200\r\n"
                     "BottomBar = 0, 544, 800, 56, LRB\r\n"
                     "HideUi = 16, 558, 170, 28, LB\r\n"
                     "OptionsBtn = 664, 558, 120, 28, RB\r\n"
                     "RatingKoreaReason = 596, 16, 188, 112, RT\r\n"
                     "RatingKorea = 608, 28, 164, 64, RT\r\n"
                     "RatingKoreaTxt = 600, 96, 180, 24, RT\r\n"
                     "\r\n"
                     "[Motd]\r\n"
                     "DefSize = 380, 300\r\n"
                     "Announce = 16, 10, 348, 24, LRT\r\n"
                     "List = 8, 40, 364, 252, LRTB\r\n"
                     "\r\n"
                     "[ActDlgLogin]\r\n"
                     "DefSize = 320, 362\r\n"
                     "TxtTerritory = 16, 12, 100, 20, LT\r\n"
                     "DrpTerritory = 120, 10, 184, 24, LRT\r\n"
                     "Login = 16, 40, 288, 200, LRT\r\n"
                     "BtnLogin = 100, 246, 120, 28, T\r\n"
                     "BtnCreate = 16, 282, 288, 18, LRT\r\n"
                     "BtnForgot = 16, 300, 288, 18, LRT\r\n"
                     "UrlSupport = 16, 318, 288, 18, LRT\r\n"
                     "BtnNetDiag = 16, 336, 288, 18, LRT\r\n"
                     "\r\n"
                     "[ActDlgAuth]\r\n"
                     "DefSize = 320, 330\r\n"
                     "TxtTitle = 16, 12, 288, 24, LRT\r\n"
                     "CtlLogin = 16, 42, 288, 230, LRT\r\n"
                     "BtnLogin = 40, 284, 110, 28, LB\r\n"
                     "BtnCancel = 170, 284, 110, 28, RB\r\n"
                     "\r\n"
                     "[ActDlgEula]\r\n"
                     "DefSize = 480, 400\r\n"
                     "TxtTitle = 16, 10, 448, 24, LRT\r\n"
                     "TxtEula = 16, 40, 448, 304, LRTB\r\n"
                     "BtnAccept = 244, 356, 100, 28, RB\r\n"
                     "BtnDecline = 364, 356, 100, 28, RB\r\n"
                     "\r\n"
                     "[ActCtlChangeEmail]\r\n"
                     "DefSize = 400, 240\r\n"
                     "TxtTitle = 16, 10, 368, 40, LRT\r\n"
                     "TxtEmail1 = 16, 64, 140, 20, LT\r\n"
                     "EditEmail1 = 160, 60, 224, 24, LRT\r\n"
                     "TxtEmail2 = 16, 100, 140, 20, LT\r\n"
                     "EditEmail2 = 160, 96, 224, 24, LRT\r\n"
                     "TxtPass = 16, 136, 140, 20, LT\r\n"
                     "EditPass = 160, 132, 224, 24, LRT\r\n"
                     "BtnSubmit = 164, 196, 100, 28, RB\r\n"
                     "BtnCancel = 284, 196, 100, 28, RB\r\n"
                     "\r\n"
                     "[ActCreate-Base]\r\n"
                     "DefSize = 800, 600\r\n"
                     "BottomBar = 0, 560, 800, 40, LRB\r\n"
                     "TopBarText = 200, 4, 400, 28, T\r\n"
                     "Login = 180, 150, 440, 280\r\n"
                     "Email = 180, 150, 440, 280\r\n"
                     "BtnCancel = 16, 566, 130, 28, LB\r\n"
                     "BtnPrev = 16, 566, 130, 28, LB\r\n"
                     "BtnNext = 654, 566, 130, 28, RB\r\n"
                     "BtnCreate = 654, 566, 130, 28, RB\r\n"
                     "\r\n"
                     "[ActCreate-CreateLogin]\r\n"
                     "DefSize = 440, 280\r\n"
                     "BorderCreate = 0, 0, 440, 280, LRTB\r\n"
                     "ImgBanner = 0, 10, 440, 55, LRT\r\n"
                     "Header = 12, 80, 416, 24, LRT\r\n"
                     "BtnCreate = 12, 116, 240, 28, LT\r\n"
                     "\r\n"
                     "[ActCrEmail]\r\n"
                     "DefSize = 440, 280\r\n"
                     "Border = 0, 0, 440, 280, LRTB\r\n"
                     "EmailExplain = 12, 8, 416, 30, LRT\r\n"
                     "EmailPolicyText = 12, 38, 416, 16, LRT\r\n"
                     "EmailText = 12, 54, 196, 16, LT\r\n"
                     "EmailEdit = 12, 70, 196, 22, LT\r\n"
                     "ErrorEmailImg = 212, 66, 32, 32, LT\r\n"
                     "ErrorEmail = 248, 68, 184, 30, LT\r\n"
                     "EmailVerifyText = 12, 104, 196, 16, LT\r\n"
                     "EmailVerifyEdit = 12, 120, 196, 22, LT\r\n"
                     "ErrorEmailVerifyImg = 212, 116, 32, 32, LT\r\n"
                     "ErrorEmailVerify = 248, 118, 184, 30, LT\r\n"
                     "PasswordText = 12, 154, 196, 16, LT\r\n"
                     "PasswordEdit = 12, 170, 196, 22, LT\r\n"
                     "ErrorPasswordImg = 212, 166, 32, 32, LT\r\n"
                     "ErrorPassword = 248, 168, 184, 30, LT\r\n"
                     "PasswordVerifyText = 12, 204, 196, 16, LT\r\n"
                     "PasswordVerifyEdit = 12, 220, 196, 22, LT\r\n"
                     "ErrorPasswordVerifyImg = 212, 216, 32, 32, LT\r\n"
                     "ErrorPasswordVerify = 248, 218, 184, 30, LT\r\n"
                     "\r\n"
                     "[ActEdit-Base]\r\n"
                     "DefSize = 800, 600\r\n"
                     "BottomBar = 0, 560, 800, 40, LRB\r\n"
                     "TopBarText = 200, 4, 400, 28, T\r\n"
                     "AccountEditWeb = 180, 150, 440, 280\r\n"
                     "Address = 180, 150, 440, 280\r\n"
                     "Email = 180, 150, 440, 280\r\n"
                     "Password = 180, 150, 440, 280\r\n"
                     "PasswordReset = 180, 150, 440, 280\r\n"
                     "BtnCancel = 16, 566, 130, 28, LB\r\n"
                     "BtnPrev = 16, 566, 130, 28, LB\r\n"
                     "BtnNext = 654, 566, 130, 28, RB\r\n"
                     "BtnChange = 654, 566, 130, 28, RB\r\n"
                     "BtnReset = 654, 566, 130, 28, RB\r\n"
                     "\r\n"
                     "\r\n"
                     "[ActEdit-TypeDefault]\r\n"
                     "DefSize = 800, 600\r\n"
                     "BottomBar = 0, 560, 800, 40, LRB\r\n"
                     "TopBarText = 200, 4, 400, 28, T\r\n"
                     "TypeExplainText = 180, 150, 440, 40\r\n"
                     "TypeAccountNameBtn = 200, 200, 240, 28\r\n"
                     "TypePasswordBtn = 200, 236, 240, 28\r\n"
                     "TypeAddressBtn = 200, 272, 240, 28\r\n"
                     "WendleExplain = 180, 320, 440, 60\r\n"
                     "BtnNext = 654, 566, 130, 28, RB\r\n"
                     "\r\n"
                     "[ActEdit-TypeBraskCoin]\r\n"
                     "DefSize = 800, 600\r\n"
                     "BottomBar = 0, 560, 800, 40, LRB\r\n"
                     "TopBarText = 200, 4, 400, 28, T\r\n"
                     "TypeExplainText = 180, 150, 440, 40\r\n"
                     "TypePasswordBtn = 200, 236, 240, 28\r\n"
                     "TypeAddressBtn = 200, 272, 240, 28\r\n"
                     "WendleExplain = 180, 320, 440, 60\r\n"
                     "BtnNext = 654, 566, 130, 28, RB\r\n"
                     "\r\n"
                     "[ActEdit-TypeWendle]\r\n"
                     "DefSize = 800, 600\r\n"
                     "BottomBar = 0, 560, 800, 40, LRB\r\n"
                     "TopBarText = 200, 4, 400, 28, T\r\n"
                     "TypeExplainText = 180, 150, 440, 40\r\n"
                     "TypePasswordBtn = 200, 236, 240, 28\r\n"
                     "TypeAddressBtn = 200, 272, 240, 28\r\n"
                     "WendleExplain = 180, 320, 440, 60\r\n"
                     "BtnNext = 654, 566, 130, 28, RB\r\n"
                     "\r\n"
                     "[ActEditWeb]\r\n"
                     "DefSize = 440, 280\r\n"
                     "Title = 20, 40, 400, 60, LRT\r\n"
                     "BtnOk = 155, 230, 130, 28, B\r\n"
                     "\r\n"
                     "[ActCrAddress]\r\n"
                     "DefSize = 440, 280\r\n"
                     "Border = 0, 0, 440, 280, LRTB\r\n"
                     "AddressExplainText = 12, 6, 416, 28, LRT\r\n"
                     "NameFirstText = 12, 38, 130, 16, LT\r\n"
                     "NameFirstEdit = 150, 36, 200, 22, LT\r\n"
                     "NameLastText = 12, 68, 130, 16, LT\r\n"
                     "NameLastEdit = 150, 66, 200, 22, LT\r\n"
                     "Address1Text = 12, 98, 130, 16, LT\r\n"
                     "Address1Edit = 150, 96, 200, 22, LT\r\n"
                     "Address2Text = 12, 128, 130, 16, LT\r\n"
                     "Address2Edit = 150, 126, 200, 22, LT\r\n"
                     "CityText = 12, 158, 130, 16, LT\r\n"
                     "CityEdit = 150, 156, 200, 22, LT\r\n"
                     "PostalText = 12, 188, 130, 16, LT\r\n"
                     "PostalEdit = 150, 186, 200, 22, LT\r\n"
                     "CountryText = 12, 218, 130, 16, LT\r\n"
                     "CountryDroplist = 150, 216, 200, 22, LT\r\n"
                     "ErrorAddressImg = 360, 36, 32, 32, LT\r\n"
                     "ErrorAddress = 12, 248, 416, 28, LRT\r\n"
                     GAME_VIEW_FORMS CHAR_CREATE_FORMS CHAT_FORMS;

// The marked-up text's list bullet: a gold diamond.
void AddBullet(const Sink& sink) {
    Picture p(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (std::abs(x - 8) + std::abs(y - 8) <= 5)
                p.Set(x, y, std::abs(x - 8) + std::abs(y - 8) == 5 ? 0xFF604010 : 0xFFE0B040);
    p.Add(sink, ROOT_FILE_MARKUP_BULLET);
}

// The shared pictures of the message boxes and the reconnect dialog, 64 x 64
// each: 0 information (a blue disc with an "i"), 1 reconnect (a green disc
// with a white ring and an arrow head), 2 warning (a yellow triangle with
// "!"), 3 error (a red disc with a cross).
void AddMessageImages(const Sink& sink) {
    Picture p(256, 64);
    // Information.
    p.Disc(0, 0, 32, 32, 26, 0xFF3060C0);
    p.Fill(29, 16, 35, 22, 0xFFFFFFFF);
    p.Fill(29, 26, 35, 48, 0xFFFFFFFF);
    // Reconnect: a ring with a gap at the top right, the arrow head over it.
    p.Disc(64, 0, 32, 32, 26, 0xFF2E7D32);
    for (int y = 0; y < 64; ++y)
        for (int x = 64; x < 128; ++x) {
            const float d = std::hypot(x + 0.5f - 96, y + 0.5f - 32);
            if (d <= 18 && d >= 13 && !(x >= 96 && y < 32))
                p.Set(x, y, 0xFFFFFFFF);
        }
    for (int i = 0; i < 9; ++i)
        p.Fill(105 - i, 14 + i, 115 + i, 15 + i, 0xFFFFFFFF);
    // Warning.
    for (int y = 8; y < 58; ++y) {
        const int half = (y - 8) * 28 / 50;
        for (int x = 160 - half; x <= 160 + half; ++x)
            p.Set(x, y, (x == 160 - half || x == 160 + half || y == 57) ? 0xFF202020 : 0xFFE8C020);
    }
    p.Fill(157, 24, 163, 44, 0xFF202020);
    p.Fill(157, 48, 163, 54, 0xFF202020);
    // Error.
    p.Disc(192, 0, 32, 32, 26, 0xFFC03030);
    for (int t = -12; t <= 12; ++t)
        for (int w = -2; w <= 2; ++w) {
            p.Set(224 + t + w, 32 + t, 0xFFFFFFFF);
            p.Set(224 + t + w, 32 - t, 0xFFFFFFFF);
        }
    p.Add(sink, ROOT_FILE_MESSAGE_IMAGES);
}

// The system cursors, 32 x 32: an arrow with its tip at the top left, a
// pointing hand (a narrow arrow) with its tip at {8, 0}, and four sizing
// cursors centred at {16, 16}: horizontal, vertical and the two diagonals.
void AddCursors(const Sink& sink) {
    const uint32_t edge = 0xFF000000, body = 0xFFFFFFFF;
    Picture arrow(32, 32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y * 2 / 3; ++x)
            arrow.Set(x, y, (x == 0 || x == y * 2 / 3 || y == 19) ? edge : body);
    arrow.Add(sink, ROOT_FILE_CURSOR_ARROW);
    Picture hand(32, 32);
    for (int y = 0; y < 22; ++y)
        for (int x = 5; x <= 11; ++x)
            hand.Set(x, y, (x == 5 || x == 11 || y == 0 || y == 21) ? edge : body);
    hand.Fill(5, 10, 20, 22, edge);
    hand.Fill(6, 11, 19, 21, body);
    hand.Add(sink, ROOT_FILE_CURSOR_HAND);
    for (int kind = 0; kind < 4; ++kind) {
        Picture size(32, 32);
        for (int t = -12; t <= 12; ++t)
            for (int w = -1; w <= 1; ++w) {
                const int x = kind == 0 ? 16 + t : kind == 1 ? 16 + w : 16 + t + w;
                const int y = kind == 0 ? 16 + w : kind == 1 ? 16 + t : kind == 2 ? 16 + t : 16 - t;
                size.Set(x, y, w ? edge : body);
            }
        size.Add(sink, ROOT_FILE_CURSOR_SIZE_FIRST + 2 * (uint32_t)kind);
    }
}

// The rating notice: a white card with a dark edge and three coloured bars,
// standing for the age rating's marks.
void AddRatingNotice(const Sink& sink) {
    Picture p(256, 128, 0xFF202020);
    p.Fill(3, 3, 253, 125, 0xFFF4F4F0);
    const uint32_t bars[3] = {0xFF3070C0, 0xFF40A050, 0xFFD0A020};
    for (int i = 0; i < 3; ++i)
        p.Fill(20 + i * 76, 30, 84 + i * 76, 98, bars[i]);
    p.Add(sink, ROOT_FILE_RATING_NOTICE);
}

// The root frame's texts and the territory names, in English.
struct Text {
    uint32_t id;
    const char* text;
};
const Text TEXTS[] = {
    {7, "\n"},
    {23, "OK"},
    {24, "Cancel"},
    {2575, "International"},
    {2576, "America"},
    {2577, "Development"},
    {2578, "Europe"},
    {2579, "Asia Japan"},
    {2580, "Asia Korea"},
    {2581, "Asia China"},
    {68604, "This link opens a page in your web browser."},
    {68605, "Do not ask again"},
    {69099, "The wiki is written by players."},
    {87737, "Kestrane must restart to finish an update. Restart now?"},
};

} // namespace

void AddRoot(const Sink& sink) {
    AddFonts(sink);
    sink.add(sink.ctx, ROOT_FILE_FORMS, FORMS, sizeof(FORMS) - 1);
    AddBullet(sink);
    AddMessageImages(sink);
    AddCursors(sink);
    AddRatingNotice(sink);
    for (const Text& t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack

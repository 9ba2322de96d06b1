// The asset pack's files for the dialogs that follow a log-in (see
// assetpack.h): the licence agreement texts of the territories that ask for
// one, in English, and the English texts of the agreement, e-mail
// validation, change of e-mail, account choice, secondary authentication
// and concise skill text dialogs.
#include "tools/assetpack/assetpack.h"

#include <string>

#include "base/rtl/file.h"
#include "vx/const/const.h"

namespace assetpack {

namespace {

// Territories whose agreement has a version to accept.
constexpr uint32_t EULA_TERRITORIES = 4;
constexpr uint32_t LANGUAGE_ENGLISH = 0;

// The agreement's paragraphs; the territory's name joins the heading.
const char *const EULA_PARAGRAPHS[] = {
    "1. Licence. Kestrane grants you a personal, non-exclusive licence to install and use the client on your "
    "computers to play on the servers Kestrane operates. The client and its data stay the property of Kestrane.",
    "2. Accounts. Your account is for you alone. Keep its password secret; you answer for what is done with it. "
    "Kestrane may suspend an account that breaks these terms or the rules of conduct.",
    "3. Conduct. Treat other players with respect. Do not cheat, do not use programs that play for you and do not "
    "exploit faults of the game; report them instead.",
    "4. Updates. The client downloads updates and game data as it needs them. Some features need the latest version.",
    "5. Privacy. Kestrane keeps the data your account needs to work, as its privacy notice describes, and shares it "
    "with nobody else unless the law requires it.",
    "6. Warranty. The game is offered as it is. To the extent the law allows, Kestrane is not liable for losses that "
    "come from its use.",
    "7. Changes. Kestrane may change these terms. A new version is shown when you log in and applies once you accept "
    "it; declining logs you out.",
};

const char *const TERRITORY_NAMES[EULA_TERRITORIES] = {"America", "Korea", "Europe", "Taiwan"};

// UTF-16LE with a byte-order mark, lines ended by CR LF.
std::u16string AgreementText(uint32_t territory) {
    std::string text = "KESTRANE LICENCE AGREEMENT (";
    text += TERRITORY_NAMES[territory];
    text += ")\r\n\r\n";
    for (const char *paragraph : EULA_PARAGRAPHS) {
        text += paragraph;
        text += "\r\n\r\n";
    }
    text += "By choosing Accept you agree to these terms.\r\n";
    std::u16string out(1, u'\xFEFF');
    for (char c : text)
        out += (char16_t)(unsigned char)c;
    return out;
}

struct DialogText {
    uint32_t id;
    const char *text;
};

const DialogText TEXTS[] = {
    // The licence agreement.
    {82, "Please read the licence agreement below."},
    {83, "Accept"},
    {84, "Decline"},
    // The e-mail validation error.
    {334, "The e-mail address of the account %str1% could not be validated."},
    {335, "<a=1>Change the account's e-mail address</a>"},
    {336, "<a=1>Send the validation mail again</a>"},
    {337, "<a=1>Continue without validating</a>"},
    // The change of e-mail.
    {310, "Enter a new e-mail address for the account %str1%."},
    {312, "New e-mail address"},
    {313, "Repeat the address"},
    {316, "The two e-mail addresses differ."},
    {317, "That is the account's e-mail address already."},
    // The account choice and the secondary authentication.
    {88097, "This log-in holds several game accounts. Choose the one to play with, or manage them on the "
            "<a=1>account page</a>."},
    {88922, "Enter the code that was sent to the account's e-mail address."},
    {99707, "Enter the code your authenticator shows."},
    {100276, "Code"},
    {100277, "Trust this computer"},
    {100278, "No code? Visit <a=1>%str1%</a>."},
    // The concise skill text offer and its example skill.
    {81865, "Use concise descriptions"},
    {81866, "Use full descriptions"},
    {81867, "Skills can be described in two styles. Choose the one the game shows from now on; the options can "
            "change it later."},
    {81868, "Concise: %str1%: %str2%"},
    {81869, "Full: %str1%: %str2%"},
    {91345, "Flame Lance"},
    {91346, "Hurls a lance of fire at the target foe, which takes fire damage and burns for a short while."},
    {91347, "Fire damage; the foe burns."},
};

} // namespace

void AddAccountDialogs(const Sink &sink) {
    for (uint32_t territory = 0; territory < EULA_TERRITORIES; ++territory) {
        const std::u16string text = AgreementText(territory);
        const uint32_t fileId = ExtractArchiveFileId(ConstEulaGet(territory)->file[LANGUAGE_ENGLISH]);
        sink.add(sink.ctx, fileId, text.data(), (uint32_t)(text.size() * sizeof(char16_t)));
    }
    for (const DialogText &t : TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
}

} // namespace assetpack

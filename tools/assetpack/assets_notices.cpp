// The notices of the heads-up display: the hints' texts and picture, the
// unlock blurb's titles and chat lines, and a line of speech for the demo's
// conversation box.
#include <cstdint>

#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_picture.h"
#include "vx/const/const.h"

namespace assetpack {

namespace {

struct NoticeText {
    uint32_t id;
    const char *text;
};

const NoticeText TEXTS[] = {
    // The hint the game view gives a player who keeps clicking the ground.
    {2243, "Click a foe to target it."},
    {NOTICES_TEXT_HINT_SHORT, "Hold Ctrl to target."},
    {NOTICES_TEXT_HINT_PICTURE, "Your map shows where your party is headed."},
    {NOTICES_TEXT_SPEAKER, "Warden Hale"},
    {NOTICES_TEXT_SPEECH, "The lake is quiet today. Keep your eyes on the reeds."},
    // The unlock blurb: titles and chat lines of a hero, an item, a map and
    // a skill; the name is the line's parameter.
    {55785, "New Hero Unlocked"},
    {55786, "You unlocked the hero %str1%."},
    {1154, "New Item Unlocked"},
    {1155, "New Map Unlocked"},
    {1156, "New Skill Unlocked"},
    {1157, "You unlocked %str1%."},
    {1158, "You unlocked the map %str1%."},
    {1159, "You unlocked the skill %str1%."},
    {NOTICES_TEXT_UNLOCK_NAME, "Lakeside Bow"},
    {NOTICES_TEXT_UNLOCK_DESCRIPTION, "A light bow strung for shooting across open water."},
};

// The hints' picture: a lantern on a dark ground, 64 x 64.
void AddHintPicture(const Sink &sink) {
    Picture p(64, 64, 0xFF1C2430);
    p.Box(0, 0, 64, 64, 2, 0xFFB09860);
    p.Fill(28, 8, 36, 12, 0xFF806040);
    p.Disc(32.0f, 30.0f, 14.0f, 0xFFF0C060);
    p.Disc(32.0f, 30.0f, 8.0f, 0xFFFFF0C0);
    p.Fill(24, 46, 40, 52, 0xFF806040);
    p.Store(sink, NOTICES_HINT_PICTURE_FILE);
}

} // namespace

void AddNotices(const Sink &sink) {
    for (const NoticeText &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
    // A map's description for its unlock blurb: 40 characters.
    const NoticeText maps[] = {
        {NOTICES_MAP_DESCRIBED, "Reeds and mist, and a path by the water."},
    };
    for (const NoticeText &m : maps) {
        const ConstMissionClientData *row = ConstMissionGetClientData(m.id);
        if (row && row->descText && row->descText != TEXT_ID_NONE)
            sink.addText(sink.ctx, 0, row->descText, m.text);
    }
    AddHintPicture(sink);
}

} // namespace assetpack

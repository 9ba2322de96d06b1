// The character info panel of the character select screen ("Info"): the
// selected character's name, professions, type, campaign chapter, level and
// last location, read from the character's summary. A summary of an older
// version, or one that does not read, shows only the name and a notice that
// the summary is not valid until the character is played.
//
// Create parameter: the name of the character to show (a listed one).
#pragma once

#include "base/rtl/types.h"
#include "vx/ui/controls/uictlbase.h"

// Control messages: the shown character's chapter (-1 without a valid
// summary), PvP flag, primary and secondary profession (UI_CH_INFO_NO_PROFESSION
// without a valid summary) and whether the summary is valid, each into a
// u32 or i32 out; and a name to show.
enum : u32 {
    UI_CH_INFO_MSG_GET_CHAPTER = 70,
    UI_CH_INFO_MSG_GET_PVP = 71,
    UI_CH_INFO_MSG_GET_PROFESSION = 72,
    UI_CH_INFO_MSG_GET_SECONDARY = 73,
    UI_CH_INFO_MSG_GET_VALID = 74,
    UI_CH_INFO_MSG_SHOW = 75, // const char16_t *name
};
constexpr u32 UI_CH_INFO_NO_PROFESSION = 11;
// Flags of the shown character.
enum : u32 {
    UI_CH_INFO_FLAG_PVP = 0x1,
    UI_CH_INFO_FLAG_VALID = 0x2,
    UI_CH_INFO_FLAG_SHOW_ALL = 0x4,
};
// Children by control code, top to bottom in creation order: the name,
// professions, type, chapter, level, location and the invalid notice.
enum : i32 {
    UI_CH_INFO_CHILD_CHAPTER = 0,
    UI_CH_INFO_CHILD_LEVEL = 1,
    UI_CH_INFO_CHILD_LOCATION = 2,
    UI_CH_INFO_CHILD_NAME = 3,
    UI_CH_INFO_CHILD_PROFESSIONS = 4,
    UI_CH_INFO_CHILD_INVALID = 5,
    UI_CH_INFO_CHILD_TYPE = 6,
};

class UiChInfo : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;

    static bool OwnsMessage(u32 msgId) {
        return msgId >= UI_CH_INFO_MSG_GET_CHAPTER && msgId <= UI_CH_INFO_MSG_SHOW;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // Shows the named character.
    void Refresh(const char16_t *name);

    char16_t m_characterName[20];
    i32 m_chapter;
    u32 m_flags;
    u32 m_professionPrimary;
    u32 m_professionSecondary;
};

int UiChInfoProc(const FrameMsgHdr &hdr, void *msg, void *out);

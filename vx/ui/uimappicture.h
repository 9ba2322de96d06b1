// The map picture: a square control that shows the picture of a map, with
// an optional caption, fetching the picture file on demand. A map without a
// picture shows a magenta square, so the gap is plain to see.
#pragma once

#include "base/rtl/types.h"
#include "vx/ui/controls/uictlbase.h"

// Own message: the map id as the value; shows that map's picture.
constexpr u32 MAPPICTURE_MSG_SET_MAP = 70;

// Frame styles.
enum : u32 {
    UI_MAPPICTURE_STYLE_NO_PANEL = 0x1000,   // no panel skin over the picture
    UI_MAPPICTURE_STYLE_NO_CAPTION = 0x2000, // no caption label
};

// Children, by control code.
enum : i32 {
    UI_MAPPICTURE_IMAGE = 0,
    UI_MAPPICTURE_CAPTION = 1,
};

// The picture of map 0, which has no row of its own.
constexpr u32 UI_MAPPICTURE_FILE_DEFAULT = 164483;
// The colour of a map without a picture.
constexpr u32 UI_MAPPICTURE_MISSING_COLOR = 0xFFFF00FF;

// Create parameter: a pointer to the map id (CONST_MAP_NONE: no picture
// until MAPPICTURE_MSG_SET_MAP).
class UiMapPicture : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;
    static bool OwnsMessage(u32 msgId) { return msgId == MAPPICTURE_MSG_SET_MAP; }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);
    void SetPicture(u32 mapId);
};

int UiMapPictureProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The picture file of a map: the map row's picture, the default picture for
// map 0, 0 for a map without one.
u32 UiMapPictureFile(u32 mapId);

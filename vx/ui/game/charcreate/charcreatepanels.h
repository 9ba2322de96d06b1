// Three small panels of the character creation screen.
//
// The camera help ("CameraHelp", shown in the name state) tells the player
// how to turn and zoom the model: a text and a picture on the game's panel
// skin, laid out by the form "CharCreate-CameraHelp".
//
// The download indicator ("Download", child 0 of the doll) shows which
// equipment slots still wait for their item's data files: a label that fades
// in with the first waiting slot and out with the last, and one small icon
// per waiting slot in the order the slots began to wait. The icons stand in
// a row after the label, 28 units apart; when one leaves, those after it
// slide left into their new places over the next animation ticks. Weapon
// slots show no icon.
//
// The advertisement page (child 1 of the chapter page) opens when the
// player picks a chapter the account does not own: the chapter's picture, a
// "coming soon" line, a link to the game's pages and an "Ok" button that
// closes the page. Its create parameter points to the chapter index (0 to
// 2).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the camera help.
enum : i32 {
    CR_CAMERA_HELP_CHILD_TEXT = 0,
    CR_CAMERA_HELP_CHILD_IMAGE = 1,
};

// Messages of the download indicator: an equipment slot as the value.
enum : u32 {
    CR_DOWNLOAD_MSG_SLOT_WAITING = 70,
    CR_DOWNLOAD_MSG_SLOT_READY = 71,
};

// Children of the download indicator: the label, then the icon of
// equipment slot s as child s + 1.
constexpr i32 CR_DOWNLOAD_CHILD_TEXT = 0;
constexpr float CR_DOWNLOAD_ICON_SIZE = 24;
constexpr float CR_DOWNLOAD_ICON_SPACING = 28;
constexpr float CR_DOWNLOAD_TEXT_GAP = 4;
constexpr float CR_DOWNLOAD_FADE_SECONDS = 0.5f;

// Children of the advertisement page.
enum : i32 {
    CR_ADVERT_CHILD_COMING_SOON = 0,
    CR_ADVERT_CHILD_PICTURE = 1,
    CR_ADVERT_CHILD_OK = 2,
    CR_ADVERT_CHILD_URL = 3,
};
constexpr u32 CR_ADVERT_CHAPTERS = 3;

int CrAdvertProc(const FrameMsgHdr &hdr, void *msg, void *out);
int CrCameraHelpProc(const FrameMsgHdr &hdr, void *msg, void *out);
int CrDownloadProc(const FrameMsgHdr &hdr, void *msg, void *out);

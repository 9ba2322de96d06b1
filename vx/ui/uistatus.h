// Small widgets of the interface root that several screens share: DnStat,
// the 16 x 16 connection light that also shows a download picture while
// content is being downloaded and explains both in its tooltip, and StClock,
// the local or server time of day as the player chose.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frameimagelist.h"

// Light states of DnStat.
enum : u32 {
    DNSTAT_LIGHT_GREEN = 0,
    DNSTAT_LIGHT_YELLOW = 1,
    DNSTAT_LIGHT_RED = 2,
    DNSTAT_LIGHT_NONE = 3,
};
// The newest ping below these many milliseconds is green, then yellow.
constexpr u32 DNSTAT_PING_GREEN_BELOW = 250;
constexpr u32 DNSTAT_PING_YELLOW_BELOW = 750;
// The download picture stays this long after the amount last changed.
constexpr float DNSTAT_PICTURE_LINGER = 3.0f;
constexpr u32 DNSTAT_LIGHTS_FILE = 277147;  // three 16 x 16 lights, art 64 x 16
constexpr u32 DNSTAT_PICTURE_FILE = 8976;   // the download picture
constexpr u32 STCLOCK_PREF_CHANGED = 0x10000140; // UI message: a value preference changed {id}

class DnStat : public CtlInstance {
public:
    static void OnClassRegister();
    static void OnClassUnregister();
    void OnCreate(void *createParam);
    // Ends the download tracking this icon started, so that the archive
    // commits again and the next icon starts its own.
    void OnDestroy();
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // Rebuilds the tooltip and the light from the stored values.
    void UpdateTip();

    u32 m_averagePing = 0;
    u32 m_bytes = 0;
    u32 m_newestPing = 0;
    u32 m_pictureShown = 0;
    u32 m_light = DNSTAT_LIGHT_NONE;
    float m_sinceChange = __builtin_huge_valf();
    CArray<char16_t> m_tip; // the tooltip's coded text, empty for none

    static HFrameImageList s_dnStatLights;
    static u32 s_dnStatEnabled;
    static u32 s_dnTracking;
};

class StClock : public CtlInstance {
public:
    void OnCreate(void *createParam);
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out);
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out);
    void Refresh();
};

int DnStatProc(const FrameMsgHdr &hdr, void *msg, void *out);
int StClockProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The root and game frames switch the download picture on and off; off ends
// the download tracking this widget started.
void DnStatSetEnabled(u32 enabled);

// A plain parent for the log-in's dialogs under test: it records the
// notifications its child sends (id and first value) and the web addresses
// the interface opens, and helpers that play a child's notification or a
// network event to a dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/frame/frameform.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tools/assetpack/assets_root.h"
#include "vx/ui/ui.h"

namespace dialog_parent {

struct Heard {
    u32 notifyId;
    unsigned_ptr value;
    bool operator==(const Heard &o) const { return notifyId == o.notifyId && value == o.value; }
};
inline std::vector<Heard> s_heard;
inline std::vector<std::string> s_urls;
// Called with each notification, for values that live only during the call.
inline std::function<void(const FrameMsgNotify &)> s_onNotify;

inline int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX) {
        s_heard.push_back({((const FrameMsgNotify *)msg)->notifyId, ((const FrameMsgNotify *)msg)->param1});
        if (s_onNotify)
            s_onNotify(*(const FrameMsgNotify *)msg);
    }
    if (hdr.msgId == UI_MSG_OPEN_URL)
        s_urls.push_back((const char *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

// The asset pack's forms, which the interface loads at its start.
inline void LoadForms() {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, name);
    FrameLoadForms(name);
}

// A root-level parent that hears the web addresses opened.
inline FrameId Create() {
    s_heard.clear();
    s_urls.clear();
    s_onNotify = nullptr;
    const FrameId parent = FrameCreate(0, 0, 80, ParentProc, nullptr, nullptr);
    FrameSubscribe(parent, UI_MSG_OPEN_URL);
    return parent;
}

// The notification ids heard, in order.
inline std::vector<u32> Ids() {
    std::vector<u32> ids;
    for (const Heard &h : s_heard)
        ids.push_back(h.notifyId);
    return ids;
}

// A child's notification, as the child would raise it.
inline void FromChild(FrameId dialog, i32 code, u32 notifyId, unsigned_ptr value = 0) {
    FrameMsgNotify notify = {FrameGetChild(dialog, code), code, notifyId, value, 0};
    IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_NOTIFY, &notify, nullptr);
}

// A network event of `kind` with the payload bytes.
inline void NetEvent(FrameId dialog, u32 kind, const void *data, u32 bytes) {
    FrameMsgNetEvent event = {{kind, 0, bytes}, data};
    IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_NET_EVENT, &event, nullptr);
}

} // namespace dialog_parent

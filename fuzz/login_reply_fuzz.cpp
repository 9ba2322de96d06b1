// The sequence after a log-in the server accepted, over any reply: the log-in
// frame takes the 344-byte reply with an e-mail status and the account's home
// territory, then the server's net events and the player's answers to the
// dialogs in the input's order.
//
// Input: u8 e-mail status, i8 home territory, the 344-byte reply (cut short:
// zeros), then steps of two bytes {what, value}: what % 8 picks a net event
// (0 the matrix answer's result {value}, 1 the same cut to `value % 4`
// bytes, 2 the server territory {value % 8}, 3 a new server file) or an
// answer (4 agreement accepted or declined, 5 matrix card cancelled, 6 the
// validation dialog's result 6 + value % 4, 7 the matrix error dismissed).
// Whatever the server sent: the matrix card opens only for cells of the
// card, the log-in dialog is hidden while a follow-up dialog is open, and a
// completed log-in hands the parent the reply as it came.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"
#include "tests/support/gr_recording_backend.h"
#include "vx/main/client.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actctlchangeemail.h"
#include "vx/ui/account/actdlgchooseacct.h"
#include "vx/ui/account/actdlgeula.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/account/actdlgsecondaryauth.h"
#include "vx/ui/account/actdlgvalidationerror.h"
#include "vx/ui/account/actfrlogin.h"
#include "vx/ui/account/actmatrixcard.h"

namespace {

EventContext *s_context;
HGrDevice s_device;
std::unique_ptr<GrRecordingBackend> s_backend;

u32 s_completed;
GcLoginRecord s_completedReply;

void Start(const EventHdr *, const void *) {
    s_context = EventContextGetActive();
    s_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!s_device)
        return;
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
    FrameInitialize(s_device);
}

void Pass() {
    EventRunContexts(TimeGetSystemMs(), 1);
    if (s_context)
        PropContextSet(s_context->m_property);
}

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId == LOGIN_FRAME_NOTIFY_LOGGED_IN && n.param1) {
            ++s_completed;
            memcpy(&s_completedReply, (const void *)n.param1, sizeof(s_completedReply));
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

FrameId Dialog(FrameId frame, u32 dialog) {
    return FrameGetChild(frame, (i32)dialog + LOGIN_FRAME_DIALOG_FIRST);
}

void Notify(FrameId frame, i32 code, u32 id, unsigned_ptr param) {
    if (!FrameGetChild(frame, code))
        return;
    FrameMsgNotify n = {FrameGetChild(frame, code), code, id, param, 0};
    IFrameSendMessage(IFrameFromId(frame), FRAME_MSG_NOTIFY, &n, nullptr);
}

void Check(FrameId frame, const GcLoginRecord &reply) {
    const bool followUp = Dialog(frame, DLG_EULA) || Dialog(frame, DLG_MATRIX_CARD) ||
                          Dialog(frame, DLG_VALIDATION_ERROR) || Dialog(frame, DLG_RENAME);
    if (followUp)
        FUZZ_CHECK(!FrameIsShown(Dialog(frame, DLG_LOGIN)));
    if (Dialog(frame, DLG_MATRIX_CARD))
        FUZZ_CHECK(MatrixCardCellsValid(reply.extra));
    if (s_completed)
        FUZZ_CHECK(!memcmp(&s_completedReply, &reply, sizeof(reply)));
}

void WriteSeeds(const std::string &dir) {
    auto input = [](u8 status, i8 home, u8 eula, u32 matrix, std::initializer_list<u32> cells,
                    std::initializer_list<u8> steps) {
        GcLoginRecord reply = {};
        reply.accountName[0] = u'p';
        reply.loginByte = eula;
        reply.extraPresent = matrix;
        u32 i = 0;
        for (u32 c : cells)
            reply.extra[i++] = c;
        fuzz::Bytes out = {status, (u8)home};
        const u8 *bytes = (const u8 *)&reply;
        out.insert(out.end(), bytes, bytes + sizeof(reply));
        out.insert(out.end(), steps.begin(), steps.end());
        return out;
    };
    fuzz::WriteSeed(dir, "straight_through", input(0, 3, 1, 0, {}, {}));
    fuzz::WriteSeed(dir, "agreement_then_card", input(0, 3, 0, 1, {0, 40, 80}, {4, 6, 0, 58, 7, 6, 5, 0}));
    fuzz::WriteSeed(dir, "card_answered", input(0, 3, 1, 1, {8, 9, 72}, {1, 1, 0, 0}));
    fuzz::WriteSeed(dir, "cells_outside", input(0, 3, 1, 1, {0, 81, 2}, {7, 6}));
    fuzz::WriteSeed(dir, "validation", input(2, -1, 0, 1, {1, 2, 3}, {6, 2, 2, 1, 3, 0}));
    fuzz::WriteSeed(dir, "home_outside", input(3, 100, 0, 0, {}, {6, 0, 4, 7}));
    fuzz::WriteSeed(dir, "short", fuzz::Bytes{0, 3, 1, 2, 3});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    // The log-in dialog asks the installation for its territory.
    ClientInstallSetup();
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    s_backend = std::make_unique<GrRecordingBackend>();
    EventContextCreate(Start, 0, nullptr, nullptr);
    Pass();
    PrefInitialize();
    PropContextSet(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!s_context || !s_device)
        return 0;
    PropContextSet(s_context->m_property);
    fuzz::Reader reader(data, size);
    const u32 status = reader.Byte();
    const i32 home = (i8)reader.Byte();
    GcLoginRecord reply = {};
    for (u32 i = 0; i < sizeof(reply); ++i)
        ((u8 *)&reply)[i] = (u8)reader.Byte();

    GcTestSetHomeRegion(home);
    s_completed = 0;
    const FrameId parent = FrameCreate(0, 0, 80, Parent, nullptr, nullptr);
    const FrameId frame = FrameCreate(parent, FRAME_STYLE_PARENT_RECT, 0, ActFrLoginProc, nullptr, u"Login");
    FUZZ_CHECK(frame != 0);
    LoginDialogResult result = {&reply, status};
    Notify(frame, LOGIN_FRAME_DIALOG_FIRST + DLG_LOGIN, 6, (unsigned_ptr)&result);
    Pass();
    Check(frame, reply);

    for (u32 step = 0; step < 64 && reader.Left() >= 2; ++step) {
        const u32 what = reader.Byte() % 8, value = reader.Byte();
        switch (what) {
        case 0:
            EventPost(s_context, 0, GC_EVENT_CODE_SENT, &value, sizeof(value));
            break;
        case 1:
            EventPost(s_context, 0, GC_EVENT_CODE_SENT, &value, value % 4);
            break;
        case 2: {
            const u32 territory = value % 8;
            EventPost(s_context, 0, GC_EVENT_SESSION, &territory, sizeof(territory));
            break;
        }
        case 3:
            EventPost(s_context, 0, GC_EVENT_SERVER_FILE, nullptr, 0);
            break;
        case 4:
            Notify(frame, LOGIN_FRAME_DIALOG_FIRST + DLG_EULA, 6 + value % 2, value);
            break;
        case 5:
            Notify(frame, LOGIN_FRAME_DIALOG_FIRST + DLG_MATRIX_CARD, 6, 0);
            break;
        case 6:
            Notify(frame, LOGIN_FRAME_DIALOG_FIRST + DLG_VALIDATION_ERROR, 6 + value % 4, 0);
            break;
        default:
            if (const FrameId error = FrameGetChild(frame, LOGIN_FRAME_CHILD_MATRIX_ERROR)) {
                Notify(frame, LOGIN_FRAME_CHILD_MATRIX_ERROR, 6, 0);
                FrameDestroy(error);
            }
            break;
        }
        Pass();
        Check(frame, reply);
    }
    FrameDestroy(parent);
    GcLogout();
    Pass();
    // The process's end finds the default property context.
    PropContextSet(nullptr);
    return 0;
}

// Message queues, sent messages, timers, capture and the cursor of the
// window-system stand-in.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/kobject.h"
#include "platform/win32/mmsystem.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/user32_internal.h"

#include <chrono>

namespace user {

namespace {

// Keyed by thread id and guarded by g_lock. ThisQueue adds an entry; QueueOwner::End removes and
// deletes it.
std::map<DWORD, Queue *> s_queues;

// Ends a thread's queue when the thread ends: its windows are forgotten and
// senders waiting on it are released with 0. Threads started by the kernel
// stand-in end it before their handle is signalled, so that nothing of it
// runs after a waiter has moved on (to the exit-time destructors, say);
// other threads end it with their thread-local objects.
struct QueueOwner {
    // Null until the thread first needs a queue and again after End, so the destructor does
    // nothing when the exit procedure has already run.
    Queue *queue = nullptr;
    ~QueueOwner() { End(); }
    void End() {
        if (!queue)
            return;
        std::lock_guard<std::mutex> guard(g_lock);
        // Each Sent lives on the stack of a sender blocked in Send. It may be gone as soon as
        // g_lock is released, so it is touched only under the lock.
        for (Sent *s : queue->sent) {
            s->done = true;
            s->from->cond.notify_all();
        }
        for (auto it = g_windows.begin(); it != g_windows.end();) {
            if (it->second->thread != queue->thread) {
                ++it;
                continue;
            }
            uint32_t h = it->first;
            for (size_t i = 0; i < g_zOrder.size(); ++i) {
                if (g_zOrder[i] == h) {
                    g_zOrder.erase(g_zOrder.begin() + i);
                    break;
                }
            }
            // These globals hold handles; clearing them keeps them from naming a window that is
            // about to be deleted.
            for (uint32_t *ref : {&g_capture, &g_tracking, &g_focus, &g_active}) {
                if (*ref == h)
                    *ref = 0;
            }
            delete it->second;
            // erase returns the next entry; advancing the old iterator would be invalid.
            it = g_windows.erase(it);
        }
        // Unlisted and deleted under one lock, so QueueOf cannot hand out a queue that is gone.
        s_queues.erase(queue->thread);
        delete queue;
        queue = nullptr;
    }
};
thread_local QueueOwner t_queue;

struct QueueExitRegister {
    QueueExitRegister() {
        // t_queue is thread-local, so the procedure ends the queue of whichever thread runs it.
        KThreadAddExitProc([] { t_queue.End(); });
    }
} s_queueExitRegister;

bool InRange(UINT message, UINT low, UINT high) {
    // Both limits 0 mean no filter; otherwise both ends are included.
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

DWORD Now() {
    return timeGetTime();
}

// Does the window belong to the filter (null: any; else the window or one of
// its descendants)?
bool Matches(uint32_t handle, HWND filter) {
    if (!filter)
        return true;
    // Climbs by handle instead of pointer, so the walk simply ends at a parent that no longer
    // exists.
    for (Window *w = FindHandle(handle); w; w = FindHandle(w->parent)) {
        if (w->handle == FromHwnd(filter))
            return true;
    }
    return false;
}

// Runs the sent messages waiting for this thread. Leaves g_lock held.
void RunSent(std::unique_lock<std::mutex> &lock, Queue *q) {
    while (!q->sent.empty()) {
        Sent *s = q->sent.front();
        // Taken off before the lock is dropped: the window procedure may send or fetch messages
        // itself and enter RunSent again, which must not find this one still waiting.
        q->sent.pop_front();
        WNDPROC proc = nullptr;
        // Looked up only now, because the window may have been destroyed since the message was
        // sent; the sender then gets 0.
        if (Window *w = FindHandle(s->window))
            proc = w->proc;
        // Window procedures call functions that take g_lock, so holding it here would lock the
        // thread against itself.
        lock.unlock();
        LRESULT result = proc ? proc(ToHwnd(s->window), s->message, s->wParam, s->lParam) : 0;
        lock.lock();
        s->result = result;
        s->done = true;
        s->from->cond.notify_all();
    }
}

// Takes the next message for the filter; false when there is none.
bool Fetch(std::unique_lock<std::mutex> &lock, Queue *q, MSG *msg, HWND filter, UINT low,
           UINT high, bool remove) {
    // The sources are tried in a fixed order: sent messages, posted ones, quit, paint, then
    // timers. Paints and timers therefore come out only when no posted message fits the filter.
    // g_lock is dropped while sent messages run, so the queues are examined after that.
    RunSent(lock, q);
    for (size_t i = 0; i < q->posted.size(); ++i) {
        const MSG &m = q->posted[i];
        if (!InRange(m.message, low, high))
            continue;
        if (filter && !Matches(FromHwnd(m.hwnd), filter))
            continue;
        *msg = m;
        // Key state is noted when an input message is taken, not when it is peeked at, so looking
        // twice does not count a key twice.
        if (remove) {
            q->posted.erase(q->posted.begin() + i);
            if (IsInput(msg->message))
                KeyStateNote(q, *msg);
        }
        q->lastTime = msg->time;
        q->lastPos = msg->pt;
        return true;
    }
    // Quit is a flag, not a queued message: posted messages that fit the filter come first, and
    // neither the window nor the range filter holds it back.
    if (q->quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, Now(), g_cursor};
        if (remove)
            q->quit = false;
        return true;
    }
    // WM_PAINT is made from the window's invalid mark and not stored. The mark is not cleared
    // here, so the message comes again, removed or not, until something else clears it.
    if (InRange(WM_PAINT, low, high)) {
        for (auto &entry : g_windows) {
            Window *w = entry.second;
            if (w->thread == q->thread && w->invalid && w->visible && Matches(w->handle, filter)) {
                *msg = MSG{ToHwnd(w->handle), WM_PAINT, 0, 0, Now(), g_cursor};
                return true;
            }
        }
    }
    if (InRange(WM_TIMER, low, high)) {
        DWORD now = Now();
        for (Timer &t : q->timers) {
            // The signed difference stays right when the millisecond counter wraps: now = 5 and
            // due = 0xFFFFFFFB give 10, so the timer is due. Timers without a window are passed
            // over when a window filter is set.
            if (static_cast<int32_t>(now - t.due) < 0 || (t.window && !Matches(t.window, filter)) ||
                (!t.window && filter))
                continue;
            *msg = MSG{ToHwnd(t.window), WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now,
                       g_cursor};
            // Counted from now and not from the old due time, so missed periods melt into one
            // message: with a period of 100, a timer due at 1000 but fetched at 1350 is next due
            // at 1450.
            if (remove)
                t.due = now + t.period;
            return true;
        }
    }
    return false;
}

// Waits for something new in the queue: until woken, or until the next timer
// is due. With the manual clock, timers are looked at every few ms.
void Wait(std::unique_lock<std::mutex> &lock, Queue *q) {
    // The caller must have held g_lock since its last look at the queue; otherwise a message
    // posted in between would already be in this number and the thread would sleep on it.
    uint32_t generation = q->generation;
    int64_t waitMs = -1;
    if (!q->timers.empty()) {
        uint32_t manual;
        if (PlatformClockManualMs(&manual)) {
            // The manual clock does not run with real time, so no real waiting time can be worked
            // out from the due times.
            waitMs = 5;
        } else {
            DWORD now = Now();
            for (const Timer &t : q->timers) {
                // Signed for the same wrap as in Fetch. An overdue timer counts as 0, which ends
                // the wait at once: due 1000 at time 1010 gives -10, then 0.
                int32_t left = static_cast<int32_t>(t.due - now);
                int64_t ms = left > 0 ? left : 0;
                if (waitMs < 0 || ms < waitMs)
                    waitMs = ms;
            }
        }
    }
    auto ready = [&] {
        // Sent messages are checked by themselves because Send does not raise the generation. The
        // condition also sends the thread back to sleep after a spurious wake.
        return q->generation != generation || !q->sent.empty() || !q->actions.empty();
    };
    if (waitMs < 0)
        q->cond.wait(lock, ready);
    else
        q->cond.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
}

// Run before g_lock is taken, so a back end is free to call functions that lock it.
void BackEndPump() {
    if (UserBackEnd *backEnd = UserGetBackEnd())
        backEnd->Pump();
}

// Carries out other processes' requests for this thread's windows.
void RunActions(std::unique_lock<std::mutex> &lock, Queue *q) {
    while (!q->actions.empty()) {
        // Copied and popped before the lock is dropped, since the list may change while the window
        // calls run.
        Action a = q->actions.front();
        q->actions.pop_front();
        lock.unlock();
        if (a.front)
            SetForegroundWindow(ToHwnd(a.window));
        else
            ShowWindow(ToHwnd(a.window), a.showCommand);
        lock.lock();
    }
}

BOOL Get(MSG *msg, HWND window, UINT low, UINT high) {
    BackEndPump();
    std::unique_lock<std::mutex> lock(g_lock);
    // -1 counts as true, so a loop that tests only for non-zero goes on after this error.
    if (window && !Find(window))
        return -1;
    Queue *q = ThisQueue();
    for (;;) {
        RunActions(lock, q);
        if (Fetch(lock, q, msg, window, low, high, true))
            break;
        // Fetch may have dropped the lock to run sent messages, and an action may have arrived
        // meanwhile; it is then carried out without waiting.
        if (q->actions.empty())
            Wait(lock, q);
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Does not wait for a message, but still runs this thread's pending actions and sent messages, so
// window procedures may be entered from here.
BOOL Peek(MSG *msg, HWND window, UINT low, UINT high, UINT flags) {
    BackEndPump();
    std::unique_lock<std::mutex> lock(g_lock);
    Queue *q = ThisQueue();
    RunActions(lock, q);
    // Lets the caller pass null just to ask whether there is a message.
    MSG scratch;
    return Fetch(lock, q, msg ? msg : &scratch, window, low, high, (flags & PM_REMOVE) != 0);
}

BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(g_lock);
    // No window means the calling thread itself, whose queue is made if it has none yet.
    if (!window) {
        PostLocked(ThisQueue(), nullptr, message, wParam, lParam);
        return TRUE;
    }
    Window *w = Find(window);
    if (!w)
        return FALSE;
    Queue *q = QueueOf(w->thread);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    PostLocked(q, window, message, wParam, lParam);
    return TRUE;
}

BOOL PostThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(g_lock);
    // The queue is not created for another thread: until that thread has made one through
    // ThisQueue, posting to it fails.
    Queue *q = QueueOf(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    PostLocked(q, nullptr, message, wParam, lParam);
    return TRUE;
}

LRESULT Dispatch(const MSG *msg) {
    if (!msg)
        return 0;
    // Fetch puts the timer's procedure in lParam. This comes before the window test because a
    // timer without a window is delivered this way too.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(msg->hwnd);
        if (!w)
            return 0;
        // A window's procedure runs only on the thread that owns the window; other threads have to
        // send or post.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        // Copied so that it can be called after g_lock is released.
        proc = w->proc;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

} // namespace

// Makes the queue on first use. The caller must hold g_lock, since this writes s_queues without
// locking.
Queue *ThisQueue() {
    if (!t_queue.queue) {
        Queue *q = new Queue;
        q->thread = GetCurrentThreadId();
        s_queues[q->thread] = q;
        t_queue.queue = q;
    }
    return t_queue.queue;
}

// The caller must hold g_lock, and may use the result only while it does: the owning thread
// deletes its queue when it ends.
Queue *QueueOf(DWORD thread) {
    auto it = s_queues.find(thread);
    return it == s_queues.end() ? nullptr : it->second;
}

void PostLocked(Queue *q, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Time and cursor position are those of posting, not of fetching; GetMessageTime and
    // GetMessagePos report them later.
    q->posted.push_back(MSG{window, message, wParam, lParam, Now(), g_cursor});
    ++q->generation;
    q->cond.notify_all();
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::unique_lock<std::mutex> lock(g_lock);
    Window *w = Find(window);
    if (!w)
        return 0;
    // For a window of this thread the procedure is called directly, ahead of anything waiting in
    // the queue.
    if (w->thread == GetCurrentThreadId()) {
        WNDPROC proc = w->proc;
        lock.unlock();
        return proc ? proc(window, message, wParam, lParam) : 0;
    }
    Queue *target = QueueOf(w->thread);
    if (!target)
        return 0;
    Queue *self = ThisQueue();
    Sent sent{FromHwnd(window), message, wParam, lParam};
    sent.from = self;
    // The target gets a pointer into this stack frame, so Send must not return before done is set,
    // either by RunSent or by the end of the target's thread.
    target->sent.push_back(&sent);
    target->cond.notify_all();
    // Messages sent to this thread meanwhile are handled, so two threads
    // sending to each other do not lock up.
    while (!sent.done) {
        RunSent(lock, self);
        // Tested again because RunSent drops the lock, and the answer may have come in that time.
        // The wait also ends when a message arrives for this thread, which the loop then runs.
        if (!sent.done)
            self->cond.wait(lock, [&] { return sent.done || !self->sent.empty(); });
    }
    return sent.result;
}

} // namespace user

using namespace user;

// The A and W forms behave alike: messages pass through with no text conversion.
BOOL GetMessageA(MSG *msg, HWND window, UINT low, UINT high) {
    return Get(msg, window, low, high);
}
BOOL GetMessageW(MSG *msg, HWND window, UINT low, UINT high) {
    return Get(msg, window, low, high);
}
BOOL PeekMessageA(MSG *msg, HWND window, UINT low, UINT high, UINT flags) {
    return Peek(msg, window, low, high, flags);
}
BOOL PeekMessageW(MSG *msg, HWND window, UINT low, UINT high, UINT flags) {
    return Peek(msg, window, low, high, flags);
}

BOOL WaitMessage() {
    BackEndPump();
    std::unique_lock<std::mutex> lock(g_lock);
    Queue *q = ThisQueue();
    MSG msg;
    // Looks without removing, so the message is still there for the next Get or Peek. After a wait
    // the queue is not looked at again; the caller has to do that.
    if (!Fetch(lock, q, &msg, nullptr, 0, 0, false))
        Wait(lock, q);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG *msg) {
    return Dispatch(msg);
}
LRESULT DispatchMessageW(const MSG *msg) {
    return Dispatch(msg);
}
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam);
}
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam);
}
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostThread(threadId, message, wParam, lParam);
}
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostThread(threadId, message, wParam, lParam);
}
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(g_lock);
    Queue *q = ThisQueue();
    // Several calls before the flag is fetched yield a single WM_QUIT with the last exit code.
    q->quit = true;
    q->quitCode = exitCode;
    ++q->generation;
    q->cond.notify_all();
}

LONG GetMessageTime() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Stamp of the last posted message that Fetch handed out, peeked ones included.
    return static_cast<LONG>(ThisQueue()->lastTime);
}

DWORD GetMessagePos() {
    std::lock_guard<std::mutex> guard(g_lock);
    POINT p = ThisQueue()->lastPos;
    // Each coordinate is cut to 16 bits, x in the low half: (-1, 5) gives 0x0005FFFF, so readers
    // must sign-extend both halves.
    return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

// --- Timers ------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    static UINT_PTR s_nextId = 0x7F00;
    std::lock_guard<std::mutex> guard(g_lock);
    Queue *q;
    uint32_t handle = 0;
    if (window) {
        Window *w = Find(window);
        if (!w)
            return 0;
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        handle = w->handle;
        q = QueueOf(w->thread);
    } else {
        q = ThisQueue();
        // Without a window the caller's id is ignored; the first such timer gets 0x7F01. The
        // returned id is what KillTimer needs.
        id = ++s_nextId;
    }
    if (elapse < 10)
        elapse = 10; // the system's minimum (USER_TIMER_MINIMUM)
    Timer timer{handle, id, elapse, timeGetTime() + elapse, proc};
    for (Timer &t : q->timers) {
        // Setting a window's timer again under the same id replaces it and restarts its period.
        if (t.window == handle && t.id == id) {
            t = timer;
            q->cond.notify_all();
            return window ? 1 : id;
        }
    }
    q->timers.push_back(timer);
    ++q->generation;
    q->cond.notify_all();
    // A window timer may have the id 0, so success is reported as 1 instead of the id.
    return window ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Searches the calling thread's queue only, so a timer has to be killed on the thread that set
    // it.
    Queue *q = ThisQueue();
    uint32_t handle = FromHwnd(window);
    for (size_t i = 0; i < q->timers.size(); ++i) {
        if (q->timers[i].window == handle && q->timers[i].id == id) {
            q->timers.erase(q->timers.begin() + i);
            // A WM_TIMER of this timer already posted stays; none is made again.
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// --- Capture, cursor, mouse tracking ---------------------------------------------

HWND SetCapture(HWND window) {
    uint32_t old;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!Find(window))
            return nullptr;
        old = g_capture;
        g_capture = FromHwnd(window);
    }
    // Sent after the lock is released, because Send takes it. lParam names the window that gains
    // the capture; capturing the same window again sends nothing.
    if (old && old != FromHwnd(window))
        Send(ToHwnd(old), WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return ToHwnd(old);
}

BOOL ReleaseCapture() {
    uint32_t old;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        old = g_capture;
        // Cleared before the old owner is told, so its handler already sees no capture and may set
        // a new one.
        g_capture = 0;
    }
    if (old)
        Send(ToHwnd(old), WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> guard(g_lock);
    return ToHwnd(g_capture);
}

namespace {
// Meaningful only while s_clipped is set. These three are guarded by g_lock.
RECT s_clip;
bool s_clipped;
int s_cursorCount;

RECT ClipLocked() {
    return s_clipped ? s_clip : RECT{0, 0, g_screenWidth, g_screenHeight};
}
bool ClipLocked(const RECT *rect, RECT *clipped);
} // namespace

BOOL GetCursorPos(POINT *point) {
    if (!point || PlatformFaultHit("GetCursorPos")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    *point = g_cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (PlatformFaultHit("SetCursorPos")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    RECT clip = ClipLocked();
    // The right edge is exclusive: with a clip of 0..800, x = 800 becomes 799 and x = -5 becomes
    // 0.
    g_cursor.x = x < clip.left ? clip.left : x >= clip.right ? clip.right - 1 : x;
    g_cursor.y = y < clip.top ? clip.top : y >= clip.bottom ? clip.bottom - 1 : y;
    return TRUE;
}

BOOL ClipCursor(const RECT *rect) {
    RECT clipped{};
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // An unchanged clip stops here, so repeated calls with one rectangle do not reach the back
        // end.
        if (!ClipLocked(rect, &clipped))
            return TRUE;
    }
    // Called without g_lock; null tells the back end that the clip has ended.
    if (UserBackEnd *backEnd = UserGetBackEnd())
        backEnd->CursorClipped(rect ? &clipped : nullptr);
    return TRUE;
}

namespace {
// Under g_lock: sets the clip; false when nothing changed.
bool ClipLocked(const RECT *rect, RECT *clipped) {
    RECT before = ClipLocked();
    bool wasClipped = s_clipped;
    s_clipped = rect != nullptr;
    if (rect) {
        RECT screen{0, 0, g_screenWidth, g_screenHeight};
        // The clip is cut to the screen: -10..2000 on a screen 800 wide becomes 0..800.
        s_clip.left = rect->left > screen.left ? rect->left : screen.left;
        s_clip.top = rect->top > screen.top ? rect->top : screen.top;
        s_clip.right = rect->right < screen.right ? rect->right : screen.right;
        s_clip.bottom = rect->bottom < screen.bottom ? rect->bottom : screen.bottom;
        RECT clip = s_clip;
        // The cursor is moved at once if the new clip leaves it outside.
        g_cursor.x = g_cursor.x < clip.left ? clip.left : g_cursor.x >= clip.right ? clip.right - 1 : g_cursor.x;
        g_cursor.y = g_cursor.y < clip.top ? clip.top : g_cursor.y >= clip.bottom ? clip.bottom - 1 : g_cursor.y;
    }
    *clipped = ClipLocked();
    // The flag is compared as well, since a clip as large as the screen gives the same rectangle
    // as no clip at all.
    return wasClipped != s_clipped || before.left != clipped->left || before.top != clipped->top ||
           before.right != clipped->right || before.bottom != clipped->bottom;
}
} // namespace

BOOL GetClipCursor(RECT *rect) {
    if (!rect)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    *rect = ClipLocked();
    return TRUE;
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Returns the count after the change: from 0, hiding gives -1 and showing again gives 0.
    return show ? ++s_cursorCount : --s_cursorCount;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT *track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (track->dwFlags & TME_CANCEL) {
        // A cancel for a window that is not the tracked one changes nothing.
        if (g_tracking == FromHwnd(track->hwndTrack))
            g_tracking = 0;
        return TRUE;
    }
    if (!(track->dwFlags & TME_LEAVE))
        return TRUE;
    Window *w = Find(track->hwndTrack);
    if (!w)
        return FALSE;
    RECT client = ClientScreenRect(w);
    bool inside = g_cursor.x >= client.left && g_cursor.x < client.right &&
                  g_cursor.y >= client.top && g_cursor.y < client.bottom;
    // The cursor is already outside, so the leave message is posted now and no tracking starts.
    if (!inside) {
        if (Queue *q = QueueOf(w->thread))
            PostLocked(q, track->hwndTrack, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    // There is one tracked window for all threads; a newer request replaces the earlier one.
    g_tracking = w->handle;
    return TRUE;
}

// For the test controls.
namespace user {
int CursorCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return s_cursorCount;
}
void CursorReset() {
    std::lock_guard<std::mutex> guard(g_lock);
    s_cursorCount = 0;
    // s_clip keeps its old value, which is not read while this flag is off.
    s_clipped = false;
    g_cursor = POINT{g_screenWidth / 2, g_screenHeight / 2};
}
} // namespace user

// The decode thread, "DsDecodeThread", and its tasks: the slow work of the
// sound system. A whole-file task decodes an MP3 file into one device sound;
// a stream task keeps a device sound's ring buffer filled from MP3 data or
// from the music plug-in; a fade task lowers a stopped sound's volume until
// it is silent.
//
// The client thread makes the tasks and hands them over through a locked
// queue, follows them through HDecodeTask handles and frees finished ones
// in its own time (SoundDecodeReap). The thread runs every queued task once
// per pass and sleeps until the earliest task's period is up or new work
// comes. A stream task runs as long as its handle is held and no end
// callback is set.
//
// Sound data is MP3, optionally behind an 11-byte AMP header: "AMP", then the
// number of samples to drop from the start of the decoded PCM and the number
// to drop from its end (i32 each); data of 10 bytes or less has no header.
// Files above 256 KiB stream rather than decode whole, except gapless loops
// (a looping sound whose AMP header trims something).
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "platform/win32/mmreg.h"

class CSndFilter;
class SndDeviceSound;

HANDLE_DECLARE(HDecodeTask);

constexpr u32 DECODE_TASK_KEY = HandleMakeKey("sdec");
constexpr u32 SND_DECODE_STREAM_ABOVE = 0x40000; // bytes
constexpr u32 SND_AMP_HEADER_BYTES = 11;
// The thread's reaper and stream refills run every this many ms; fades step
// every SND_DECODE_FADE_PERIOD_MS.
constexpr u32 SND_DECODE_STREAM_PERIOD_MS = 166;
constexpr u32 SND_DECODE_FADE_PERIOD_MS = 50;

// Called with its user data when a task is freed while the thread runs.
typedef void (*SoundDecodeEndProc)(void *userData);

// Prepares the MP3 decoder, loads the music plug-in and starts the thread;
// 1 on success.
i32 SoundDecodeThreadStart();
// Stops the thread and frees every task (without their end callbacks), then
// lets the music plug-in go.
void SoundDecodeThreadStop();

// A task that decodes `data` (kept locked by the caller's file until the
// task is done; the task keeps a lock of its own through a duplicate of
// `file`, when one is given), whole or, with SND_FLAG_STREAMING, as a stream.
// The filter chain, when given, is fed what is decoded.
HDecodeTask SoundDecodeTaskCreate(HFile file, const void *data, u32 size, u32 flags, CSndFilter *filter);
// A stream task over the music plug-in's stream `id`.
HDecodeTask SoundDecodeTaskCreatePlugin(i32 id);
// Fades `sound` from `baseAttenuation` to silence over `durationMs`; the task
// keeps its own reference to the sound and has no handle.
void SoundDecodeTaskFade(SndDeviceSound *sound, u32 durationMs, i32 baseAttenuation);

// 0 while the task behind *handle works. 1 when it is done: *sound (with a
// reference for the caller), *size and *wfx receive its result (none and 0
// when it has none), and the handle is released and cleared, except for a
// stream that got its ring, which runs on while the handle is held.
i32 SoundDecodeTaskPoll(HDecodeTask *handle, SndDeviceSound **sound, u32 *size, WAVEFORMATEX *wfx);
// Calls `proc` when the task is freed (at once when it is gone already); a
// stream task ends at its next run.
void SoundDecodeTaskSetEndCallback(HDecodeTask handle, SoundDecodeEndProc proc, void *userData);

// Whether data of `size` bytes played with `flags` is streamed.
i32 SoundDecodeShouldStream(const void *data, u32 size, u32 flags);
// The AMP header's size (SND_AMP_HEADER_BYTES, or 0 without one) and its two
// counts (0 without one).
u32 SoundDecodeReadAmpHeader(const void *data, u32 size, i32 *lead, i32 *trail);

// Each frame: frees finished tasks, at most every SND_DECODE_STREAM_PERIOD_MS.
void SoundDecodeReap();
// One pass of the thread over every queued task; the ms until the earliest
// task wants to run again (0xFFFFFFFF: none).
u32 SoundDecodeThreadRun();
// Whole-file decode tasks in existence.
u32 SoundDecodeGetFileTaskCount();
bool SoundDecodeThreadIsRunning();

// --- Tests only ------------------------------------------------------------------

// With `runInline` on, starts make no thread: each SoundDecodeReap runs one
// pass on the calling thread first, so that tests decide when the decoding
// happens. It stays as set (through SoundTestReset too) until set again,
// which only a stopped system may do.
void SoundDecodeTestSetInline(bool runInline);
// Starts fail while set.
void SoundDecodeTestFailStart(bool fail);
// The durations of the fade tasks not yet freed, oldest first, and their
// count; the count of whole-file and stream tasks not yet freed.
u32 SoundDecodeTestGetFades(u32 *durations, u32 max);
u32 SoundDecodeTestCountTasks();
// Stops the thread and frees every task; starts no longer fail.
void SoundDecodeTestReset();

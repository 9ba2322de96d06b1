// The chat log: the client's memory of what appeared in the chat. It keeps
// the last CHAT_LOG_SIZE lines of every channel with their channel and time,
// from entering the game world until log-out, so that a chat window made
// later (after a map change, or when a hidden channel is shown again) can
// fill itself, and so that the player can dump the chat to a text file. It
// also turns the authentication server's social events (whispers from
// players on other game servers, friend notices, social result codes) into
// chat lines, holds whispers back while the game view cannot show them yet,
// and plays a sound when a whisper arrives from a sender not heard from in
// the last CHAT_WHISPER_QUIET_MS.
//
// Chat channels (comm types) are ids below COMM_TYPES; channel 7 is never
// logged, 10 carries the client's own information lines and 14 the whispers
// received. Event-context thread only.
#pragma once

#include "base/rtl/types.h"

constexpr u32 COMM_TYPES = 15;
constexpr u32 CHAT_LOG_SIZE = 512;
constexpr u32 CHAT_CHANNEL_UNLOGGED = 7;
constexpr u32 CHAT_CHANNEL_INFO = 10;
constexpr u32 CHAT_CHANNEL_NOTICE = 13;
constexpr u32 CHAT_CHANNEL_WHISPER = 14;
// A whisper sender heard again within this time makes no sound.
constexpr u32 CHAT_WHISPER_QUIET_MS = 180000;
// The whisper sound: a data file played without a handle.
constexpr u32 CHAT_WHISPER_SOUND_FILE = 152357;
constexpr u32 CHAT_WHISPER_SOUND_FLAGS = 0x40;
constexpr u32 CHAT_SENDER_NAME_CHARS = 20;
// Dump files: "vx001.txt" to "vx999.txt" in this folder of the user data
// folder.
constexpr char16_t CHAT_DUMP_FOLDER[] = u"ChatDumps";
constexpr u32 CHAT_DUMP_NUMBERS = 1000;

// Texts of the log's own lines.
enum : u32 {
    CHAT_TEXT_WHISPER = 1645,
    CHAT_TEXT_DUMP_WRITTEN = 37650,
    CHAT_TEXT_DUMP_NO_NAME = 37651,
};

// Makes the log when there is none (an existing one keeps its lines) and
// resets the chat entry line's state. Part of entering the game world.
void ChatLogInit();
// Whether a log exists (between ChatLogInit and ChatLogClear).
bool ChatLogIsOpen();
// Ends the log with its lines, held-back whispers and senders, and clears
// the chat entry line's state. Part of every log-out.
void ChatLogClear();
// Stores a coded line of a channel (channel 7 is not stored, a channel
// from COMM_TYPES on is logged and not stored); nothing without a log.
void ChatLogAdd(const char16_t *text, u32 channel);
// The first stored line from slot *index (0 the oldest) on, with its channel
// and time (100 ns since 1601); *index moves past it. Null, channel
// COMM_TYPES and time 0 when none is left; null and nothing written without
// a log.
const char16_t *ChatLogGetEntry(u32 *index, u32 *channel, u64 *time);
bool ChatIsChannelShown(u32 channel);
// The flag preference that hides the channel; PREF_FLAGS for none.
u32 ChatGetChannelPrefFlag(u32 channel);
bool ChatIsChannelHidden(u32 channel);
// Whispers wait while the log is not ready; making it ready shows those
// waiting, in the order they came.
void ChatLogSetReady();
void ChatLogClearReady();
// Writes every shown line to the next free dump file.
void ChatLogDump();
// Writes decoded chat text to the next free dump file, line feeds as CR LF,
// UTF-16LE without a byte-order mark or terminator, readable by its owner
// only; posts the path on channel 10. The result step of ChatLogDump.
void ChatDumpWrite(void *param, const char16_t *string);
// Copies the name part of a displayed name: its words up to the first one
// that starts with "(" or "[", at most destCharCount - 1 characters, always
// terminated.
void ChatCopyName(char16_t *dest, const char16_t *source, u32 destCharCount);
// Shows a whisper at once (the preference that limits whispers to party,
// friends and trade partner applies): its sound when the sender was quiet,
// the sender among the recent whisper names, the line on channel 14.
void ChatReceiveWhisper(const char16_t *sender, const char16_t *text);

// --- Tests only ----------------------------------------------------------------
// The name the next dump would take ("" when none is free); the folder is
// made when missing.
bool ChatDumpMakePath(char16_t *path, u32 chars);

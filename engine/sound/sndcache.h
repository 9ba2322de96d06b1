// The decoded sound cache: every sound plays its file through a cache entry
// that opens the file, waits for the archive to deliver it, and then either
// decodes it once into a device sound that all its sounds play as
// duplicates, or keeps the file data locked for each sound to stream through
// its own ring, or (for a sound script) compiles it.
//
// Entries are keyed by file name (without regard to case) and by whether
// the sounds are positioned, panned or pitched, so that 2-D and 3-D uses of
// a file are apart. Entries without sounds wait in least-recently-used order
// until the cache holds more than its byte budget. Client thread only.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/sound/sndsound.h"

class CSndFilter;

constexpr u32 SND_CACHE_NAME_CHARS = 260;
// The flags that make a separate entry for the same file.
constexpr u32 SND_CACHE_ENTRY_FLAGS = 0x700;

class CSndCacheImp {
public:
    CSndCacheImp();
    ~CSndCacheImp();
    CSndCacheImp(const CSndCacheImp &) = delete;
    CSndCacheImp &operator=(const CSndCacheImp &) = delete;

    void AddSound(CSoundImp *sound);
    void RemoveSound(CSoundImp *sound);
    void AddBufferBytes();
    void ReleaseBufferBytes();
    const WAVEFORMATEX &GetFormat() const { return m_format; }
    const char16_t *GetName() const { return m_name; }
    u32 GetFlags() const { return m_flags; }
    bool IsScript() const { return m_scriptCode != nullptr; }
    // A duplicate of the decoded data for one more sound, or none.
    SndDeviceSound *DuplicateBuffer();
    // A stream of the file for one sound.
    HDecodeTask CreateStreamTask();
    // Polls a task of the entry; 1 when it is done, with its device sound.
    i32 PollTask(HDecodeTask *task, SndDeviceSound **sound);
    void Invalidate() { m_valid = 0; }
    // The level meter moves on by `ms` and its value is kept.
    void StepLevel(u32 ms);
    float GetLevel() const { return m_level; }

    // Loads what is still to load and starts the waiting sounds.
    void Update();

    CLink m_pendingLink; // in the entries with waiting sounds
    CLink m_lruLink;     // in the entries without sounds, oldest first
    CListDecl<CSoundImp, &CSoundImp::m_cacheLink> m_sounds;
    CHashLink m_hashLink;
    HFile m_file = nullptr;
    i32 m_valid = 1;
    WAVEFORMATEX m_format = {};
    u32 m_flags = 0;
    SndDeviceSound *m_buffer = nullptr;
    u32 m_cacheBytes = 0;
    HSndScriptCode m_scriptCode = nullptr;
    const void *m_fileData = nullptr;
    u32 m_fileSize = 0;
    u32 m_bufferSize = 0;
    HDecodeTask m_decodeTask = nullptr;
    CSndFilter *m_meter = nullptr;
    float m_level = 0.0f;
    // Skipped while the decoder was busy: the file is opened again when a
    // sound next asks for it.
    i32 m_skipped = 0;
    // Sounds started on the entry, for tests.
    u32 m_starts = 0;
    char16_t m_name[SND_CACHE_NAME_CHARS] = {};

private:
    void ReleaseFile();
    // Decides what becomes of the delivered file: a script, a decode, a
    // stream, or nothing while the decoder is busy. False while the file is
    // not delivered, and for an entry without a file, which becomes invalid.
    bool Load();
};

// A sound of the file for the handle object, made on the file's entry (made
// and its file requested when missing); null when a unique sound's file
// already has one. The entry's update runs at once.
CSoundImp *SndCacheCreateSound(const char16_t *fileName, CSoundHandle *handle, const SoundInfo &info);

// Every entry of the named file, for tests: sounds started on it.
u32 SndCacheTestCountStarts(const char16_t *fileName);
// Every live sound on every entry, in no order.
template <class F>
void SndCacheForEachSound(F each);
void SndCacheForEachSoundImpl(void (*each)(CSoundImp *sound, void *ctx), void *ctx);

template <class F>
void SndCacheForEachSound(F each) {
    SndCacheForEachSoundImpl([](CSoundImp *sound, void *ctx) { (*(F *)ctx)(sound); }, &each);
}

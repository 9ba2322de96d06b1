// Recording stand-in of the sounds that models and the map play.
#include "engine/sound/soundplay.h"

#include <cstring>
#include <mutex>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"
#include "engine/sound/sndint.h"

namespace {

// Plays nothing: each play request becomes a record in s_plays, and the handle given back wraps a
// CSound that knows only its record's index. The index is kept rather than a pointer because
// pushing another record may move the array. Setters find the record again through the handle and
// write the call into it, and destroying the CSound marks the record as ended. The destructor
// takes s_plays.lock itself, so the last reference must not be dropped while holding it.
class CSound : public CRefObject {
public:
    explicit CSound(u32 index) : m_index(index) {}
    ~CSound() override;
    u32 m_index;
};

struct Plays {
    std::mutex lock;
    CArray<SoundStandinRecord> records;
    // Counts CSound objects not yet destroyed, so a stopped sound still counts while its object
    // exists.
    u32 live = 0;
};
Plays s_plays VX_INIT_PRIORITY(VX_INIT_ENGINE);

CSound::~CSound() {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    // After SoundStandinResetPlays the index of an older sound can lie past the end of the array.
    if (m_index < s_plays.records.m_count)
        s_plays.records[m_index].playing = 0;
    --s_plays.live;
}

HSound Make(const char16_t *fileName, u32 flags, const MathVec3 &position, float volume) {
    ASSERT(fileName);
    CSound *sound;
    {
        std::lock_guard<std::mutex> guard(s_plays.lock);
        SoundStandinRecord *record = ArrayPush(s_plays.records);
        memset(record, 0, sizeof(*record));
        StrCopy(record->fileName, fileName, 260);
        record->flags = flags;
        record->position = position;
        record->volume = volume;
        record->playing = 1;
        // The record was just pushed under this same lock, so it is the last one: the first push
        // makes the count 1 and the index 0.
        sound = new CSound(s_plays.records.m_count - 1);
        ++s_plays.live;
    }
    return (HSound)HandleCreate(sound, "HSound", SOUND_KEY, nullptr, nullptr);
}

// The caller must hold s_plays.lock, and the pointer holds only until the array next grows or is
// cleared. A handle that resolves to no object fails the assertion; null means only that the index
// is out of range.
SoundStandinRecord *Record(HSound sound) {
    CSound *object = static_cast<CSound *>(HandleFind(sound, SOUND_KEY));
    ASSERT(object);
    return object->m_index < s_plays.records.m_count ? &s_plays.records[object->m_index] : nullptr;
}

} // namespace

HSound SoundPlay(const char16_t *fileName, u32 flags) {
    return Make(fileName, flags, {0, 0, 0}, SND_MAX_VOLUME);
}

HSound SoundPlay3d(const char16_t *fileName, u32 flags, const MathVec3 &position, float volume) {
    return Make(fileName, flags, position, volume);
}

u32 SoundSetPosition(HSound sound, const MathVec3 &position) {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    SoundStandinRecord *record = Record(sound);
    // A sound that has ended refuses the move, so positionCalls counts successful moves only.
    if (!record || !record->playing)
        return 0;
    record->position = position;
    ++record->positionCalls;
    return 1;
}

void SoundSetScriptValue(HSound sound, u32 id, u32 value) {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    if (SoundStandinRecord *record = Record(sound)) {
        ++record->scriptValueCalls;
        record->lastScriptId = id;
        record->lastScriptValue = value;
    }
}

void SoundSetVolume(HSound sound, float volume) {
    ASSERT(volume >= SND_MIN_VOLUME && volume <= SND_MAX_VOLUME);
    std::lock_guard<std::mutex> guard(s_plays.lock);
    if (SoundStandinRecord *record = Record(sound))
        record->volume = volume;
}

void SoundStop(HSound sound, u32 fadeMs) {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    if (SoundStandinRecord *record = Record(sound)) {
        // The first stop decides the recorded fade: stopping with 500 and then with 0 leaves
        // stopFadeMs at 500.
        if (record->playing)
            record->stopFadeMs = fadeMs;
        record->playing = 0;
    }
}

void SoundStopAll(u32 fadeMs) {
    (void)fadeMs;
    std::lock_guard<std::mutex> guard(s_plays.lock);
    for (SoundStandinRecord &record : s_plays.records)
        record.playing = 0;
}

void SoundStandinGetListener(MathVec3 *position, MathVec3 *direction) {
    *position = SoundGetListenerPos();
    *direction = SoundGetListenerForward();
}

u32 SoundStandinCount() {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    return s_plays.records.m_count;
}

const SoundStandinRecord &SoundStandinGet(u32 index) {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    return s_plays.records[index];
}

SoundStandinRecord *SoundStandinFind(HSound sound) {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    return Record(sound);
}

void SoundStandinFinish(HSound sound) {
    // No lock is taken here because SoundStop takes it, and std::mutex cannot be locked twice by
    // one thread.
    SoundStop(sound, 0);
}

u32 SoundStandinLiveCount() {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    return s_plays.live;
}

void SoundStandinResetPlays() {
    std::lock_guard<std::mutex> guard(s_plays.lock);
    // The live count is left alone, since existing sounds still decrement it when they are
    // destroyed.
    ArrayClear(s_plays.records);
}

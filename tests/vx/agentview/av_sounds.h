// The sounds the agent views ask the sound system for, heard on its mute
// device: each sound asked for since the recording began (or was last
// taken), by its archive file id, place, flags and range, whether or not
// its file is there to play. One recorder at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/sound/soundplay.h"
#include "tests/support/snd_test_device.h"

namespace av_test {

struct AvHeard {
    u32 fileId; // 0 for a file outside the archive
    MathVec3 position;
    u32 flags;
    float range;
};

class AvSoundRecorder {
public:
    AvSoundRecorder() : m_session(std::make_unique<SndMuteSession>()) {
        // Every world sound is within hearing.
        SoundSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
        s_self = this;
        SoundTestObservePlays(Observe);
    }
    ~AvSoundRecorder() {
        SoundTestObservePlays(nullptr);
        s_self = nullptr;
    }
    AvSoundRecorder(const AvSoundRecorder &) = delete;
    AvSoundRecorder &operator=(const AvSoundRecorder &) = delete;

    // The sounds asked for since the last call.
    std::vector<AvHeard> Take() {
        std::vector<AvHeard> heard(m_all.begin() + (long)m_taken, m_all.end());
        m_taken = m_all.size();
        return heard;
    }
    // Takes them and ends every sound, so that long runs stay within the
    // sound system's limits.
    std::vector<AvHeard> TakeAndStop() {
        SoundStopAll(0);
        SoundUpdate();
        return Take();
    }
    // Every sound asked for since the recording began.
    const std::vector<AvHeard> &All() const { return m_all; }
    // How many of them played the file (at the point, when given).
    u32 Count(u32 fileId, const MathVec3 *at = nullptr) const {
        u32 n = 0;
        for (const AvHeard &h : m_all)
            n += h.fileId == fileId && (!at || (h.position.x == at->x && h.position.y == at->y));
        return n;
    }

private:
    static void Observe(const char16_t *fileName, const SoundInfo &info) {
        if (s_self)
            s_self->m_all.push_back({ExtractArchiveFileId(fileName), info.m_position, info.m_flags, info.m_range});
    }

    static inline AvSoundRecorder *s_self = nullptr;
    std::unique_ptr<SndMuteSession> m_session;
    std::vector<AvHeard> m_all;
    size_t m_taken = 0;
};

} // namespace av_test

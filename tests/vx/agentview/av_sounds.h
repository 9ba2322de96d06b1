// The sounds the agent views start, heard on the sound system's mute device:
// each sound made since the recording began (or was last taken), by its
// archive file id, place, flags and range. Sounds are made at once, whether
// their files exist or not, so a test sees what was played without running
// the sound system's frames.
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
    AvSoundRecorder() : m_session(std::make_unique<SndMuteSession>()) {}

    // The sounds made since the last call.
    std::vector<AvHeard> Take() {
        std::vector<AvHeard> heard;
        for (const SoundTestSound &sound : SndLiveSounds()) {
            if (sound.serial < m_next)
                continue;
            m_next = sound.serial + 1;
            heard.push_back({ExtractArchiveFileId(sound.fileName), sound.position, sound.flags, sound.range});
        }
        m_all.insert(m_all.end(), heard.begin(), heard.end());
        return heard;
    }
    // Takes the new sounds and ends every sound, so that long runs stay
    // within the sound system's limits.
    std::vector<AvHeard> TakeAndStop() {
        std::vector<AvHeard> heard = Take();
        SoundStopAll(0);
        return heard;
    }
    // Every sound made since the recording began.
    const std::vector<AvHeard> &All() {
        Take();
        return m_all;
    }
    // How many of them played the file (at the point, when given).
    u32 Count(u32 fileId, const MathVec3 *at = nullptr) {
        u32 n = 0;
        for (const AvHeard &h : All())
            n += h.fileId == fileId && (!at || (h.position.x == at->x && h.position.y == at->y));
        return n;
    }

private:
    std::unique_ptr<SndMuteSession> m_session;
    u32 m_next = 0;
    std::vector<AvHeard> m_all;
};

} // namespace av_test

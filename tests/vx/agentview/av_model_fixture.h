// The agent views' fixture (av_fixture.h) with a data archive of its own
// holding the character models the tests write, so that character views
// get real models with the sequences, events and variants a test needs:
// player characters through composites (a composited figure and the
// composite data that builds it), monsters through their class's model
// file.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/random.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/vx/agentview/av_fixture.h"
#include "tools/modelwrite/modelwrite.h"
#include "tools/mp3write/mp3write.h"
#include "tests/support/composite_character.h"
#include "vx/composite/composite.h"

namespace av_test {

class AvModelFixture : public AvFixture {
protected:
    void SetUp() override {
        // The archive opens outside the event context.
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        AvFixture::SetUp();
        RandomSeed(7, 11);
    }
    void TearDown() override {
        AvFixture::TearDown();
        // The effect models the views preloaded.
        IMdlPreloadDestroyAll();
        CompositeReleaseAll();
        CompositeDataClear();
        IModelDataDestroyAll();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // One sequence of animation key k in the style of the letter.
    static MwCharSequence Seq(u32 key, char letter, float seconds, std::vector<MwCharEvent> events = {}) {
        MwCharSequence s;
        s.id = MwLetteredSequenceId(key, letter);
        s.seconds = seconds;
        s.events = std::move(events);
        return s;
    }
    static MwCharSequence Raw(u32 id, float seconds) {
        MwCharSequence s;
        s.id = id;
        s.seconds = seconds;
        return s;
    }
    // Writes the player characters' composited figure with the sequences
    // and the composite data that builds them.
    void StoreCharacter(const std::vector<MwCharSequence> &sequences) {
        CompositeTestStoreFigure([&](uint32_t id, uint8_t stream, const std::vector<uint8_t> &bytes) {
            Store(id, stream, bytes);
        }, Figure(sequences), Texture());
        CompositeTestLoadData(CompositeTestFigureData());
    }
    // Writes a monster class's model file (the monsters' by default; a
    // monster class names it in appearance word 0).
    void StoreMonster(const std::vector<MwCharSequence> &sequences, u32 fileId = MONSTER_MODEL_FILE) {
        const MwModel model = MwCharacterModel(Figure(sequences));
        Store(fileId, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
        Store(fileId, MDL_STREAM_COLLISION, MwWriteCollision(model));
    }
    static MwCharacterDesc Figure(const std::vector<MwCharSequence> &sequences) {
        MwCharacterDesc desc;
        desc.sequences = sequences;
        desc.points = MwCharacterPoints(desc.height);
        // The body's texture need not exist: the model draws untextured.
        desc.texture = Texture();
        // Each sound event lists a file of its own (the files need not
        // exist either: a sound is made before its file is read).
        for (u32 event = 0; event < 6; ++event) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(EVENT_SOUND_FILE_BASE + event, name);
            desc.sounds.push_back({EVENT_SOUND_IDS[event], name});
        }
        return desc;
    }
    static std::u16string Texture() {
        char16_t texture[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(BODY_TEXTURE, texture);
        return texture;
    }
    // Short tones under the archive file ids, for the sounds the views
    // play (a sound whose file is missing is dropped as soon as it is made).
    void StoreSounds(std::initializer_list<u32> ids) {
        for (u32 id : ids)
            Store(id, 0, mp3write::ToneStream(2, id));
    }
    void StoreEventSounds() {
        for (u32 event = 0; event < 6; ++event)
            StoreSounds({EVENT_SOUND_FILE_BASE + event});
    }
    void Store(u32 id, u8 stream, const std::vector<uint8_t> &bytes) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, id, stream, &opened);
    }

    // The view's links of the kind (of any key, or of the key).
    static u32 LinkCount(CCharView *view, u32 kind, i64 key = -1) {
        u32 n = 0;
        for (IAgentView::LinkObject *link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link))
            n += link->kind == kind && (key < 0 || link->key == (u32)key);
        return n;
    }

    static constexpr u32 BODY_TEXTURE = 940;
    static constexpr u32 MONSTER_MODEL_FILE = 302001;
    // The figures' sound events 0..5 and the files they list.
    static constexpr u32 EVENT_SOUND_IDS[6] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                               0x4FA575C2, 0x7F99CF5D, 0x3282286F};
    static constexpr u32 EVENT_SOUND_FILE_BASE = 400100;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

} // namespace av_test

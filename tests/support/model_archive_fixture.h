// Model files in a test archive: a fresh data archive per test, made the
// default one, with the model writer's containers stored under chosen file
// ids and streams through the archive's own interface. Log lines are
// collected; every model data record is destroyed after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/modelwrite/modelwrite.h"

class ModelArchiveFixture : public testing::Test {
public:
    static std::u16string Name(u32 id) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(id, name);
        return name;
    }

protected:
    void SetUp() override {
        Logged().clear();
        LogHandlerAdd(Collect);
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        IModelDataDestroyAll();
        LogHandlerRemove(Collect);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // Stores bytes as one stream of an archive file.
    void StoreStream(u32 id, u8 stream, const std::vector<uint8_t> &bytes) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, id, stream, &opened);
    }

    // Stores a model as the client keeps it once converted: its loadable
    // container in stream 2 and its collision container in stream 11.
    void StoreModel(u32 id, const MwModel &model) {
        StoreStream(id, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
        StoreStream(id, MDL_STREAM_COLLISION, MwWriteCollision(model));
    }

    // Log lines containing `text`.
    static u32 LogCount(const std::u16string &text) {
        u32 n = 0;
        for (const std::u16string &line : Logged())
            n += line.find(text) != std::u16string::npos;
        return n;
    }
    static std::vector<std::u16string> &Logged() {
        static std::vector<std::u16string> s_logged;
        return s_logged;
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;

private:
    static void Collect(int, const char16_t *text) { Logged().push_back(text); }
};

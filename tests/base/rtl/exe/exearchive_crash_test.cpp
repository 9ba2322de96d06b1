// Crash safety of the archive index. A random sequence of writes, deletes,
// links, commits, failed flushes, process crashes and clean closes runs over
// a disk that records every request; then every prefix of that record is
// turned into power-loss images (unflushed writes dropped, applied, or mixed
// per 512-byte sector) and each image is opened again. Every image must open
// into exactly the contents of one commit no older than the last completed
// one, with the index invariants intact.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive_fixture.h"

namespace {

using namespace archive_test;

constexpr u32 FILE_IDS = 12;
constexpr u8 STREAMS[] = {0, 1, 2, 255};

u32 PrevSequence(u32 sequence) {
    return sequence == 1 ? 0xFFFFFFFF : sequence - 1;
}

// The contents a commit wrote, with where each file's streams were stored.
struct Snapshot {
    Model model;
    std::map<u32, std::vector<MftAlloc>> chains;
};

// The snapshot's contents less the files a repair must drop: those with a
// stream whose bytes in `image` fail their CRC. `*dropped` tells whether any was.
Model Surviving(const Snapshot &snapshot, const Bytes &image, bool *dropped) {
    Model model = snapshot.model;
    *dropped = false;
    for (const auto &[fileId, chain] : snapshot.chains) {
        for (const MftAlloc &alloc : chain) {
            Bytes stored;
            if (!ReadEntry(image, alloc, &stored)) {
                model.Delete(fileId);
                *dropped = true;
                break;
            }
        }
    }
    return model;
}

class Workload {
public:
    Workload(u32 seed, bool fromEmpty, u32 firstSequence) : m_rng(seed), m_fromEmpty(fromEmpty) {
        if (!fromEmpty) {
            // A committed archive to start from, its sequence set near the wrap.
            Opened o = Open(&m_disk, true);
            o.archive->m_entryArray[INDEX_DESCRIPTOR].descriptor.sequence = firstSequence - 1;
            for (u32 id = 1; id <= 4; ++id)
                WriteFile(o.archive, id, 0, Pattern(300 * id, seed + id));
            Close(&m_disk, o.archive);
            m_disk.Rebase();
        }
        Opened o = Open(&m_disk, true);
        EXPECT_TRUE(o.ok);
        m_archive = o.archive;
        if (fromEmpty) {
            Snap(); // the creation's commit
        } else {
            m_lastSequence = m_firstCommitted = SequenceOf(*m_archive);
            m_snapshots[m_lastSequence].push_back(Capture());
        }
    }

    ~Workload() {
        if (m_archive)
            Close(&m_disk, m_archive);
    }

    void Run(u32 steps) {
        for (u32 step = 0; step < steps && !testing::Test::HasFatalFailure(); ++step) {
            u32 r = m_rng() % 100;
            if (r < 40)
                Write();
            else if (r < 50)
                Delete();
            else if (r < 58)
                Link();
            else if (r < 61)
                ToggleAutoCommit();
            else if (r < 62)
                m_archive->ArchiveMarkRepair();
            else if (r < 93)
                Complete(1 + m_rng() % 4);
            else if (r < 97)
                ProcessCrash();
            else
                CleanClose();
        }
    }

    // Opens crash images of every prefix of the record.
    void CheckCrashImages(u32 randomImagesPerPrefix) {
        const size_t records = m_disk.log.size();
        for (size_t prefix = 0; prefix <= records && !testing::Test::HasFatalFailure(); ++prefix) {
            std::mt19937 rng((u32)prefix * 7919u + (u32)records);
            CheckImage(prefix, BuildCrashImage(m_disk, prefix, CrashMode::Dropped, &rng), "dropped");
            CheckImage(prefix, BuildCrashImage(m_disk, prefix, CrashMode::Applied, &rng), "applied");
            for (u32 i = 0; i < randomImagesPerPrefix; ++i)
                CheckImage(prefix, BuildCrashImage(m_disk, prefix, CrashMode::Random, &rng), "random");
        }
    }

private:
    void WriteFile(CArchive *archive, u32 fileId, u8 stream, const Bytes &data) {
        archive->ArchiveWriteStream(fileId, stream, data.data(), (u32)data.size(), 0);
        m_model.Write(fileId, stream, data);
    }

    Snapshot Capture() const {
        Snapshot snapshot{m_model, {}};
        for (const auto &[fileId, group] : m_model.idGroup) {
            const ArchiveHashNode *node = m_archive->ArchiveDirFind(fileId);
            if (!node)
                continue; // Matches reports it
            for (u32 index = node->mftIndex; index; index = m_archive->m_entryArray[index].alloc.nextStream)
                snapshot.chains[fileId].push_back(m_archive->m_entryArray[index].alloc);
        }
        return snapshot;
    }

    // Records the contents a commit started since the last look wrote.
    void Snap() {
        u32 sequence = SequenceOf(*m_archive);
        if (sequence != m_lastSequence) {
            m_snapshots[sequence].push_back(Capture());
            m_lastSequence = sequence;
        }
    }

    // The snapshot of `sequence` an archive just opened from `before` holds
    // (its bytes now in `after`), less what a repair during the open
    // (`repaired`) had to drop. A snapshot held whole is preferred: after a
    // process crash two commits may share a sequence.
    bool FindCommit(CArchive &archive, const Bytes &before, const Bytes &after, u32 sequence, bool repaired,
                    Model *model, bool *dropped, std::string *why) {
        for (bool dropping : {false, true}) {
            if (dropping && !repaired)
                break;
            for (const Snapshot &candidate : m_snapshots[sequence]) {
                Model expected = candidate.model;
                *dropped = false;
                if (dropping)
                    expected = Surviving(candidate, before, dropped);
                if (Matches(archive, after, expected, why)) {
                    *model = expected;
                    return true;
                }
            }
        }
        return false;
    }

    u32 PickId() { return 1 + m_rng() % FILE_IDS; }

    void Write() {
        u32 size;
        u32 r = m_rng() % 10;
        if (r == 0)
            size = 0;
        else if (r < 8)
            size = 1 + m_rng() % 700;
        else
            size = 700 + m_rng() % 4000;
        WriteFile(m_archive, PickId(), STREAMS[m_rng() % 4], Pattern(size, m_rng()));
        Snap();
    }

    void Delete() {
        u32 id = PickId();
        EXPECT_EQ(m_model.Delete(id), m_archive->ArchiveDeleteFile(id));
        Snap();
    }

    void Link() {
        u32 link = PickId(), existing = PickId();
        EXPECT_EQ(m_model.Link(link, existing), m_archive->ArchiveLinkFile(link, existing));
        Snap();
    }

    void ToggleAutoCommit() {
        m_autoCommit = !m_autoCommit;
        m_archive->ArchiveSetAutoCommitFlag(m_autoCommit);
        Snap();
    }

    void Complete(u32 count) {
        for (u32 i = 0; i < count && !m_disk.pending.empty(); ++i) {
            bool marker = m_disk.pending.front().kind == OpKind::Marker;
            if (!marker && m_rng() % 15 == 0)
                m_disk.flushErrors.push_back(5);
            bool waitingForMarker = m_archive->m_writeState == CArchive::STATE_WAIT_MARKER;
            u32 sequence = SequenceOf(*m_archive);
            m_disk.CompleteNext();
            if (marker && waitingForMarker && !m_archive->ArchiveGetCommitError())
                m_disk.log.push_back({OpKind::Committed, 0, {}, sequence});
            Snap();
        }
    }

    // Reopens the file as the operating system's cache holds it.
    void Reopen() {
        size_t records = m_disk.log.size();
        Bytes before = m_disk.bytes;
        Opened o = Open(&m_disk, true);
        ASSERT_TRUE(o.ok) << "status " << o.status;
        m_archive = o.archive;
        m_autoCommit = true;
        if (o.status == ARCHIVE_OPEN_CREATED) {
            m_model = Model();
            m_lastSequence = 0;
            Snap();
            return;
        }
        u32 sequence = SequenceOf(*m_archive);
        bool repaired = m_disk.log.size() != records;
        if (repaired)
            sequence = PrevSequence(sequence); // the open committed a repair
        bool dropped;
        std::string why;
        ASSERT_TRUE(FindCommit(*m_archive, before, m_disk.bytes, sequence, repaired, &m_model, &dropped, &why))
            << "reopened contents match no commit of sequence " << sequence << ": " << why;
        m_lastSequence = sequence;
        Snap();
    }

    void ProcessCrash() {
        m_disk.Crash();
        ArchiveDestroy(m_archive);
        m_archive = nullptr;
        Reopen();
    }

    void CleanClose() {
        m_archive->ArchiveSetAutoCommitFlag(true);
        Snap();
        while (!m_disk.pending.empty() || m_archive->m_dirty) {
            if (m_disk.pending.empty())
                m_archive->ArchiveSetAutoCommitFlag(true);
            Complete(1);
        }
        u64 end = ArchiveDestroy(m_archive);
        m_archive = nullptr;
        m_disk.archive = nullptr;
        m_disk.TruncateDurable(end);
        Reopen();
    }

    void CheckImage(size_t prefix, const Bytes &image, const char *mode) {
        SCOPED_TRACE(testing::Message() << "prefix " << prefix << " of " << m_disk.log.size() << ", " << mode);
        bool committed = false;
        u32 committedSequence = 0;
        for (size_t i = 0; i < prefix; ++i) {
            if (m_disk.log[i].kind == OpKind::Committed) {
                committed = true;
                committedSequence = m_disk.log[i].id;
            }
        }
        if (!committed && !m_fromEmpty) {
            committed = true;
            committedSequence = m_firstCommitted;
        }

        MemDisk disk(image);
        Opened o = Open(&disk, true);
        // Every image opens, a new file's too: its header is on the disk
        // before anything else is written.
        ASSERT_TRUE(o.ok) << "status " << o.status;
        if (o.status == ARCHIVE_OPEN_CREATED) {
            EXPECT_FALSE(committed) << "a committed archive was started anew";
            Close(&disk, o.archive);
            return;
        }
        EXPECT_EQ(ARCHIVE_OPEN_LOADED, o.status);
        u32 sequence = SequenceOf(*o.archive);
        bool repaired = !disk.log.empty();
        if (repaired)
            sequence = PrevSequence(sequence); // the open committed a repair
        if (committed) {
            EXPECT_TRUE(sequence == committedSequence || ArchiveSequenceIsNewer(sequence, committedSequence))
                << "index " << sequence << " is older than the committed " << committedSequence;
        }
        Model model;
        bool dropped = false;
        std::string why;
        EXPECT_TRUE(FindCommit(*o.archive, image, disk.bytes, sequence, repaired, &model, &dropped, &why))
            << "contents match no commit of sequence " << sequence << ": " << why;
        // Once a commit has completed the index on disk and every stream it
        // names are flushed: nothing may be damaged.
        EXPECT_FALSE(committed && dropped) << "a repair dropped files of a committed index";
        CheckInvariants(*o.archive);
        Close(&disk, o.archive);
    }

    MemDisk m_disk;
    CArchive *m_archive = nullptr;
    std::mt19937 m_rng;
    bool m_fromEmpty;
    bool m_autoCommit = true;
    u32 m_firstCommitted = 0; // of the archive a run starts from
    Model m_model;
    u32 m_lastSequence = 0;
    std::map<u32, std::vector<Snapshot>> m_snapshots;
};

struct CrashRun {
    u32 seed;
    bool fromEmpty;
    u32 firstSequence;
};

// Fixed seeds; a seed that ever fails stays here as a fixture.
const CrashRun s_runs[] = {
    {1, true, 0},          {2, false, 100},       {3, false, 0xFFFFFFF8}, {4, true, 0},
    {5, false, 0xFFFFFFFE}, {6, false, 7},        {7, false, 0x7FFFFFF0}, {8, true, 0},
    {9, false, 0xFFFFFFF0}, {10, false, 1000},    {11, false, 3},         {12, false, 0xFFFFFFFA},
    // A new archive whose first commit failed: the scan finds an index whose
    // stream never reached the disk, and the repair drops that file.
    {1096, true, 0},
    // A process crash during a commit, then a repair commit that reuses its
    // sequence; a later power loss leaves the second one.
    {1161, false, 0xFFFFFFF1},
};

// VX_ARCHIVE_CRASH_STEPS lengthens every run; VX_ARCHIVE_CRASH_SEEDS adds
// that many further seeds (from 1000 up) for a longer search.
TEST(ArchiveCrash, EveryPrefixOfEveryRunOpensIntoACommit) {
    u32 steps = 70;
    if (const char *env = getenv("VX_ARCHIVE_CRASH_STEPS"))
        steps = (u32)atoi(env);
    std::vector<CrashRun> runs(std::begin(s_runs), std::end(s_runs));
    if (const char *env = getenv("VX_ARCHIVE_CRASH_SEEDS")) {
        for (u32 i = 0; i < (u32)atoi(env); ++i)
            runs.push_back({1000 + i, i % 3 == 0, 0xFFFFFFF0 + i % 32});
    }
    for (const CrashRun &run : runs) {
        SCOPED_TRACE(testing::Message() << "seed " << run.seed);
        Workload workload(run.seed, run.fromEmpty, run.firstSequence);
        workload.Run(steps);
        workload.CheckCrashImages(2);
        if (HasFatalFailure())
            return;
    }
}

// A process crash while the header naming a new index waits for its flush,
// then a power loss in the next session: the header on disk may still name
// the older index, so the next session must not reuse its space before its
// own first commit completes.
TEST(ArchiveCrash, SpaceOfTheOlderIndexSurvivesACrashAndReopen) {
    MemDisk disk;
    Opened o = Open(&disk, true);
    disk.CompleteAll();
    Bytes v1 = Pattern(1000, 1), v2 = Pattern(1000, 2), c = Pattern(1000, 3);
    o.archive->ArchiveWriteStream(1, 0, v1.data(), 1000, 0);
    disk.CompleteAll();
    u64 v1Offset = o.archive->m_entryArray[o.archive->ArchiveFindFile(1, 0)].alloc.offset;
    disk.Rebase();
    Model committed;
    committed.Write(1, 0, v1);

    o.archive->ArchiveWriteStream(1, 0, v2.data(), 1000, 0);
    disk.CompleteNext(); // the new index is flushed and the header naming it written
    disk.Crash();
    ArchiveDestroy(o.archive);

    u64 fileSize = disk.bytes.size();
    Opened again = Open(&disk, true);
    ASSERT_TRUE(again.ok);
    u32 index = again.archive->ArchiveWriteStream(2, 0, c.data(), 1000, 0);
    EXPECT_GE(again.archive->m_entryArray[index].alloc.offset, fileSize)
        << "the first version at " << v1Offset << " may still be what the header on disk names";

    // Power loss: everything after the last completed flush reached the
    // disk except the header sector.
    Bytes applied = BuildCrashImage(disk, disk.log.size(), CrashMode::Applied, nullptr);
    Bytes dropped = BuildCrashImage(disk, disk.log.size(), CrashMode::Dropped, nullptr);
    memcpy(applied.data(), dropped.data(), SECTOR);
    MemDisk lost(applied);
    Opened reopened = Open(&lost, false);
    ASSERT_TRUE(reopened.ok);
    std::string why;
    EXPECT_TRUE(Matches(*reopened.archive, lost.bytes, committed, &why)) << why;
    ArchiveDestroy(reopened.archive);

    // Once the new session's first commit completes the space is free again.
    disk.archive = again.archive;
    disk.CompleteAll();
    CheckInvariants(*again.archive);
    EXPECT_NE(nullptr, again.archive->ArchiveFindFit(1024));
    Close(&disk, again.archive);
}

} // namespace

// Crash safety under a real kill: a child process writes, deletes and links
// at random in an archive with auto-commit, telling the parent on a pipe
// which operation it starts and which commits are acknowledged; the parent
// kills it at random points and checks the archive against that journal:
// every acknowledged operation is there, the one in progress is either
// wholly there or not at all, and the archive always opens. The points are
// counted, never timed, so that the machine's load cannot change what a run
// covers: a random number of messages into the run, or a random write of the
// archive, where a platform hold stops the child in the middle of a commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <poll.h>

#include "tests/base/rtl/exe/file_fixture.h"

namespace exefile_kill_test {

using namespace file_test;

namespace {

constexpr u32 KILL_MAX_FILE_ID = 12;
constexpr u8 KILL_STREAMS[] = {0, 1, 2, 255};
constexpr char KILL_CHILD_ENV[] = "VX_ARCHIVE_KILL_CHILD";
// A wait for the child gives up only after minutes: on a hang alone.
constexpr auto GIVE_UP = std::chrono::minutes(10);

enum class OpKind { Write, Delete, Link };

struct Op {
    OpKind kind;
    u32 fileId;
    u32 otherId; // link target
    u8 stream;
    Bytes data;
};

// Operation `index` of a run: the same in parent and child.
Op MakeOp(u32 seed, u32 index) {
    std::mt19937 rng(seed * 1000003u + index);
    Op op;
    u32 roll = rng() % 10;
    op.kind = roll < 6 ? OpKind::Write : roll < 8 ? OpKind::Delete : OpKind::Link;
    op.fileId = 1 + rng() % KILL_MAX_FILE_ID;
    op.otherId = 1 + rng() % KILL_MAX_FILE_ID;
    op.stream = KILL_STREAMS[rng() % std::size(KILL_STREAMS)];
    if (op.kind == OpKind::Write)
        op.data = MakeData(rng, rng() % 40000, rng() % 2);
    return op;
}

// What the archive should hold: names sharing one file model links.
struct Model {
    using File = std::map<u8, Bytes>;
    std::map<u32, std::shared_ptr<File>> names;

    void Apply(const Op &op) {
        switch (op.kind) {
        case OpKind::Write: {
            auto &file = names[op.fileId];
            if (!file)
                file = std::make_shared<File>();
            (*file)[op.stream] = op.data;
            break;
        }
        case OpKind::Delete:
            names.erase(op.fileId);
            break;
        case OpKind::Link: {
            auto it = names.find(op.otherId);
            if (it != names.end() && op.fileId != op.otherId)
                names[op.fileId] = it->second;
            break;
        }
        }
    }
    Model Copy() const {
        Model copy;
        std::map<File *, std::shared_ptr<File>> cloned;
        for (const auto &[id, file] : names) {
            auto &clone = cloned[file.get()];
            if (!clone)
                clone = std::make_shared<File>(*file);
            copy.names[id] = clone;
        }
        return copy;
    }
    std::map<std::pair<u32, u8>, Bytes> Contents() const {
        std::map<std::pair<u32, u8>, Bytes> contents;
        for (const auto &[id, file] : names) {
            for (const auto &[stream, data] : *file)
                contents[{id, stream}] = data;
        }
        return contents;
    }
};

void ApplyToArchive(HArchive archive, const Op &op) {
    switch (op.kind) {
    case OpKind::Write:
        WriteById(archive, op.fileId, op.stream, op.data);
        break;
    case OpKind::Delete:
        FileDelete(archive, op.fileId);
        break;
    case OpKind::Link:
        FileLink(archive, op.fileId, op.otherId);
        break;
    }
}

std::map<std::pair<u32, u8>, Bytes> Snapshot(HArchive archive) {
    std::map<std::pair<u32, u8>, Bytes> contents;
    for (u32 id = 1; id <= KILL_MAX_FILE_ID; ++id) {
        for (u8 stream : KILL_STREAMS) {
            if (!FileExists(archive, id, stream))
                continue;
            bool corrupt = true;
            contents[{id, stream}] = ReadById(archive, id, stream, &corrupt);
            EXPECT_FALSE(corrupt) << id << ":" << (u32)stream;
        }
    }
    return contents;
}

struct Message {
    u32 kind; // 1 begun, 2 acknowledged
    u32 op;
};

void SendMessage(int fd, u32 kind, u32 op) {
    Message message{kind, op};
    ASSERT_EQ(write(fd, &message, sizeof(message)), (ssize_t)sizeof(message));
}

// The child: runs only when the parent starts this program with the
// environment variable set, and never returns (it is killed).
TEST(ArchiveKillChild, Run) {
    const char *childArgs = getenv(KILL_CHILD_ENV);
    if (!childArgs)
        GTEST_SKIP() << "runs as the child of ArchiveKill.AcknowledgedCommitsSurvive";
    int fd = -1;
    unsigned seed = 0, start = 0;
    char host[1024];
    ASSERT_EQ(sscanf(childArgs, "%d %u %u %1023s", &fd, &seed, &start, host), 4);
    char16_t path[PATH_MAX_CHARS];
    ASSERT_TRUE(PathFromString(path, Widen(host).c_str(), PATH_MAX_CHARS));
    u32 error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    for (u32 index = start; index < start + 100000; ++index) {
        SendMessage(fd, 1, index);
        ApplyToArchive(archive, MakeOp(seed, index));
        ASSERT_EQ(ArchiveCommitWait(archive), 0u);
        SendMessage(fd, 2, index);
    }
    _exit(0);
}

// Starts the child; `hold` (optional) arms a platform hold in it, which
// stops the whole child at that call.
pid_t StartChild(int writeFd, u32 seed, u32 start, const std::string &host, const std::string &hold) {
    std::string env = std::string(KILL_CHILD_ENV) + "=" + std::to_string(writeFd) + " " + std::to_string(seed) +
                      " " + std::to_string(start) + " " + host;
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e)
        envs.push_back(*e);
    envs.push_back(env);
    if (!hold.empty())
        envs.push_back("VX_PLATFORM_HOLDS=" + hold);
    std::vector<char *> envp;
    for (auto &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=ArchiveKillChild.Run";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    return pid;
}

TEST(ArchiveKill, AcknowledgedCommitsSurvive) {
    TempDir dir;
    std::string host = dir.Host("Vx.dat");
    std::u16string path = dir.Path("Vx.dat");
    constexpr u32 SEED = 4242;
    std::mt19937 rng(SEED);
    Model model;
    u32 next = 0;
    u32 survivedPending = 0, lostPending = 0;
    for (u32 round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Odd rounds stop the child at a random write of the archive (the
        // writes of the open included), even ones kill it after a random
        // number of messages, at least a dozen acknowledged operations.
        const bool hold = round % 2;
        const u32 holdPass = rng() % 160;
        const u32 killAfter = 24 + rng() % 80;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = StartChild(fds[1], SEED, next, host, hold ? "WriteFile:" + std::to_string(holdPass) : "");
        ASSERT_GT(pid, 0);
        close(fds[1]);

        u32 lastAck = 0, lastBegun = 0, messages = 0;
        bool anyAck = false, anyBegun = false;
        auto take = [&](const Message &m) {
            ++messages;
            if (m.kind == 1) {
                lastBegun = m.op;
                anyBegun = true;
            } else if (m.kind == 2) {
                lastAck = m.op;
                anyAck = true;
            }
        };
        Message message;
        bool reached = false, ended = false;
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + GIVE_UP;
        while (!reached && !ended && std::chrono::steady_clock::now() < giveUp) {
            if (hold) {
                pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
                reached = got == pid && WIFSTOPPED(status);
                ended = got == pid && !reached;
                if (got != 0)
                    continue;
            }
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            if (read(fds[0], &message, sizeof(message)) != (ssize_t)sizeof(message)) {
                ended = !hold; // the end of a held child is seen by waitpid
                continue;
            }
            take(message);
            reached = !hold && messages >= killAfter;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        while (read(fds[0], &message, sizeof(message)) == (ssize_t)sizeof(message))
            take(message);
        close(fds[0]);
        ASSERT_TRUE(reached) << (hold ? "the child never stopped at its write " + std::to_string(holdPass)
                                      : "the child never sent " + std::to_string(killAfter) + " messages")
                             << (ended ? " (it ended)" : " (gave up waiting)");

        Model acked = model.Copy();
        if (anyAck) {
            for (u32 i = next; i <= lastAck; ++i)
                acked.Apply(MakeOp(SEED, i));
        }
        u32 pendingIndex = anyAck ? lastAck + 1 : next;
        bool pending = anyBegun && lastBegun == pendingIndex;
        Model withPending = acked.Copy();
        if (pending)
            withPending.Apply(MakeOp(SEED, pendingIndex));

        u32 error = 0;
        HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr) << "the archive must always open, error " << error;
        auto contents = Snapshot(archive);
        bool isAcked = contents == acked.Contents();
        bool isPending = pending && contents == withPending.Contents();
        EXPECT_TRUE(isAcked || isPending) << "acknowledged up to " << lastAck << ", begun " << lastBegun;
        ArchiveClose(archive);
        WaitClosed(path);
        if (!isAcked && !isPending)
            return;
        model = isAcked ? std::move(acked) : std::move(withPending);
        (isAcked ? lostPending : survivedPending) += pending;
        next = pending ? pendingIndex + 1 : pendingIndex;
    }
    // The rounds did real work: many commits, and kills that caught
    // operations in progress.
    EXPECT_GT(next, 40u);
    EXPECT_GT(survivedPending + lostPending, 0u);
    RecordProperty("operations", next);
    RecordProperty("pending_survived", survivedPending);
    RecordProperty("pending_lost", lostPending);
}

} // namespace

} // namespace exefile_kill_test

// A private PulseAudio server for a test: its own folders and socket, one
// null sink as the default output, and a recorder (parec) of what reaches
// that sink. While it runs, PULSE_SERVER points the test's own process (and
// the programs it starts) at it. Start fails, with the reason, where the
// server or its tools are missing or the server does not come up.
//
// StartAsDesktop starts it as a desktop session's server is found instead:
// its socket is pulse/native in the runtime folder that XDG_RUNTIME_DIR
// names, and PULSE_SERVER is unset while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

extern char **environ;

class PulseServer {
public:
    PulseServer() : m_dir("vx-pulse") {}
    ~PulseServer() {
        StopRecording();
        Stop(m_server);
        Restore("PULSE_SERVER", m_hadAddress, m_oldAddress);
        if (m_desktop)
            Restore("XDG_RUNTIME_DIR", m_hadRuntime, m_oldRuntime);
    }
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts the server; empty on success, else why not.
    std::string Start() { return StartServer(false); }
    std::string StartAsDesktop() { return StartServer(true); }
    // The runtime folder of the server (and of its clients when started as
    // a desktop's).
    std::string RuntimeFolder() const { return m_dir.Path() + "/runtime"; }

    std::string StartServer(bool desktop) {
        if (m_dir.Path().empty())
            return "no scratch folder";
        const std::string script = m_dir.Path() + "/server.pa";
        const std::string socket = desktop ? RuntimeFolder() + "/pulse/native" : m_dir.Path() + "/native";
        // No rewinds: a rewind of the null sink drops frames the recording
        // already holds, and a loaded machine rewinds often, so a recorded
        // tone would lose pieces that the client did play.
        std::ofstream(script) << "load-module module-null-sink sink_name=vxnull norewinds=1\n"
                              << "load-module module-native-protocol-unix socket=" << socket
                              << " auth-anonymous=1\n"
                              << "set-default-sink vxnull\n";
        ::mkdir((m_dir.Path() + "/home").c_str(), 0700);
        ::mkdir(RuntimeFolder().c_str(), 0700);
        ::mkdir((RuntimeFolder() + "/pulse").c_str(), 0700);
        const std::string home = "HOME=" + m_dir.Path() + "/home";
        const std::string runtime = "XDG_RUNTIME_DIR=" + RuntimeFolder();
        // Audio goes over the socket, not shared memory: the shared-memory
        // hand-over was seen to leave a client's write waiting for ever on
        // a loaded machine.
        m_server = Spawn({"pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1",
                          "--use-pid-file=no", "--disallow-exit", "--log-target=stderr", "--disable-shm"},
                         {home, runtime}, m_dir.Path() + "/server.log");
        if (m_server <= 0)
            return "pulseaudio cannot be started (is it installed?)";
        Save("PULSE_SERVER", &m_hadAddress, &m_oldAddress);
        m_desktop = desktop;
        if (desktop) {
            Save("XDG_RUNTIME_DIR", &m_hadRuntime, &m_oldRuntime);
            unsetenv("PULSE_SERVER");
            setenv("XDG_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
        } else {
            setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        }
        // The server is up once its socket answers.
        for (int i = 0; i < 200; ++i) {
            // Asked before its socket is there, a client may start a server
            // of its own in the runtime folder.
            struct stat info;
            const bool asked = !desktop || ::stat(socket.c_str(), &info) == 0;
            if (asked && Run({"pactl", "info"}) == 0)
                return "";
            int status = 0;
            if (waitpid(m_server, &status, WNOHANG) == m_server) {
                m_server = 0;
                return "pulseaudio exited at start: " + Log();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "pulseaudio did not answer within 10 s: " + Log();
    }

    // Records the null sink's output as 44100 Hz stereo 16-bit frames.
    bool StartRecording() {
        m_recording = m_dir.Path() + "/sink.raw";
        m_recorder = Spawn({"parec", "-d", "vxnull.monitor", "--raw", "--format=s16le", "--rate=44100",
                            "--channels=2"},
                           {}, "", m_recording);
        if (m_recorder <= 0)
            return false;
        // Recording has begun once the sink's silence arrives.
        for (int i = 0; i < 200; ++i) {
            struct stat info;
            if (::stat(m_recording.c_str(), &info) == 0 && info.st_size > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void StopRecording() {
        Stop(m_recorder);
        m_recorder = 0;
    }
    // What has been recorded so far.
    std::vector<int16_t> Recorded() const {
        // Read in one piece: the file grows all the time the recorder runs,
        // and a test polls it.
        std::ifstream in(m_recording, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? (std::streamoff)in.tellg() : 0;
        std::vector<int16_t> frames((size_t)(size > 0 ? size : 0) / 4 * 2);
        in.seekg(0);
        if (!frames.empty() && !in.read(reinterpret_cast<char *>(frames.data()), (std::streamsize)frames.size() * 2))
            frames.clear();
        return frames;
    }
    // Ends the server, as when the desktop's sound server goes away.
    void Kill() {
        Stop(m_server);
        m_server = 0;
    }
    std::string Log() const {
        std::ifstream in(m_dir.Path() + "/server.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    static void Save(const char *name, bool *had, std::string *old) {
        const char *value = getenv(name);
        *had = value != nullptr;
        if (value)
            *old = value;
    }
    static void Restore(const char *name, bool had, const std::string &old) {
        if (had)
            setenv(name, old.c_str(), 1);
        else
            unsetenv(name);
    }
    // Starts a program found on PATH with extra environment variables, its
    // standard error (and output) to files; 0 on failure.
    static pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
                       const std::string &errPath, const std::string &outPath = "") {
        std::vector<std::string> env(extraEnv);
        for (char **e = environ; *e; ++e)
            env.push_back(*e);
        std::vector<char *> args, envp;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed ? 0 : pid;
    }
    // Runs a program to its end; its exit status, or -1.
    static int Run(const std::vector<std::string> &argv) {
        const pid_t pid = Spawn(argv, {}, "");
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static void Stop(pid_t pid) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    ScratchDir m_dir;
    pid_t m_server = 0;
    pid_t m_recorder = 0;
    std::string m_recording;
    bool m_hadAddress = false;
    std::string m_oldAddress;
    bool m_desktop = false;
    bool m_hadRuntime = false;
    std::string m_oldRuntime;
};

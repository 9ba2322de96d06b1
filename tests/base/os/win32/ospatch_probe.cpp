// Helper program of the self-update and process tests.
//
//   --echo FILE ARGS...   writes ARGS, one a line, to FILE and exits with 7
//                         (the process tests check the argument vector).
// Started under a file name beginning "Echo", it writes its command line to
// "echo.txt" in its folder and exits with 7. Otherwise it stands in for the
// program: it runs the self-update's start-up step first, as the program
// does, and then
//   with -image among its arguments: writes "report.txt" in its folder
//                         (its program file, then its command line);
//   --launch TARGET IMAGE: launches the image file IMAGE ("-": no image)
//                         for TARGET and exits with 0, or 3 when refused.
//   --run TARGET:         restarts as TARGET with the image switch, writes
//                         the lines logged meanwhile to "log.txt" in its
//                         folder and exits with 0, or 5 when not started.
// It always ends through ExitProcess, as the program ends after a hand-over:
// at once, without exit-time work. (Under the leak checker a normal exit can
// also hang when the platform's detached wait threads end at that moment.)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/win32/ospatch.h"
#include "base/os/win32/oscmd.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/cmd.h"
#include "base/rtl/log.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

namespace {

std::string Narrow(const char16_t *text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::u16string Wide(const std::string &text) {
    int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::u16string result(chars > 0 ? chars - 1 : 0, u'\0');
    if (chars > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), chars);
    return result;
}

std::string ProgramFile() {
    char16_t path[PATH_MAX_CHARS];
    PathGetProgramFile(path, PATH_MAX_CHARS);
    std::string host = Narrow(path);
    for (char &c : host) {
        if (c == '\\')
            c = '/';
    }
    return host;
}

std::string Folder(const std::string &file) {
    return file.substr(0, file.rfind('/') + 1);
}

bool WriteText(const std::string &path, const std::string &text) {
    std::string temp = path + ".w";
    FILE *file = fopen(temp.c_str(), "wb");
    if (!file)
        return false;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return rename(temp.c_str(), path.c_str()) == 0; // readers never see half a report
}

// The program's switches that matter here, given at start-up as the program
// gives its table.
const CmdArgDef SWITCHES[] = {{CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"perf", 1},
                              {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"password", 2},
                              {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"mute", 3},
                              {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"name", 4},
                              {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"windowed", 5},
                              {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"image", 6}};

} // namespace

int Probe(int argc, char **argv) {
    OsCmdSetSwitches(SWITCHES, sizeof(SWITCHES) / sizeof(SWITCHES[0]));
    if (argc >= 3 && !strcmp(argv[1], "--echo")) {
        std::string text;
        for (int i = 3; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        return WriteText(argv[2], text) ? 7 : 1;
    }
    std::string program = ProgramFile();
    if (program.substr(program.rfind('/') + 1).rfind("Echo", 0) == 0) {
        WriteText(Folder(program) + "echo.txt", Narrow(GetCommandLineW()));
        return 7;
    }

    if (!OsPatchFinish())
        return 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-image")) {
            WriteText(Folder(program) + "report.txt",
                      program + "\n" + Narrow(GetCommandLineW()) + "\n");
            return 0;
        }
    }
    if (argc >= 3 && !strcmp(argv[1], "--run")) {
        LogQueue *log = LogQueueCreate(0);
        std::u16string target = Wide(argv[2]);
        u32 started = OsPatchRun(target.c_str(), true);
        std::string lines;
        int severity;
        while (const char16_t *text = LogQueueNext(log, &severity))
            lines += Narrow(text) + "\n";
        LogQueueDestroy(log);
        WriteText(Folder(program) + "log.txt", lines);
        return started ? 0 : 5;
    }
    if (argc >= 4 && !strcmp(argv[1], "--launch")) {
        std::vector<char> image;
        if (strcmp(argv[3], "-")) {
            FILE *file = fopen(argv[3], "rb");
            if (!file)
                return 4;
            char buffer[65536];
            size_t got;
            while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
                image.insert(image.end(), buffer, buffer + got);
            fclose(file);
        }
        std::u16string target = Wide(argv[2]);
        bool ok = OsPatchLaunchImage(image.empty() ? nullptr : image.data(), (u32)image.size(),
                                     target.c_str(), true);
        return ok ? 0 : 3;
    }
    return 0;
}

int main(int argc, char **argv) {
    ExitProcess((UINT)Probe(argc, argv));
}

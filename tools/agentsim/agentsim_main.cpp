// vx-agentsim: runs a world script of engine agents and prints the trace.
//   vx-agentsim SCRIPT
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/agentsim/agentsim.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vx-agentsim SCRIPT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "vx-agentsim: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();
    std::string trace, error;
    if (!AgentSimRun(script.str(), &trace, &error)) {
        fprintf(stderr, "vx-agentsim: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    fputs(trace.c_str(), stdout);
    return 0;
}

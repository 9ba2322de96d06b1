// The agent simulator: runs a scripted world of engine agents on a map made
// by the map writer's path writer and prints what happens, as a trace.
//
// A script is text, one statement a line ('#' starts a comment):
//   circle X Y RADIUS               a round ground-cover obstacle
//   agent ID X Y [def D] [radius R] [team T] [teamradius R] [flags F] [speed S]
//                                   an agent in both worlds, as the server's
//                                   create message makes it (def 1, radius
//                                   20, flags 1, speed 100 unless given)
//   at MS move ID X Y [speed F] [cookie C] [target AGENT]
//   at MS stop ID [cookie C]
//   at MS rotate ID ANGLE RATE [cookie C]
//   at MS teleport ID X Y
//   at MS flags ID F
//   run MS [step MS]                steps the clock to MS in frames of the
//                                   step (16 unless given)
// The trace names the map rect, then every notification as it is delivered
// ("t=MS agent ID CODE ..." with the agent's position) and every detour as
// the frame after it begins sees it, then where every agent ended.
#pragma once

#include <string>

// Runs the script; false with `error` set ("line N: ...") when the script is
// not understood.
bool AgentSimRun(const std::string &script, std::string *trace, std::string *error);

// The test peer's cinematic line: an assembled cinematic script played as
// the game server plays one (see peer_world.h).
#include "tools/vxpeer/peer_world.h"

#include "tools/cinescript/cinescript_asm.h"

#include <fstream>
#include <iterator>

namespace {

// The most script bytes one message 262 carries.
constexpr size_t PEER_CINEMATIC_PIECE_BYTES = 1024;

PeerWorldLine Send(std::vector<u32> words) {
    PeerWorldLine line;
    line.kind = PeerWorldLine::SEND;
    line.words = std::move(words);
    return line;
}

// One piece of the script: its byte count, and the bytes, one to a block
// value (the row's block is of bytes).
PeerWorldLine Piece(const std::vector<u8> &bytes, size_t at, size_t count) {
    PeerWorldLine line = Send({262, (u32)count, 0});
    line.block.assign(bytes.begin() + (ptrdiff_t)at, bytes.begin() + (ptrdiff_t)(at + count));
    return line;
}

// The folder relative script paths are read from (empty: the current one).
std::string s_folder;

} // namespace

void PeerWorldSetFolder(const std::string &folder) {
    s_folder = folder;
}

bool PeerWorldCinematic(const std::string &path, PeerWorldScenario *world, std::string *error) {
    const std::string full = !s_folder.empty() && !path.empty() && path[0] != '/' ? s_folder + "/" + path : path;
    std::ifstream in(full, std::ios::binary);
    if (!in) {
        *error = "cannot read " + full;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CineAsmScript script;
    if (!CineAsmAssemble(text, &script, error))
        return false;
    for (size_t at = 0; at < script.bytes.size(); at += PEER_CINEMATIC_PIECE_BYTES) {
        const size_t left = script.bytes.size() - at;
        world->lines.push_back(Piece(script.bytes, at, left < PEER_CINEMATIC_PIECE_BYTES ? left : PEER_CINEMATIC_PIECE_BYTES));
    }
    world->lines.push_back(Piece(script.bytes, 0, 0));
    for (const CineAsmBind &bind : script.binds) {
        PeerWorldLine line = Send({260, bind.token, bind.agent, 0});
        line.texts.push_back(bind.name);
        world->lines.push_back(line);
    }
    world->lines.push_back(Send({261}));
    for (const CineAsmRun &run : script.runs) {
        world->lines.push_back(Send({258, run.group}));
        if (run.waitMs) {
            PeerWorldLine wait;
            wait.kind = PeerWorldLine::WAIT;
            wait.ms = run.waitMs;
            world->lines.push_back(wait);
        }
    }
    world->lines.push_back(Send({263}));
    return true;
}

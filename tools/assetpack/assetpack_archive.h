// The asset pack's writer: gathers the files and texts of every area of the
// interface (assetpack.h) and stores them in a data archive, so that tests
// and demos can draw the whole interface without the game's own data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assetpack/assetpack.h"

class CArchiveIo;

namespace assetpack {

// The string files hold language l's text t in archive file
// STRING_FILE_ID_BASE + l * 100 + t / 1024, record t % 1024.
constexpr uint32_t STRING_FILE_ID_BASE = 120000;
constexpr uint32_t STRING_FILE_TEXTS = 1024;
constexpr uint32_t STRING_FILE_LANGUAGES = 18;
constexpr uint32_t STRING_FILES_PER_LANGUAGE = 99;

// Calls every area's Add function, writes the gathered texts as string files
// and commits. False when the archive refused a file, a text's id or
// language is outside the string files, or the commit failed (what was
// written before stays).
bool FillArchive(CArchiveIo* archive);

// One file of the pack as FillArchive stores it.
struct PackFile {
    uint32_t fileId;
    std::vector<uint8_t> bytes;
};

// FillArchive in two halves, so that a program filling many archives draws
// and encodes the pack once: GatherFiles appends every file in the order
// FillArchive stores them (false when a text's id or language is outside the
// string files, or a string file holds a text too long); StoreFiles writes
// them and commits (false when the archive refused a file or the commit
// failed; what was written before stays).
bool GatherFiles(std::vector<PackFile>* files);
bool StoreFiles(CArchiveIo* archive, const std::vector<PackFile>& files);

// Stores a picture, `width` x `height` ARGB pixels with the top row first, as
// a TGA file under `fileId`. Pictures are drawn by code; sides are powers of
// two so that they load as textures unchanged.
void AddImage(const Sink& sink, uint32_t fileId, uint32_t width, uint32_t height, const uint32_t* argb);
// Stores the bytes as they are under `fileId`.
void AddBytes(const Sink& sink, uint32_t fileId, const std::vector<uint8_t>& bytes);
// The archive name of a file id, for files that name others (a model its
// textures and sounds, a script its sounds).
std::u16string ArchiveName(uint32_t fileId);

} // namespace assetpack

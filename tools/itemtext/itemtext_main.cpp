// vx-itemtext: what the item name composer makes of an item, in the asset
// pack's words, so that a person can read it.
//
//   vx-itemtext [--archive PATH] [--type N] [--flags X] [--quantity N] [--value N]
//               [--price N] [--request X] [--level N] [--base TEXTID | --name TEXT] [CODE...]
//
// A CODE is a word "kind:value8:value10[:flags]" (numbers in decimal or 0x
// hex; flags 0x80000 ends a group, 0x40000 hides the word) or a whole word
// in hex ("0x24A0F03"). The base name is a text id, or a name spelled out
// as the server sends one (text 500 with the name as its literal). Without --archive the asset pack is written into a
// temporary archive first. Prints the full name (for the quantity), the
// single name and the description, each decoded in the default language.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "tools/assetpack/assetpack_archive.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemtype.h"

namespace {

// The text that holds a spelled-out name.
constexpr u32 NAMED_TEXT = 500;

int Usage() {
    std::fprintf(stderr,
                 "usage: vx-itemtext [--archive PATH] [--type N] [--flags X] [--quantity N] [--value N] [--price N]\n"
                 "                   [--request X] [--level N] [--base TEXTID | --name TEXT]\n"
                 "                   [kind:value8:value10[:flags] | 0xWORD]...\n");
    return 2;
}

bool Number(const char *text, u32 *out) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (!*text || !end || *end || value > 0xFFFFFFFFul)
        return false;
    *out = (u32)value;
    return true;
}

bool Code(const char *text, u32 *out) {
    if (!std::strchr(text, ':'))
        return Number(text, out);
    u32 parts[4] = {};
    u32 count = 0;
    std::string rest = text;
    size_t start = 0;
    for (;;) {
        const size_t colon = rest.find(':', start);
        const std::string part = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (count == 4 || !Number(part.c_str(), &parts[count]))
            return false;
        ++count;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (count < 3 || parts[0] > 0x3FF || parts[1] > 0xFF || parts[2] > 0x3FF)
        return false;
    *out = ItemCodeMake(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

struct Decoded {
    bool done = false;
    std::string text;
};

void OnDecoded(void *param, const char16_t *text) {
    Decoded *d = (Decoded *)param;
    d->done = true;
    const int bytes = StrUtf8Bytes(text);
    if (bytes > 0) {
        std::vector<char> utf8((size_t)bytes);
        StrToUtf8(utf8.data(), text, (u32)bytes);
        d->text = utf8.data();
    }
}

// Decodes a coded text, waiting for the string files it needs.
std::string Decode(const char16_t *coded) {
    if (!coded)
        return "(none)";
    Decoded d;
    TextDecode(coded, OnDecoded, &d);
    for (int i = 0; !d.done && i < 3000; ++i) {
        usleep(2000);
        TextUpdate(2);
    }
    if (!d.done) {
        TextDecodeCancel(OnDecoded, &d);
        return "(the string files did not arrive)";
    }
    return d.text;
}

} // namespace

int main(int argc, char **argv) {
    const char *archivePath = nullptr;
    const char *literalName = "Item";
    u32 type = 0, flags = 0, quantity = 1, value = 0, price = 0, request = ITEM_NAME_REQ_ALL_CACHED, level = 0;
    u32 base = 0;
    std::vector<u32> codes;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        u32 *target = nullptr;
        if (!std::strcmp(arg, "--archive") && i + 1 < argc) {
            archivePath = argv[++i];
            continue;
        }
        if (!std::strcmp(arg, "--name") && i + 1 < argc) {
            literalName = argv[++i];
            continue;
        }
        if (!std::strcmp(arg, "--type"))
            target = &type;
        else if (!std::strcmp(arg, "--flags"))
            target = &flags;
        else if (!std::strcmp(arg, "--quantity"))
            target = &quantity;
        else if (!std::strcmp(arg, "--value"))
            target = &value;
        else if (!std::strcmp(arg, "--price"))
            target = &price;
        else if (!std::strcmp(arg, "--request"))
            target = &request;
        else if (!std::strcmp(arg, "--level"))
            target = &level;
        else if (!std::strcmp(arg, "--base"))
            target = &base;
        if (target) {
            if (i + 1 >= argc || !Number(argv[++i], target))
                return Usage();
            continue;
        }
        u32 code = 0;
        if (!Code(arg, &code) || codes.size() >= 64)
            return Usage();
        codes.push_back(code);
    }
    char16_t name16[65];
    if (type > 0xFF || level > 20 || StrFromUtf8(name16, literalName, 65) < 0)
        return Usage();

    std::string path;
    std::string scratch;
    if (archivePath) {
        path = archivePath;
    } else {
        char folder[] = "/tmp/vx-itemtext-XXXXXX";
        if (!mkdtemp(folder)) {
            std::fprintf(stderr, "vx-itemtext: no temporary folder\n");
            return 1;
        }
        scratch = folder;
        path = scratch + "/Vx.dat";
    }
    char16_t path16[1024];
    if (StrFromUtf8(path16, path.c_str(), 1024) <= 0)
        return Usage();
    u32 error = 0;
    HArchive archive = ArchiveOpen(path16, archivePath ? FILE_OPEN_READ : FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                   nullptr);
    if (!archive) {
        std::fprintf(stderr, "vx-itemtext: cannot open %s (error %u)\n", path.c_str(), error);
        return 1;
    }
    if (!archivePath && !assetpack::FillArchive(ArchiveGetIo(archive))) {
        std::fprintf(stderr, "vx-itemtext: the asset pack could not be written\n");
        ArchiveClose(archive);
        return 1;
    }
    ArchiveSetDefault(archive);
    PropContext *prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(prop);
    TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
    u32 files[assetpack::STRING_FILES_PER_LANGUAGE];
    for (u32 i = 0; i < assetpack::STRING_FILES_PER_LANGUAGE; ++i)
        files[i] = assetpack::STRING_FILE_ID_BASE + i;
    TextSetLanguageFiles(0, assetpack::STRING_FILES_PER_LANGUAGE, files);
    TextSetLanguage(0);
    ItemTypeTableFill();

    // The base name: a text id, or the name spelled out.
    const char16_t *baseName = base ? TextEncodeId(base) : TextEncodeIdParams(NAMED_TEXT, TEXT_PARAM_STR1, name16, 0);
    CItemName composer;
    const char16_t *full = nullptr, *single = nullptr, *description = nullptr;
    composer.Compose(baseName, quantity, type, level, request, flags, value, price, (u32)codes.size(), codes.data(),
                     &full, &single, &description);
    std::printf("name (%u): %s\n", quantity, Decode(full).c_str());
    std::printf("name (1): %s\n", Decode(single).c_str());
    std::printf("description:\n%s\n", Decode(description).c_str());

    TextBufferReleaseAll();
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    ArchiveSetDefault(nullptr);
    ArchiveClose(archive);
    if (!scratch.empty()) {
        unlink(path.c_str());
        rmdir(scratch.c_str());
    }
    return 0;
}
